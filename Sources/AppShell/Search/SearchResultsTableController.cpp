#include "AppShell/Search/SearchResultsTableController.h"

#include "AppShell/Search/SearchStatusText.h"
#include "AppShell/Theme/TooltipSwitch.h"
#include "Commands/Localization.h"
#include "Commands/Search/SearchWindowStore.h"
#include "Commands/ShownName.h"
#include "PaneUI/Themes/ThemeFonts.h"

#include <QAbstractTableModel>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QPointer>
#include <QTableView>
#include <QTimer>

namespace zorvik::appshell {

using commands::SearchWindowStore;

class SearchResultsModel final : public QAbstractTableModel {
public:
    explicit SearchResultsModel(SearchResultsTableController& owner) : QAbstractTableModel(&owner), owner_(owner) {}

    int rowCount(const QModelIndex& parent) const override {
        return parent.isValid() ? 0 : static_cast<int>(owner_.rows().size());
    }
    int columnCount(const QModelIndex& parent) const override {
        return parent.isValid() ? 0 : SearchResultRows::columnCount;
    }
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid()) return {};
        const auto column = static_cast<SearchResultRows::Column>(index.column());
        switch (role) {
        case Qt::DisplayRole: return owner_.text(index.row(), column);
        case Qt::ToolTipRole: return zorvikHelpText(owner_.toolTip(index.row()));
        case Qt::FontRole:
            return column == SearchResultRows::Column::size || column == SearchResultRows::Column::date
                       ? paneui::ZorvikTheme::digitFont()
                       : paneui::ZorvikTheme::bodyFont();
        case Qt::TextAlignmentRole:
            return QVariant::fromValue(Qt::AlignVCenter |
                                       (column == SearchResultRows::Column::size ? Qt::AlignRight : Qt::AlignLeft));
        default: return {};
        }
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
        static const char* const titles[] = {"Name", "Pfad", "Größe", "Datum"};
        if (section < 0 || section >= SearchResultRows::columnCount) return {};
        return QString::fromStdString(commands::localized(commands::LocalizationValue(titles[section])));
    }
    void reload() {
        beginResetModel();
        endResetModel();
    }

private:
    SearchResultsTableController& owner_;
};

SearchResultsTableController::SearchResultsTableController(std::shared_ptr<SearchWindowStore> store,
                                                           commands::RowFormatter formatter, QObject* parent)
    : QObject(parent), store_(std::move(store)), formatter_(std::move(formatter)) {
    model_ = new SearchResultsModel(*this);
    table_ = new QTableView;
    table_->setModel(model_);
    connect(table_, &QObject::destroyed, this, [this] { table_ = nullptr; });
    table_->setAlternatingRowColors(true);
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setShowGrid(false);
    table_->setWordWrap(false);
    table_->setTextElideMode(Qt::ElideMiddle);
    table_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    table_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    table_->verticalHeader()->hide();
    table_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table_->verticalHeader()->setDefaultSectionSize(paneui::ZorvikTheme::listRowHeight());
    QHeaderView* header = table_->horizontalHeader();
    header->setMinimumSectionSize(60);
    header->setSectionsClickable(true);
    header->setHighlightSections(false);
    header->setSortIndicatorShown(false);
    header->setStretchLastSection(true);
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    const int widths[] = {200, 220, 90, 130};
    for (int column = 0; column < SearchResultRows::columnCount; ++column) header->resizeSection(column, widths[column]);
    connect(header, &QHeaderView::sectionClicked, this, &SearchResultsTableController::headerClicked);
    connect(table_, &QTableView::doubleClicked, this, [this](const QModelIndex& index) {
        if (index.isValid()) activateRow(index.row());
    });
    watch_ = store_->observe([this](SearchWindowStore::Change change) {
        if (change == SearchWindowStore::Change::hits) scheduleUpdate();
    });
    update();
}

SearchResultsTableController::~SearchResultsTableController() {
    watch_.cancel();
    if (table_ && !table_->parent()) delete table_;
}

void SearchResultsTableController::scheduleUpdate() {
    if (updatePending_) return;
    updatePending_ = true;
    QTimer::singleShot(0, this, [this] {
        if (updatePending_) update();
    });
}

std::optional<int> SearchResultsTableController::selectedRow() const {
    const QModelIndexList selected = table_->selectionModel()->selectedRows();
    if (selected.isEmpty()) return std::nullopt;
    const int row = selected.front().row();
    if (row < 0 || static_cast<std::size_t>(row) >= rows_.size()) return std::nullopt;
    return row;
}

void SearchResultsTableController::update() {
    updatePending_ = false;
    if (!table_) return;
    std::optional<filekitcore::FSPath> selected;
    if (const auto row = selectedRow()) selected = rows_.hit(static_cast<std::size_t>(*row)).path;
    rows_.update(store_->hits(), store_->runGeneration());
    model_->reload();
    restoreSelection(selected);
}

void SearchResultsTableController::sort(Column column, bool ascending) {
    if (!table_) return;
    std::optional<filekitcore::FSPath> selected;
    if (const auto row = selectedRow()) selected = rows_.hit(static_cast<std::size_t>(*row)).path;
    rows_.sort(column, ascending, store_->hits());
    QHeaderView* header = table_->horizontalHeader();
    header->setSortIndicatorShown(true);
    header->setSortIndicator(static_cast<int>(column), ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
    model_->reload();
    restoreSelection(selected);
}

void SearchResultsTableController::headerClicked(int section) {
    if (section < 0 || section >= SearchResultRows::columnCount) return;
    const auto column = static_cast<Column>(section);
    // The first click on a header sorts ascending, another click on it flips the direction.
    const bool ascending = rows_.sortColumn() == column ? !rows_.sortAscending() : true;
    sort(column, ascending);
}

void SearchResultsTableController::restoreSelection(const std::optional<filekitcore::FSPath>& path) {
    if (!path || rows_.size() == 0) return;
    // Names are bytes: the very spelling is looked for, not a canonically equal one.
    const auto key = path->spellingKey();
    for (std::size_t row = 0; row < rows_.size(); ++row) {
        if (rows_.hit(row).path.spellingKey() == key) {
            table_->selectionModel()->select(model_->index(static_cast<int>(row), 0),
                                             QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
            table_->selectionModel()->setCurrentIndex(model_->index(static_cast<int>(row), 0),
                                                      QItemSelectionModel::NoUpdate);
            return;
        }
    }
}

void SearchResultsTableController::activateRow(int row) {
    if (row < 0 || static_cast<std::size_t>(row) >= rows_.size()) return;
    store_->reveal(rows_.hit(static_cast<std::size_t>(row)));
}

QString SearchResultsTableController::text(int row, Column column) const {
    if (row < 0 || static_cast<std::size_t>(row) >= rows_.size()) return {};
    const search::SearchHit& hit = rows_.hit(static_cast<std::size_t>(row));
    switch (column) {
    case Column::name: return QString::fromStdString(commands::shownName(hit.item.name));
    case Column::path: return QString::fromStdString(commands::shownName(SearchResultRows::relativePathText(hit)));
    case Column::size: return QString::fromStdString(formatter_.size(hit.item, std::nullopt));
    case Column::date: return QString::fromStdString(formatter_.date(hit.item));
    }
    return {};
}

QString SearchResultsTableController::toolTip(int row) const {
    if (row < 0 || static_cast<std::size_t>(row) >= rows_.size()) return {};
    return QString::fromStdString(
        commands::shownName(SearchStatusText::pathText(rows_.hit(static_cast<std::size_t>(row)).path)));
}

}  // namespace zorvik::appshell
