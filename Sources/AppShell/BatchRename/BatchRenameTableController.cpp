#include "AppShell/BatchRename/BatchRenameTableController.h"

#include "AppShell/Theme/TooltipSwitch.h"
#include "Commands/BatchRename/BatchRenameStore.h"
#include "Commands/Localization.h"
#include "Commands/ShownName.h"
#include "FileKitCore/Concurrency/MainQueue.h"
#include "PaneUI/Themes/SymbolImages.h"
#include "PaneUI/Themes/SystemLook.h"
#include "PaneUI/Themes/ThemeFonts.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QTableView>

#include <algorithm>

namespace zorvik::appshell {

using batchrename::RenamePlan;
using commands::BatchRenameStore;
using filekitcore::FSPath;
using StatusKind = RenamePlan::Status::Kind;
using Column = BatchRenameTableController::Column;
using RowStatusSymbol = BatchRenameTableController::RowStatusSymbol;

namespace {
namespace renametable {

QString tr(const char* german) { return QString::fromStdString(commands::localized(commands::LocalizationValue(german))); }

QString shown(std::string_view name) { return QString::fromStdString(commands::shownName(name)); }

// Components joined by "/", one "/" in front when absolute; the endpoint is not shown.
std::string folderText(const FSPath& folder) {
    std::string text = folder.isAbsolute() ? "/" : "";
    for (std::size_t i = 0; i < folder.components().size(); ++i) {
        if (i > 0) text += "/";
        text += folder.components()[i];
    }
    return text;
}

// Rows stand for the same entry when their paths are spelt alike: two names that differ only in
// their Unicode normalisation are two entries of a batch.
bool sameEntry(const RenamePlan::Row& a, const RenamePlan::Row& b) { return a.input.path.sameSpelling(b.input.path); }

// The table, opening a cell on request whatever the edit triggers say.
class TableView final : public QTableView {
public:
    bool open(const QModelIndex& index) { return edit(index, QAbstractItemView::AllEditTriggers, nullptr); }
};

}  // namespace renametable
}  // namespace

// --- The model -------------------------------------------------------------------------------------

class BatchRenameTableModel final : public QAbstractTableModel {
public:
    explicit BatchRenameTableModel(BatchRenameTableController& owner) : QAbstractTableModel(&owner), owner_(owner) {}

    int rowCount(const QModelIndex& parent) const override {
        return parent.isValid() ? 0 : static_cast<int>(owner_.renderedRows().size());
    }
    int columnCount(const QModelIndex& parent) const override {
        return parent.isValid() ? 0 : static_cast<int>(owner_.columns().size());
    }
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || index.column() >= columnCount({})) return {};
        const Column column = owner_.columns()[static_cast<std::size_t>(index.column())];
        const int row = index.row();
        switch (role) {
        case Qt::DisplayRole:
        case Qt::AccessibleTextRole: return owner_.text(row, column);
        case Qt::EditRole: return column == Column::newName ? owner_.editText(row) : owner_.text(row, column);
        case Qt::ToolTipRole: return zorvikHelpText(owner_.tooltip(row));
        case Qt::ForegroundRole:
            if (const auto colour = owner_.textColor(row)) return QBrush(*colour);
            return {};
        case Qt::FontRole: return paneui::ZorvikTheme::bodyFont();
        case Qt::TextAlignmentRole: return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
        default: return {};
        }
    }
    Qt::ItemFlags flags(const QModelIndex& index) const override {
        Qt::ItemFlags flags = QAbstractTableModel::flags(index);
        if (index.isValid() && index.column() == owner_.columnIndex(Column::newName)) flags |= Qt::ItemIsEditable;
        return flags;
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (orientation != Qt::Horizontal || section < 0 || section >= columnCount({})) return {};
        if (role == Qt::DisplayRole) return BatchRenameTableController::title(owner_.columns()[static_cast<std::size_t>(section)]);
        if (role == Qt::TextAlignmentRole) return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
        return {};
    }

    void reset(const std::function<void()>& change) {
        beginResetModel();
        change();
        endResetModel();
    }
    void insertColumn(int at, const std::function<void()>& change) {
        beginInsertColumns({}, at, at);
        change();
        endInsertColumns();
    }
    void removeColumn(int at, const std::function<void()>& change) {
        beginRemoveColumns({}, at, at);
        change();
        endRemoveColumns();
    }
    void rowsChanged(int first, int last) {
        if (first > last) return;
        Q_EMIT dataChanged(index(first, 0), index(last, columnCount({}) - 1));
    }

private:
    BatchRenameTableController& owner_;
};

// --- The cells -------------------------------------------------------------------------------------

BatchRenameNameField::BatchRenameNameField(QWidget* parent) : QLineEdit(parent) {
    setFrame(false);
    setFont(paneui::ZorvikTheme::bodyFont());
}

class BatchRenameCellDelegate final : public QStyledItemDelegate {
public:
    explicit BatchRenameCellDelegate(BatchRenameTableController& owner) : QStyledItemDelegate(&owner), owner_(owner) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        if (index.column() != owner_.columnIndex(Column::status)) {
            QStyleOptionViewItem shown(option);
            initStyleOption(&shown, index);
            shown.textElideMode = Qt::ElideMiddle;
            const QWidget* view = option.widget;
            QStyle* style = view ? view->style() : QApplication::style();
            style->drawControl(QStyle::CE_ItemViewItem, &shown, painter, view);
            return;
        }
        // The status cell: the symbol 2 px from the leading edge, the text 4 px after it, cut at its tail.
        QStyleOptionViewItem cell(option);
        initStyleOption(&cell, index);
        const QString text = cell.text;
        cell.text.clear();
        cell.icon = QIcon();
        cell.features &= ~QStyleOptionViewItem::HasDisplay;
        const QWidget* view = option.widget;
        QStyle* style = view ? view->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &cell, painter, view);

        const int side = BatchRenameTableController::symbolSide;
        const QRect icon(cell.rect.left() + BatchRenameTableController::symbolInset,
                         cell.rect.top() + (cell.rect.height() - side) / 2, side, side);
        if (const auto symbol = owner_.symbol(index.row())) {
            const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
            const QPixmap image = paneui::SymbolImages::tinted(BatchRenameTableController::symbolName(*symbol),
                                                               QSize(side, side), BatchRenameTableController::tint(*symbol), ratio);
            if (!image.isNull()) painter->drawPixmap(icon, image);
        }
        const int left = icon.right() + 1 + BatchRenameTableController::labelGap;
        const QRect label(left, cell.rect.top(), std::max(0, cell.rect.right() - 2 - left + 1), cell.rect.height());
        const bool selected = cell.state & QStyle::State_Selected;
        const QPalette::ColorGroup group = !(cell.state & QStyle::State_Enabled) ? QPalette::Disabled
                                           : (cell.state & QStyle::State_Active) ? QPalette::Active
                                                                                  : QPalette::Inactive;
        painter->save();
        painter->setFont(cell.font);
        painter->setPen(cell.palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text));
        const QString elided = QFontMetrics(cell.font).elidedText(text, Qt::ElideRight, label.width());
        painter->drawText(label, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, elided);
        painter->restore();
    }

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex& index) const override {
        if (index.column() != owner_.columnIndex(Column::newName)) return nullptr;
        auto* field = new BatchRenameNameField(parent);
        field->cell = QPersistentModelIndex(index);
        owner_.cellDidOpen(index.row());
        return field;
    }
    void setEditorData(QWidget* editor, const QModelIndex& index) const override {
        auto* field = dynamic_cast<BatchRenameNameField*>(editor);
        if (!field || field->filled) return;
        field->filled = true;
        field->setText(owner_.editText(index.row()));
        field->selectAll();
    }
    void setModelData(QWidget* editor, QAbstractItemModel*, const QModelIndex& index) const override {
        if (auto* field = dynamic_cast<BatchRenameNameField*>(editor)) owner_.commit(field->text(), index.row());
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* field = dynamic_cast<BatchRenameNameField*>(watched);
        if (field && event->type() == QEvent::KeyPress) {
            const auto* key = static_cast<QKeyEvent*>(event);
            switch (key->key()) {
            case Qt::Key_Escape: owner_.abortEditing(field); return true;
            case Qt::Key_Return:
            case Qt::Key_Enter: owner_.returnInEditor(field); return true;
            case Qt::Key_Tab:
                if (owner_.moveEditing(field, (key->modifiers() & Qt::ShiftModifier) ? -1 : +1)) return true;
                break;
            case Qt::Key_Backtab:
                if (owner_.moveEditing(field, -1)) return true;
                break;
            default: break;
            }
        }
        return QStyledItemDelegate::eventFilter(watched, event);
    }

private:
    friend class BatchRenameTableController;
    BatchRenameTableController& owner_;
};

// --- Columns, symbols and texts --------------------------------------------------------------------

std::string_view BatchRenameTableController::identifier(Column column) {
    switch (column) {
    case Column::oldName: return "oldName";
    case Column::newName: return "newName";
    case Column::path: return "path";
    case Column::status: return "status";
    }
    return {};
}

std::optional<Column> BatchRenameTableController::column(std::string_view identifier) {
    for (Column column : {Column::oldName, Column::newName, Column::path, Column::status}) {
        if (BatchRenameTableController::identifier(column) == identifier) return column;
    }
    return std::nullopt;
}

QString BatchRenameTableController::title(Column column) {
    switch (column) {
    case Column::oldName: return renametable::tr("Alter Name");
    case Column::newName: return renametable::tr("Neuer Name");
    case Column::path: return renametable::tr("Pfad");
    case Column::status: return renametable::tr("Status");
    }
    return {};
}

BatchRenameTableController::ColumnSize BatchRenameTableController::size(Column column) {
    switch (column) {
    case Column::oldName:
    case Column::newName: return {220, 120};
    case Column::path: return {140, 80};
    case Column::status: return {140, 90};
    }
    return {140, 80};
}

std::string_view BatchRenameTableController::symbolName(RowStatusSymbol symbol) {
    switch (symbol) {
    case RowStatusSymbol::ok: return "checkmark.circle";
    case RowStatusSymbol::unchanged: return "minus.circle";
    case RowStatusSymbol::problem: return "exclamationmark.triangle";
    case RowStatusSymbol::manual: return "pencil.circle";
    }
    return {};
}

QColor BatchRenameTableController::tint(RowStatusSymbol symbol) {
    using paneui::ThemeRole;
    namespace look = paneui::ZorvikTheme::SystemLook;
    switch (symbol) {
    case RowStatusSymbol::ok: return look::color(ThemeRole::success);
    case RowStatusSymbol::unchanged: return look::color(ThemeRole::hidden);
    case RowStatusSymbol::problem: return look::color(ThemeRole::marked);
    case RowStatusSymbol::manual: return look::color(ThemeRole::accent);
    }
    return {};
}

QString BatchRenameTableController::text(int row, Column column) const {
    if (row < 0 || static_cast<std::size_t>(row) >= renderedRows_.size()) return {};
    const Row& shown = renderedRows_[static_cast<std::size_t>(row)];
    switch (column) {
    case Column::oldName: return renametable::shown(shown.input.path.lastComponent().value_or(""));
    case Column::newName: return renametable::shown(shown.newName);
    case Column::path: return renametable::shown(store_->relativeFolder(shown));
    case Column::status: return statusText(shown);
    }
    return {};
}

QString BatchRenameTableController::editText(int row) const {
    if (row < 0 || static_cast<std::size_t>(row) >= renderedRows_.size()) return {};
    return QString::fromStdString(renderedRows_[static_cast<std::size_t>(row)].newName);
}

std::optional<QColor> BatchRenameTableController::textColor(int row) const {
    if (row < 0 || static_cast<std::size_t>(row) >= renderedRows_.size()) return std::nullopt;
    return textColor(renderedRows_[static_cast<std::size_t>(row)]);
}

std::optional<QColor> BatchRenameTableController::textColor(const Row& shown) {
    using paneui::ThemeRole;
    namespace look = paneui::ZorvikTheme::SystemLook;
    switch (shown.status.kind) {
    case StatusKind::unchanged:
        return look::color(shown.hasUnknownPlaceholder ? ThemeRole::warning : ThemeRole::hidden);
    case StatusKind::ok:
    case StatusKind::manual:
    case StatusKind::chain:
        if (shown.hasUnknownPlaceholder) return look::color(ThemeRole::warning);
        return std::nullopt;
    case StatusKind::invalid:
    case StatusKind::collidesExternal:
    case StatusKind::collidesInternal:
    case StatusKind::folderUnreadable: return look::color(ThemeRole::marked);
    }
    return std::nullopt;
}

std::optional<RowStatusSymbol> BatchRenameTableController::symbol(int row) const {
    if (row < 0 || static_cast<std::size_t>(row) >= renderedRows_.size()) return std::nullopt;
    return symbol(renderedRows_[static_cast<std::size_t>(row)]);
}

RowStatusSymbol BatchRenameTableController::symbol(const Row& row) {
    switch (row.status.kind) {
    case StatusKind::unchanged: return RowStatusSymbol::unchanged;
    case StatusKind::ok:
    case StatusKind::chain: return RowStatusSymbol::ok;
    case StatusKind::manual: return RowStatusSymbol::manual;
    default: return RowStatusSymbol::problem;
    }
}

QString BatchRenameTableController::tooltip(int row) const {
    if (row < 0 || static_cast<std::size_t>(row) >= renderedRows_.size()) return {};
    return tooltip(renderedRows_[static_cast<std::size_t>(row)]);
}

QString BatchRenameTableController::statusText(const Row& row) {
    switch (row.status.kind) {
    case StatusKind::invalid: return renametable::tr("ungültig");
    case StatusKind::unchanged: return renametable::tr("unverändert");
    case StatusKind::ok: return row.hasUnknownPlaceholder ? renametable::tr("Platzhalter unbekannt") : QString();
    case StatusKind::manual: return renametable::tr("von Hand");
    case StatusKind::chain: return renametable::tr("Kette");
    case StatusKind::collidesExternal: return renametable::tr("Name vergeben");
    case StatusKind::collidesInternal: return renametable::tr("doppelt");
    case StatusKind::folderUnreadable: return renametable::tr("Ordner nicht lesbar");
    }
    return {};
}

QString BatchRenameTableController::tooltip(const Row& row) {
    switch (row.status.kind) {
    case StatusKind::invalid: return row.status.reason ? message(*row.status.reason) : QString();
    case StatusKind::unchanged:
    case StatusKind::ok:
    case StatusKind::manual:
    case StatusKind::chain:
        return row.hasUnknownPlaceholder ? renametable::tr("Ein Platzhalter ist unbekannt und bleibt wörtlich stehen.")
                                         : QString();
    case StatusKind::collidesExternal: return renametable::tr("Der neue Name ist im Ordner schon vergeben.");
    case StatusKind::collidesInternal: return renametable::tr("Zwei Zeilen bekommen denselben neuen Namen.");
    case StatusKind::folderUnreadable: {
        const FSPath& path = row.input.path;
        const FSPath folder = path.parent().value_or(path.root());
        return QString::fromStdString(commands::localized(commands::LocalizationValue(
            "Der Ordner \u201E%@\u201C ließ sich nicht lesen.", {commands::shownName(renametable::folderText(folder))})));
    }
    }
    return {};
}

QString BatchRenameTableController::message(RenamePlan::Reason reason) {
    using Reason = RenamePlan::Reason;
    switch (reason) {
    case Reason::empty: return renametable::tr("Der neue Name ist leer.");
    case Reason::separator: return renametable::tr("Der neue Name enthält \u201E/\u201C.");
    case Reason::nul: return renametable::tr("Der neue Name enthält ein Nullzeichen.");
    case Reason::dotOrDotDot: return renametable::tr("\u201E.\u201C und \u201E..\u201C sind keine Namen.");
    case Reason::tooLong: return renametable::tr("Der neue Name ist zu lang.");
    case Reason::internalName: return renametable::tr("Der neue Name ist für Zorvik reserviert.");
    case Reason::intermediateUnavailable: return renametable::tr("Der Zwischenname ist belegt.");
    }
    return {};
}

// --- Building and following ------------------------------------------------------------------------

BatchRenameTableController::BatchRenameTableController(std::shared_ptr<BatchRenameStore> store,
                                                       filekitcore::MainQueue& main, filekitcore::Clock& clock,
                                                       QObject* parent)
    : QObject(parent), store_(std::move(store)), main_(main), clock_(clock) {
    columns_ = {Column::oldName, Column::newName, Column::status};
    build();
    observeRows();
    refresh();
}

BatchRenameTableController::~BatchRenameTableController() {
    *self_ = nullptr;
    self_.reset();
    watch_.cancel();
    safetyNet_.cancel();
    if (table_ && !table_->parent()) delete table_;
}

void BatchRenameTableController::build() {
    model_ = new BatchRenameTableModel(*this);
    delegate_ = new BatchRenameCellDelegate(*this);
    table_ = new renametable::TableView;
    connect(table_, &QObject::destroyed, this, [this] { table_ = nullptr; });
    table_->setModel(model_);
    table_->setItemDelegate(delegate_);
    table_->setAlternatingRowColors(true);
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setSortingEnabled(false);
    table_->setShowGrid(false);
    table_->setWordWrap(false);
    table_->setTextElideMode(Qt::ElideMiddle);
    table_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    table_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    table_->setFont(paneui::ZorvikTheme::bodyFont());
    table_->verticalHeader()->hide();
    table_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table_->verticalHeader()->setMinimumSectionSize(rowHeight);
    table_->verticalHeader()->setDefaultSectionSize(rowHeight);
    QHeaderView* header = table_->horizontalHeader();
    header->setSectionsMovable(false);
    header->setSectionsClickable(false);
    header->setHighlightSections(false);
    header->setSortIndicatorShown(false);
    header->setStretchLastSection(true);
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    header->setMinimumSectionSize(std::min({size(Column::oldName).minimum, size(Column::path).minimum,
                                            size(Column::status).minimum}));
    for (std::size_t i = 0; i < columns_.size(); ++i) header->resizeSection(static_cast<int>(i), size(columns_[i]).width);
    // Each column keeps its own minimum.
    connect(header, &QHeaderView::sectionResized, this, [this](int section, int, int width) {
        if (!table_ || section < 0 || static_cast<std::size_t>(section) >= columns_.size()) return;
        const int minimum = size(columns_[static_cast<std::size_t>(section)]).minimum;
        if (width < minimum) table_->horizontalHeader()->resizeSection(section, minimum);
    });
    connect(table_, &QAbstractItemView::doubleClicked, this,
            [this](const QModelIndex& index) { handleDoubleClick(index.isValid() ? index.row() : -1); });
    connect(delegate_, &QAbstractItemDelegate::closeEditor, this, [this] { editEnded(); });
}

void BatchRenameTableController::observeRows() {
    watch_ = store_->observe([this](BatchRenameStore::Change change) {
        if (change != BatchRenameStore::Change::rows && change != BatchRenameStore::Change::spansSeveralFolders) return;
        if (redrawPosted_) return;
        redrawPosted_ = true;
        main_.post([self = std::weak_ptr<BatchRenameTableController*>(self_)] {
            const auto held = self.lock();
            if (!held || !*held) return;
            (*held)->redrawPosted_ = false;
            (*held)->refresh();
        });
    });
}

void BatchRenameTableController::refresh() {
    if (editingPath_) return redrawEverything(*editingPath_);
    reloadIsPending_ = false;
    redrawEverything();
}

bool BatchRenameTableController::hasPathColumn() const {
    return std::find(columns_.begin(), columns_.end(), Column::path) != columns_.end();
}

int BatchRenameTableController::columnIndex(Column column) const {
    const auto found = std::find(columns_.begin(), columns_.end(), column);
    return found == columns_.end() ? -1 : static_cast<int>(found - columns_.begin());
}

std::optional<std::size_t> BatchRenameTableController::indexOf(const FSPath& path) const {
    for (std::size_t i = 0; i < renderedRows_.size(); ++i) {
        if (renderedRows_[i].input.path.sameSpelling(path)) return i;
    }
    return std::nullopt;
}

void BatchRenameTableController::syncColumns() {
    const int at = columnIndex(Column::path);
    if (store_->spansSeveralFolders() && at < 0) {
        const int place = columnIndex(Column::newName) + 1;
        model_->insertColumn(place, [&] { columns_.insert(columns_.begin() + place, Column::path); });
        if (table_) table_->horizontalHeader()->resizeSection(place, size(Column::path).width);
    } else if (!store_->spansSeveralFolders() && at >= 0) {
        model_->removeColumn(at, [&] { columns_.erase(columns_.begin() + at); });
    }
}

void BatchRenameTableController::redrawEverything() {
    const auto& rows = store_->rows();
    const bool columnsRight = hasPathColumn() == store_->spansSeveralFolders();
    if (columnsRight && renderedRows_ == rows) return;
    const std::optional<FSPath> selected = selectedPath();
    syncColumns();
    if (renderedRows_ != rows) {
        model_->reset([&] { renderedRows_ = rows; });
    } else {
        model_->rowsChanged(0, static_cast<int>(renderedRows_.size()) - 1);
    }
    restoreSelection(selected);
}

void BatchRenameTableController::redrawEverything(const FSPath& sparing) {
    const auto& rows = store_->rows();
    bool sameEntries = hasPathColumn() == store_->spansSeveralFolders() && rows.size() == renderedRows_.size();
    for (std::size_t i = 0; sameEntries && i < rows.size(); ++i) sameEntries = renametable::sameEntry(rows[i], renderedRows_[i]);
    const std::optional<std::size_t> open = sameEntries ? indexOf(sparing) : std::nullopt;
    if (!open) {
        reloadIsPending_ = true;
        armSafetyNet();
        return;
    }
    const std::size_t k = *open;
    std::vector<Row> next = rows;
    next[k] = renderedRows_[k];
    reloadIsPending_ = !(rows[k] == renderedRows_[k]);
    if (reloadIsPending_) armSafetyNet();
    if (next == renderedRows_) return;
    // Every row but the open one, by index: the open cell and its editor stay untouched.
    renderedRows_ = std::move(next);
    const int last = static_cast<int>(renderedRows_.size()) - 1;
    const int openRow = static_cast<int>(k);
    model_->rowsChanged(0, openRow - 1);
    model_->rowsChanged(openRow + 1, last);
}

std::optional<FSPath> BatchRenameTableController::selectedPath() const {
    if (!table_) return std::nullopt;
    const QModelIndexList selected = table_->selectionModel()->selectedRows();
    if (selected.isEmpty()) return std::nullopt;
    const int row = selected.front().row();
    if (row < 0 || static_cast<std::size_t>(row) >= renderedRows_.size()) return std::nullopt;
    return renderedRows_[static_cast<std::size_t>(row)].input.path;
}

void BatchRenameTableController::selectRow(int row) {
    if (!table_ || row < 0 || static_cast<std::size_t>(row) >= renderedRows_.size()) return;
    // The current cell keeps its column: moving it off an open cell would close that cell.
    const QModelIndex current = table_->currentIndex();
    const QModelIndex index = model_->index(row, current.isValid() ? current.column() : 0);
    table_->selectionModel()->select(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    if (index != current) table_->selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
}

void BatchRenameTableController::restoreSelection(const std::optional<FSPath>& path) {
    if (!path || renderedRows_.empty()) return;
    if (const auto row = indexOf(*path)) selectRow(static_cast<int>(*row));
}

// --- Holding back and catching up ------------------------------------------------------------------

void BatchRenameTableController::armSafetyNet() {
    if (safetyNetIsArmed_) return;
    safetyNetIsArmed_ = true;
    safetyNet_ = filekitcore::MainQueueDelay::schedule(
        clock_, safetyNetDelay, main_, [self = std::weak_ptr<BatchRenameTableController*>(self_)] {
            const auto held = self.lock();
            if (!held || !*held) return;
            (*held)->safetyNetFired();
        });
}

void BatchRenameTableController::safetyNetFired() {
    safetyNetIsArmed_ = false;
    if (!reloadIsPending_) return;
    // A cell is open: the held-back redraw waits for the end of the edit or the next change.
    if (isCellEditorActive()) return;
    editingPath_.reset();
    refresh();
}

void BatchRenameTableController::catchUpOnDeferredReload(const std::optional<FSPath>& path) {
    if (!reloadIsPending_) return;
    if (path && !renderedRows_.empty()) {
        const auto& rows = store_->rows();
        if (const auto k = indexOf(*path); k && *k < rows.size() && rows[*k].input.path.sameSpelling(*path)) {
            renderedRows_[*k] = rows[*k];
            model_->rowsChanged(static_cast<int>(*k), static_cast<int>(*k));
            reloadIsPending_ = !(renderedRows_ == rows);
            if (reloadIsPending_) armSafetyNet();
            return;
        }
    }
    armSafetyNet();
}

// --- Editing ---------------------------------------------------------------------------------------

bool BatchRenameTableController::beginEditingRow(int row) {
    if (!table_ || row < 0 || static_cast<std::size_t>(row) >= renderedRows_.size()) return false;
    const int column = columnIndex(Column::newName);
    if (column < 0) return false;
    const QModelIndex index = model_->index(row, column);
    table_->selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
    return static_cast<renametable::TableView*>(table_)->open(index);
}

void BatchRenameTableController::handleDoubleClick(int row) { beginEditingRow(row); }

void BatchRenameTableController::cellDidOpen(int row) {
    if (row < 0 || static_cast<std::size_t>(row) >= renderedRows_.size()) return;
    editingPath_ = renderedRows_[static_cast<std::size_t>(row)].input.path;
    returnClosedACell_ = false;
}

bool BatchRenameTableController::moveEditing(BatchRenameNameField* field, int offset) {
    const int row = field && field->cell.isValid() ? field->cell.row() : -1;
    if (row < 0) return false;
    const int target = row + offset;
    if (target < 0 || static_cast<std::size_t>(target) >= renderedRows_.size()) return false;
    // Ends the open edit first, with a commit, then opens the neighbour.
    Q_EMIT delegate_->commitData(field);
    Q_EMIT delegate_->closeEditor(field, QAbstractItemDelegate::NoHint);
    if (!beginEditingRow(target)) return false;
    selectRow(target);
    return true;
}

bool BatchRenameTableController::isCellEditorActive() const {
    if (!table_) return false;
    QWidget* focus = table_->window()->focusWidget();
    return focus != nullptr && dynamic_cast<BatchRenameNameField*>(focus) != nullptr && table_->isAncestorOf(focus);
}

void BatchRenameTableController::endEditing() {
    if (!isCellEditorActive()) return;
    QWidget* editor = table_->window()->focusWidget();
    Q_EMIT delegate_->commitData(editor);
    Q_EMIT delegate_->closeEditor(editor, QAbstractItemDelegate::NoHint);
    table_->setFocus(Qt::OtherFocusReason);
}

void BatchRenameTableController::commit(const QString& text, int row) {
    if (isAborting_) return;
    if (editingPath_) return store_->setManualName(text.toStdString(), *editingPath_);
    if (row < 0 || static_cast<std::size_t>(row) >= renderedRows_.size()) return;
    store_->setManualName(text.toStdString(), renderedRows_[static_cast<std::size_t>(row)].input.path);
}

void BatchRenameTableController::editEnded() {
    const std::optional<FSPath> edited = std::exchange(editingPath_, std::nullopt);
    catchUpOnDeferredReload(edited);
}

void BatchRenameTableController::abortEditing(QWidget* editor) {
    isAborting_ = true;
    Q_EMIT delegate_->closeEditor(editor, QAbstractItemDelegate::RevertModelCache);
    if (table_) table_->setFocus(Qt::OtherFocusReason);
    isAborting_ = false;
}

void BatchRenameTableController::returnInEditor(QWidget* editor) {
    Q_EMIT delegate_->commitData(editor);
    Q_EMIT delegate_->closeEditor(editor, QAbstractItemDelegate::NoHint);
    if (table_) table_->setFocus(Qt::OtherFocusReason);
    returnClosedACell_ = true;
}

}  // namespace zorvik::appshell
