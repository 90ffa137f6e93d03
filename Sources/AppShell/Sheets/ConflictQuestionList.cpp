#include "AppShell/Sheets/ConflictQuestionList.h"

#include "AppShell/Sheets/SheetParts.h"
#include "AppShell/Theme/TooltipSwitch.h"
#include "Commands/SummaryText.h"
#include "PaneUI/Themes/PaneUIText.h"
#include "PaneUI/Themes/SystemLook.h"

#include <QApplication>
#include <QComboBox>
#include <QFont>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QScopedValueRollback>
#include <QStyleOptionComboBox>

#include <algorithm>
#include <cmath>

namespace zorvik::appshell {

using commands::ConflictSheetModel;
using filekitcore::Conflict;
using filekitcore::ConflictKind;
using filekitcore::Verdict;
using paneui::ThemeRole;
namespace SystemLook = paneui::ZorvikTheme::SystemLook;
using Item = ConflictListModel::Item;
using Type = ConflictListModel::Item::Type;

namespace {

constexpr int sideMargin = 8;
constexpr int headerPadding = 4;
constexpr int rowPadding = 2;
constexpr int menuGap = 8;
constexpr int renameFieldWidth = 260;
constexpr int nameGap = 6;

QString qs(const std::string& text) { return QString::fromStdString(text); }

int lineHeight(TextStyle style) { return QFontMetrics(sheetFont(style)).height(); }

int wrappedHeight(const QString& text, TextStyle style, int width) {
    if (text.isEmpty()) return 0;
    return QFontMetrics(sheetFont(style))
        .boundingRect(QRect(0, 0, std::max(width, 1), 100000), Qt::TextWordWrap, text)
        .height();
}

QString kindMenuLabel() { return paneui::paneUIString("Für alle Zeilen dieser Art"); }

std::vector<QString> kindMenuTitles(const ConflictSheetModel::Section& section) {
    std::vector<QString> titles{paneui::paneUIString("Offen lassen")};
    for (const Verdict& v : section.offeredForAll) titles.push_back(qs(ConflictSheetModel::verdictTitle(v, section.id)));
    return titles;
}

int kindMenuIndex(const ConflictSheetModel& model, const ConflictSheetModel::Section& section) {
    auto chosen = model.perKind().find(section.id);
    if (chosen == model.perKind().end()) return 0;
    auto found = std::ranges::find(section.offeredForAll, chosen->second);
    return found == section.offeredForAll.end() ? -1 : static_cast<int>(found - section.offeredForAll.begin()) + 1;
}

std::vector<QString> rowMenuTitles(const ConflictSheetModel::Row& row) {
    std::vector<QString> titles;
    for (const RowOption& option : ConflictTexts::rowOptions(row)) titles.push_back(qs(ConflictTexts::optionTitle(option, row.kind)));
    return titles;
}

void drawMenu(QPainter* painter, const QRect& rect, const QString& text, const QWidget* widget) {
    QStyleOptionComboBox option;
    option.initFrom(widget);
    option.rect = rect;
    option.currentText = text;
    option.editable = false;
    option.state |= QStyle::State_Enabled;
    option.state &= ~QStyle::State_HasFocus;
    QStyle* style = widget->style();
    style->drawComplexControl(QStyle::CC_ComboBox, &option, painter, widget);
    style->drawControl(QStyle::CE_ComboBoxLabel, &option, painter, widget);
}

void drawText(QPainter* painter, const QRect& rect, const QString& text, TextStyle style, std::optional<ThemeRole> role,
              const QPalette& palette, int flags = Qt::AlignLeft | Qt::AlignTop) {
    painter->setFont(sheetFont(style));
    painter->setPen(role ? SystemLook::color(*role) : palette.color(QPalette::Text));
    painter->drawText(rect, flags, text);
}

}  // namespace

// MARK: texts

namespace ConflictTexts {

std::string headerTitle(const ConflictSheetModel& model) {
    if (!model.operation()) return paneui::paneUIResolved("Rückfragen");
    return paneui::paneUIResolved("Konflikte: ") + commands::SummaryText::operationTitle(*model.operation());
}

std::int64_t questionCount(const ConflictSheetModel& model) {
    std::int64_t count = static_cast<std::int64_t>(model.attention().size());
    for (const ConflictSheetModel::Section& section : model.sections()) count += static_cast<std::int64_t>(section.rows.size());
    return count;
}

std::vector<RowOption> rowOptions(const ConflictSheetModel::Row& row) {
    std::vector<RowOption> options{RowOption{}};
    for (const Verdict& v : row.offered) {
        RowOption option = v.kind() == Verdict::Kind::rename ? RowOption{RowOption::Kind::rename, std::nullopt}
                                                             : RowOption{RowOption::Kind::verdict, v};
        if (std::ranges::find(options, option) == options.end()) options.push_back(option);
    }
    return options;
}

std::string optionTitle(const RowOption& option, ConflictKind kind) {
    switch (option.kind) {
    case RowOption::Kind::inherit: return paneui::paneUIResolved("Wie oben");
    case RowOption::Kind::rename: return ConflictSheetModel::verdictTitle(Verdict::rename(""), kind);
    case RowOption::Kind::verdict: return ConflictSheetModel::verdictTitle(*option.verdict, kind);
    }
    return {};
}

std::string openReasonText(const ConflictSheetModel::OpenReason& reason, ConflictKind kind) {
    if (reason.kind == ConflictSheetModel::OpenReason::Kind::nothingChosenForKind || !reason.verdict) {
        return paneui::paneUIResolved("Oben ist nichts gewählt. Wählen Sie hier oder oben.");
    }
    return ConflictSheetModel::verdictTitle(*reason.verdict, kind) +
           paneui::paneUIResolved(" gilt nicht für diese Zeile. Wählen Sie hier.");
}

RowOption currentOption(const ConflictSheetModel& model, const ConflictSheetModel::Row& row) {
    auto own = model.perRow().find(row.id);
    if (own == model.perRow().end()) return {};
    if (const Verdict* v = own->second.verdictValue()) {
        if (v->kind() == Verdict::Kind::rename) return {RowOption::Kind::rename, std::nullopt};
        return {RowOption::Kind::verdict, *v};
    }
    if (own->second.renameName()) return {RowOption::Kind::rename, std::nullopt};
    return {};
}

std::string renameText(const ConflictSheetModel& model, const ConflictSheetModel::Row& row) {
    auto own = model.perRow().find(row.id);
    if (own != model.perRow().end()) {
        if (const std::string* name = own->second.renameName()) return *name;
    }
    return row.targetName;
}

}  // namespace ConflictTexts

// MARK: list model

ConflictListModel::ConflictListModel(ConflictSheetModel& model, QObject* parent) : QAbstractListModel(parent), model_(model) {
    const auto& sections = model_.sections();
    for (std::size_t s = 0; s < sections.size(); ++s) {
        items_.push_back({Type::sectionHeader, s, 0});
        for (std::size_t r = 0; r < sections[s].rows.size(); ++r) items_.push_back({Type::conflict, s, r});
    }
    if (!model_.attention().empty()) {
        items_.push_back({Type::attentionHeader, 0, 0});
        for (std::size_t a = 0; a < model_.attention().size(); ++a) items_.push_back({Type::attention, 0, a});
    }
}

const ConflictSheetModel::Section& ConflictListModel::section(const Item& item) const { return model_.sections()[item.section]; }

const ConflictSheetModel::Row& ConflictListModel::conflictRow(const Item& item) const {
    return model_.sections()[item.section].rows[item.row];
}

int ConflictListModel::indexOf(const Conflict& conflict) const {
    for (std::size_t i = 0; i < items_.size(); ++i) {
        if (items_[i].type == Type::conflict && conflictRow(items_[i]).id == conflict) return static_cast<int>(i);
    }
    return -1;
}

int ConflictListModel::sectionHeaderIndex(ConflictKind kind) const {
    for (std::size_t i = 0; i < items_.size(); ++i) {
        if (items_[i].type == Type::sectionHeader && section(items_[i]).id == kind) return static_cast<int>(i);
    }
    return -1;
}

int ConflictListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : static_cast<int>(items_.size()); }

QVariant ConflictListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return {};
    const Item& entry = item(index.row());
    if (role == Qt::AccessibleTextRole || role == Qt::DisplayRole) {
        switch (entry.type) {
        case Type::sectionHeader: return qs(section(entry).title);
        case Type::conflict: return qs(conflictRow(entry).sourceName);
        case Type::attentionHeader: return paneui::paneUIString("Rückfragen aus dem Lauf");
        case Type::attention: return qs(model_.attention()[entry.row].sourceName);
        }
    }
    if (role == Qt::ToolTipRole && entry.type == Type::conflict) return zorvikHelpText(qs(conflictRow(entry).sourceParent));
    return {};
}

Qt::ItemFlags ConflictListModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    const Type type = item(index.row()).type;
    Qt::ItemFlags flags = Qt::ItemIsEnabled;
    if (type == Type::sectionHeader || type == Type::conflict) flags |= Qt::ItemIsEditable | Qt::ItemIsSelectable;
    return flags;
}

void ConflictListModel::choicesChanged() {
    Q_EMIT layoutAboutToBeChanged();
    Q_EMIT layoutChanged();
}

// MARK: delegate

ConflictItemDelegate::ConflictItemDelegate(ConflictListModel& model, QListView& view)
    : QStyledItemDelegate(&view), model_(model), view_(view) {}

int ConflictItemDelegate::controlHeight() const {
    if (controlHeight_ == 0) {
        QComboBox probe;
        QLineEdit field;
        controlHeight_ = std::max(probe.sizeHint().height(), field.sizeHint().height());
    }
    return controlHeight_;
}

int ConflictItemDelegate::menuWidth(const std::vector<QString>& titles) const {
    const QFontMetrics metrics = view_.fontMetrics();
    int widest = 0;
    for (const QString& title : titles) widest = std::max(widest, metrics.horizontalAdvance(title));
    QStyleOptionComboBox option;
    option.initFrom(&view_);
    return view_.style()->sizeFromContents(QStyle::CT_ComboBox, &option, QSize(widest, metrics.height()), &view_).width();
}

ConflictItemDelegate::Layout ConflictItemDelegate::layout(int index, const QRect& rect) const {
    Layout l;
    const Item& entry = model_.item(index);
    const int left = rect.left() + sideMargin;
    const int width = std::max(rect.width() - 2 * sideMargin, 40);
    int y = rect.top();
    const ConflictSheetModel& sheet = model_.sheet();
    switch (entry.type) {
    case Type::sectionHeader: {
        const auto& section = model_.section(entry);
        y += headerPadding;
        const QString link = paneui::paneUIString("Mehr in der Hilfe");
        const int linkWidth = QFontMetrics(sheetFont(TextStyle::body)).horizontalAdvance(link) + 2;
        const int titleHeight = lineHeight(TextStyle::headline);
        l.title = QRect(left, y, width - linkWidth - 8, titleHeight);
        l.link = QRect(left + width - linkWidth, y, linkWidth, titleHeight);
        y += titleHeight + 4;
        const int explanation = wrappedHeight(qs(section.explanation), TextStyle::subheadline, width);
        l.text = QRect(left, y, width, explanation);
        y += explanation + 4;
        if (section.note) {
            const int note = wrappedHeight(qs(*section.note), TextStyle::caption, width);
            l.note = QRect(left, y, width, note);
            y += note + 4;
        }
        const int labelWidth = QFontMetrics(sheetFont(TextStyle::body)).horizontalAdvance(kindMenuLabel()) + 2;
        l.menuLabel = QRect(left, y, labelWidth, controlHeight());
        l.menu = QRect(left + labelWidth + menuGap, y, menuWidth(kindMenuTitles(section)), controlHeight());
        y += controlHeight() + headerPadding;
        break;
    }
    case Type::conflict: {
        const auto& row = model_.conflictRow(entry);
        y += rowPadding;
        l.title = QRect(left, y, width, lineHeight(TextStyle::body));
        y += l.title.height() + 4;
        if (row.detail) {
            l.text = QRect(left, y, width, lineHeight(TextStyle::caption));
            y += l.text.height() + 4;
        }
        l.menu = QRect(left, y, menuWidth(rowMenuTitles(row)), controlHeight());
        const int afterLeft = l.menu.right() + 1 + menuGap;
        int lineThree = controlHeight();
        if (sheet.perRow().contains(row.id) && sheet.perRow().at(row.id).renameName()) {
            l.after = QRect(afterLeft, y, std::max(rect.right() - sideMargin - afterLeft, 40), controlHeight());
        } else if (sheet.openReason(row)) {
            lineThree = std::max(lineThree, 2 * lineHeight(TextStyle::caption) + 1);
            l.after = QRect(afterLeft, y, std::max(rect.right() - sideMargin - afterLeft, 40), lineThree);
        }
        y += lineThree + rowPadding;
        break;
    }
    case Type::attentionHeader:
        y += headerPadding;
        l.title = QRect(left, y, width, lineHeight(TextStyle::headline));
        y += l.title.height() + headerPadding;
        break;
    case Type::attention: {
        y += rowPadding;
        l.title = QRect(left, y, width, std::max(lineHeight(TextStyle::body), 18));
        y += l.title.height() + 2;
        l.text = QRect(left, y, width, lineHeight(TextStyle::caption));
        y += l.text.height() + 2;
        l.note = QRect(left, y, width, lineHeight(TextStyle::caption));
        y += l.note.height() + rowPadding;
        break;
    }
    }
    l.height = y - rect.top();
    return l;
}

ConflictItemDelegate::Names ConflictItemDelegate::fittedNames(const QFont& font, const QString& source,
                                                             const QString& target, int width) {
    const QFontMetrics metrics(font);
    const QFontMetricsF exact(font);
    // Whole pixels that hold the text as drawn: the rounded advance can fall short of it.
    const auto need = [&exact](const QString& text) {
        return static_cast<int>(std::ceil(exact.horizontalAdvance(text))) + 1;
    };
    const QString arrow = QStringLiteral("→ ");
    const QString arrowTarget = arrow + target;
    const int sourceNeed = need(source);
    const int targetNeed = need(arrowTarget);
    const int room = std::max(0, width - nameGap);
    const int sourceLeast = std::min(sourceNeed, need(source.left(3) + QStringLiteral("…")));
    const int targetLeast = std::min(targetNeed, need(arrow + target.left(3) + QStringLiteral("…")));
    Names names;
    if (sourceNeed + targetNeed <= room) {
        names.sourceWidth = sourceNeed;
    } else if (sourceNeed <= targetNeed && sourceNeed + targetLeast <= room) {
        // The shorter name stands whole while the other keeps a few letters.
        names.sourceWidth = sourceNeed;
    } else if (targetNeed < sourceNeed && targetNeed + sourceLeast <= room) {
        names.sourceWidth = room - targetNeed;
    } else {
        names.sourceWidth = room / 2;
    }
    names.source = sourceNeed <= names.sourceWidth ? source : metrics.elidedText(source, Qt::ElideMiddle, names.sourceWidth);
    const int targetRoom = std::max(0, room - names.sourceWidth);
    names.target = targetNeed <= targetRoom
                       ? arrowTarget
                       : arrow + metrics.elidedText(target, Qt::ElideMiddle, std::max(0, targetRoom - need(arrow)));
    return names;
}

QSize ConflictItemDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const {
    const int width = std::max(view_.viewport()->width(), 200);
    return {width, layout(index.row(), QRect(0, 0, width, 0)).height};
}

void ConflictItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const Item& entry = model_.item(index.row());
    const Layout l = layout(index.row(), option.rect);
    const ConflictSheetModel& sheet = model_.sheet();
    const QPalette& palette = option.palette;
    painter->save();
    switch (entry.type) {
    case Type::sectionHeader: {
        const auto& section = model_.section(entry);
        drawText(painter, l.title, qs(section.title), TextStyle::headline, std::nullopt, palette);
        QFont linkFont = sheetFont(TextStyle::body);
        linkFont.setUnderline(true);
        painter->setFont(linkFont);
        painter->setPen(SystemLook::color(ThemeRole::accent));
        painter->drawText(l.link, Qt::AlignRight | Qt::AlignTop, paneui::paneUIString("Mehr in der Hilfe"));
        drawText(painter, l.text, qs(section.explanation), TextStyle::subheadline, std::nullopt, palette,
                 Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap);
        if (section.note) {
            drawText(painter, l.note, qs(*section.note), TextStyle::caption, ThemeRole::hidden, palette,
                     Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap);
        }
        drawText(painter, l.menuLabel, kindMenuLabel(), TextStyle::body, std::nullopt, palette, Qt::AlignLeft | Qt::AlignVCenter);
        const int chosen = kindMenuIndex(sheet, section);
        const auto titles = kindMenuTitles(section);
        drawMenu(painter, l.menu, chosen >= 0 ? titles[static_cast<std::size_t>(chosen)] : QString(), &view_);
        break;
    }
    case Type::conflict: {
        const auto& row = model_.conflictRow(entry);
        painter->setFont(sheetFont(TextStyle::body));
        const Names names = fittedNames(painter->font(), qs(row.sourceName), qs(row.targetName), l.title.width());
        drawText(painter, QRect(l.title.left(), l.title.top(), names.sourceWidth, l.title.height()), names.source,
                 TextStyle::body, std::nullopt, palette);
        const int targetLeft = l.title.left() + names.sourceWidth + nameGap;
        const QRect target(targetLeft, l.title.top(), std::max(0, l.title.right() + 1 - targetLeft), l.title.height());
        drawText(painter, target, names.target, TextStyle::body, ThemeRole::hidden, palette);
        if (row.detail) drawText(painter, l.text, qs(*row.detail), TextStyle::caption, ThemeRole::hidden, palette);
        drawMenu(painter, l.menu, qs(ConflictTexts::optionTitle(ConflictTexts::currentOption(sheet, row), row.kind)), &view_);
        auto own = sheet.perRow().find(row.id);
        if (own != sheet.perRow().end() && own->second.renameName()) {
            const QString name = qs(*own->second.renameName());
            const QRect field(l.after.left(), l.after.top(), std::min(renameFieldWidth, l.after.width()), l.after.height());
            QStyleOptionFrame frame;
            frame.initFrom(&view_);
            frame.rect = field;
            frame.lineWidth = view_.style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &frame, &view_);
            frame.state |= QStyle::State_Sunken;
            view_.style()->drawPrimitive(QStyle::PE_PanelLineEdit, &frame, painter, &view_);
            drawText(painter, field.adjusted(6, 0, -6, 0), name, TextStyle::body, std::nullopt, palette,
                     Qt::AlignLeft | Qt::AlignVCenter);
            if (!ConflictSheetModel::isUsableRenameName(*own->second.renameName())) {
                drawText(painter, QRect(field.right() + 1 + menuGap, field.top(), l.after.right() - field.right() - menuGap, field.height()),
                         paneui::paneUIString("Ungültiger Name"), TextStyle::caption, ThemeRole::marked, palette,
                         Qt::AlignLeft | Qt::AlignVCenter);
            }
        } else if (auto reason = sheet.openReason(row)) {
            const int caption = lineHeight(TextStyle::caption);
            drawText(painter, QRect(l.after.left(), l.after.top(), l.after.width(), caption),
                     paneui::paneUIString("Entscheidung fehlt"), TextStyle::caption, ThemeRole::warning, palette);
            drawText(painter, QRect(l.after.left(), l.after.top() + caption + 1, l.after.width(), caption),
                     qs(ConflictTexts::openReasonText(*reason, row.kind)), TextStyle::caption, ThemeRole::hidden, palette);
        }
        break;
    }
    case Type::attentionHeader:
        drawText(painter, l.title, paneui::paneUIString("Rückfragen aus dem Lauf"), TextStyle::headline, std::nullopt, palette);
        break;
    case Type::attention: {
        const auto& row = sheet.attention()[entry.row];
        QStyleOptionButton box;
        box.initFrom(&view_);
        box.rect = l.title;
        box.text = qs(ConflictSheetModel::retryTitle());
        box.state |= QStyle::State_Enabled | (row.retry ? QStyle::State_On : QStyle::State_Off);
        view_.style()->drawControl(QStyle::CE_CheckBox, &box, painter, &view_);
        drawText(painter, l.text, qs(row.sourceName) + QStringLiteral(" → ") + qs(row.targetName), TextStyle::caption,
                 std::nullopt, palette);
        drawText(painter, l.note, qs(row.reasonText), TextStyle::caption, ThemeRole::hidden, palette);
        break;
    }
    }
    painter->restore();
}

QWidget* ConflictItemDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex& index) const {
    const Item& entry = model_.item(index.row());
    ConflictSheetModel& sheet = model_.sheet();
    if (entry.type == Type::sectionHeader) {
        const auto& section = model_.section(entry);
        auto* menu = new QComboBox(parent);
        for (const QString& title : kindMenuTitles(section)) menu->addItem(title);
        menu->setCurrentIndex(kindMenuIndex(sheet, section));
        const ConflictKind kind = section.id;
        const std::vector<Verdict> offered = section.offeredForAll;
        QObject::connect(menu, &QComboBox::currentIndexChanged, menu, [&sheet, kind, offered](int chosen) {
            if (chosen < 0) return;
            if (chosen == 0) {
                sheet.setKindVerdict(kind, std::nullopt);
            } else {
                sheet.setKindVerdict(kind, offered[static_cast<std::size_t>(chosen - 1)]);
            }
        });
        return menu;
    }
    if (entry.type == Type::conflict) {
        const auto& row = model_.conflictRow(entry);
        return new ConflictRowEditor(sheet, row.id, modifiers_, menuWidth(rowMenuTitles(row)), parent);
    }
    return nullptr;
}

void ConflictItemDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
    if (auto* row = dynamic_cast<ConflictRowEditor*>(editor)) {
        row->refresh();
    } else if (auto* menu = qobject_cast<QComboBox*>(editor)) {
        const QSignalBlocker quiet(menu);
        menu->setCurrentIndex(kindMenuIndex(model_.sheet(), model_.section(model_.item(index.row()))));
    }
}

// Every choice is written into the sheet's model as it is made.
void ConflictItemDelegate::setModelData(QWidget*, QAbstractItemModel*, const QModelIndex&) const {}

void ConflictItemDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const Layout l = layout(index.row(), option.rect);
    if (model_.item(index.row()).type == Type::conflict) {
        editor->setGeometry(QRect(l.menu.left(), l.menu.top(), option.rect.right() - sideMargin - l.menu.left(), l.menu.height()));
    } else {
        editor->setGeometry(l.menu);
    }
}

bool ConflictItemDelegate::eventFilter(QObject* object, QEvent* event) {
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Escape || key == Qt::Key_Return || key == Qt::Key_Enter) return false;
        // Tab and Shift+Tab take the list's way from menu to menu, not the item view's.
        if (key == Qt::Key_Tab || key == Qt::Key_Backtab) return false;
    }
    return QStyledItemDelegate::eventFilter(object, event);
}

// MARK: row editor

ConflictRowEditor::ConflictRowEditor(ConflictSheetModel& model, Conflict conflict, ConflictListView::ModifierReader modifiers,
                                     int menuWidth, QWidget* parent)
    : QWidget(parent), model_(model), conflict_(std::move(conflict)), modifiers_(std::move(modifiers)) {
    const ConflictSheetModel::Row* row = nullptr;
    for (const auto& section : model_.sections()) {
        for (const auto& candidate : section.rows) {
            if (candidate.id == conflict_) row = &candidate;
        }
    }
    auto* line = new QHBoxLayout(this);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(menuGap);
    menu_ = new QComboBox(this);
    menu_->setFixedWidth(menuWidth);
    if (row) {
        options_ = ConflictTexts::rowOptions(*row);
        for (const RowOption& option : options_) menu_->addItem(qs(ConflictTexts::optionTitle(option, row->kind)));
    }
    field_ = new QLineEdit(this);
    field_->setFixedWidth(renameFieldWidth);
    invalid_ = sheetLabel(paneui::paneUIString("Ungültiger Name"), TextStyle::caption, ThemeRole::marked, false, this);
    line->addWidget(menu_);
    line->addWidget(field_);
    line->addWidget(invalid_);
    line->addStretch(1);
    setFocusProxy(menu_);
    setAutoFillBackground(false);

    QObject::connect(menu_, &QComboBox::currentIndexChanged, this, [this](int index) { choose(index); });
    QObject::connect(field_, &QLineEdit::textEdited, this, [this](const QString& text) {
        model_.setRowChoice(conflict_, ConflictSheetModel::RowChoice::rename(text.toStdString()));
    });
    subscription_ = model_.observe([this](ConflictSheetModel::Change change) {
        if (change == ConflictSheetModel::Change::perRow || change == ConflictSheetModel::Change::perKind) refresh();
    });
    refresh();
}

void ConflictRowEditor::refresh() {
    const ConflictSheetModel::Row* row = nullptr;
    for (const auto& section : model_.sections()) {
        for (const auto& candidate : section.rows) {
            if (candidate.id == conflict_) row = &candidate;
        }
    }
    if (!row) return;
    const RowOption current = ConflictTexts::currentOption(model_, *row);
    auto found = std::ranges::find(options_, current);
    {
        const QSignalBlocker quiet(menu_);
        menu_->setCurrentIndex(found == options_.end() ? -1 : static_cast<int>(found - options_.begin()));
    }
    const bool renaming = current.kind == RowOption::Kind::rename;
    field_->setVisible(renaming);
    if (renaming) {
        const QString text = qs(ConflictTexts::renameText(model_, *row));
        if (field_->text() != text) field_->setText(text);
    }
    invalid_->setVisible(renaming && !ConflictSheetModel::isUsableRenameName(field_->text().toStdString()));
}

void ConflictRowEditor::choose(int index) {
    if (index < 0 || index >= static_cast<int>(options_.size())) return;
    const RowOption& option = options_[static_cast<std::size_t>(index)];
    switch (option.kind) {
    case RowOption::Kind::inherit: model_.setRowChoice(conflict_, ConflictSheetModel::RowChoice::inherit()); break;
    case RowOption::Kind::rename: {
        auto own = model_.perRow().find(conflict_);
        const bool alreadyRenamed = own != model_.perRow().end() && own->second.renameName();
        if (!alreadyRenamed) {
            std::string target;
            for (const auto& section : model_.sections()) {
                for (const auto& row : section.rows) {
                    if (row.id == conflict_) target = row.targetName;
                }
            }
            model_.setRowChoice(conflict_, ConflictSheetModel::RowChoice::rename(std::move(target)));
        }
        refresh();
        field_->setFocus(Qt::OtherFocusReason);
        break;
    }
    case RowOption::Kind::verdict: {
        const Qt::KeyboardModifiers held = modifiers_ ? modifiers_() : QGuiApplication::queryKeyboardModifiers();
        const bool wholeKind = (held & (Qt::ShiftModifier | Qt::ControlModifier)) != 0;
        model_.chooseRow(conflict_, *option.verdict, wholeKind);
        break;
    }
    }
    refresh();
}

// MARK: view

ConflictListView::ConflictListView(ConflictSheetModel& model, HelpOpener openHelp, QWidget* parent)
    : QListView(parent), openHelp_(std::move(openHelp)) {
    model_ = new ConflictListModel(model, this);
    delegate_ = new ConflictItemDelegate(*model_, *this);
    setModel(model_);
    setItemDelegate(delegate_);
    setUniformItemSizes(false);
    setResizeMode(QListView::Adjust);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::CurrentChanged | QAbstractItemView::SelectedClicked |
                    QAbstractItemView::EditKeyPressed);
    setMouseTracking(true);
}

void ConflictListView::setModifierReader(ModifierReader reader) { delegate_->setModifierReader(std::move(reader)); }

QRect ConflictListView::helpLinkRect(int index) const {
    return delegate_->layout(index, visualRect(model_->index(index))).link;
}

QRect ConflictListView::menuRect(int index) const { return delegate_->layout(index, visualRect(model_->index(index))).menu; }

QRect ConflictListView::retryBoxRect(int index) const {
    return delegate_->layout(index, visualRect(model_->index(index))).title;
}

QModelIndex ConflictListView::nextChoice(const QModelIndex& from, bool forward) const {
    const int count = model_->rowCount();
    int row = from.isValid() ? from.row() + (forward ? 1 : -1) : (forward ? 0 : count - 1);
    for (; row >= 0 && row < count; row += forward ? 1 : -1) {
        const QModelIndex index = model_->index(row);
        if (model_->flags(index) & Qt::ItemIsEditable) return index;
    }
    return {};
}

bool ConflictListView::focusChoice(Qt::FocusReason reason) {
    QModelIndex index = currentIndex();
    if (!index.isValid() || !(model_->flags(index) & Qt::ItemIsEditable)) {
        index = nextChoice(QModelIndex(), true);
        if (!index.isValid()) return false;
        setCurrentIndex(index);
    }
    scrollTo(index);
    QWidget* editor = indexWidget(index);
    if (!editor) {
        edit(index);
        editor = indexWidget(index);
    }
    if (!editor) return false;
    editor->setFocus(reason);
    return true;
}

void ConflictListView::focusInEvent(QFocusEvent* event) {
    QListView::focusInEvent(event);
    // A click chooses its item itself; the keyboard lands on a menu, not on the painted list.
    if (event->reason() != Qt::MouseFocusReason && !movingFocus_) focusChoice(event->reason());
}

bool ConflictListView::focusNextPrevChild(bool next) {
    if (movingFocus_) return true;
    QWidget* focus = QApplication::focusWidget();
    if (!focus || !viewport()->isAncestorOf(focus)) return QListView::focusNextPrevChild(next);
    const Qt::FocusReason reason = next ? Qt::TabFocusReason : Qt::BacktabFocusReason;
    // Inside a row: its menu, then its rename field while it shows.
    if (auto* row = dynamic_cast<ConflictRowEditor*>(indexWidget(currentIndex()))) {
        QLineEdit* field = row->renameField();
        if (next && focus == row->menu() && field->isVisible()) {
            field->setFocus(reason);
            return true;
        }
        if (!next && focus == field) {
            row->menu()->setFocus(reason);
            return true;
        }
    }
    const QModelIndex target = nextChoice(currentIndex(), next);
    if (!target.isValid()) return leaveList(next);
    // Closing the old editor hides the control that has the focus, which asks to move the focus on
    // once more: that request, and the view's own taking of the focus, belong to this move.
    const QScopedValueRollback moving(movingFocus_, true);
    setCurrentIndex(target);
    if (!focusChoice(reason)) return leaveList(next);
    // Backwards into a renamed row: its field comes before the next menu back.
    if (!next) {
        if (auto* row = dynamic_cast<ConflictRowEditor*>(indexWidget(target)); row && row->renameField()->isVisible())
            row->renameField()->setFocus(reason);
    }
    return true;
}

bool ConflictListView::leaveList(bool next) {
    QWidget* widget = this;
    for (int step = 0; step < 10000; ++step) {
        widget = next ? widget->nextInFocusChain() : widget->previousInFocusChain();
        if (!widget || widget == this) return false;
        if (isAncestorOf(widget) || widget->window() != window()) continue;
        if (!(widget->focusPolicy() & Qt::TabFocus) || !widget->isEnabled() || !widget->isVisibleTo(window())) continue;
        widget->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
        return true;
    }
    return false;
}

void ConflictListView::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Escape) {
        event->ignore();  // the sheet's default button, or its cancel
        return;
    }
    QListView::keyPressEvent(event);
}

void ConflictListView::mouseReleaseEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    const QModelIndex index = indexAt(at);
    if (index.isValid() && event->button() == Qt::LeftButton) {
        const Item& entry = model_->item(index.row());
        if (entry.type == Type::sectionHeader && helpLinkRect(index.row()).contains(at)) {
            if (openHelp_) openHelp_(HelpTopic::conflicts, ConflictSheetModel::helpAnchor(model_->section(entry).id));
            event->accept();
            return;
        }
        if (entry.type == Type::attention && retryBoxRect(index.row()).contains(at)) {
            ConflictSheetModel& sheet = model_->sheet();
            const auto& row = sheet.attention()[entry.row];
            sheet.setRetry(row.id, !row.retry);
            event->accept();
            return;
        }
    }
    QListView::mouseReleaseEvent(event);
    // A click opens the item's menu also when the item already was the current one.
    if (index.isValid() && (model_->flags(index) & Qt::ItemIsEditable) && index == currentIndex() &&
        state() != QAbstractItemView::EditingState) {
        edit(index);
    }
}

}  // namespace zorvik::appshell
