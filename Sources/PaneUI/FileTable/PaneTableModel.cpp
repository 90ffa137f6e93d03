#include "PaneUI/FileTable/PaneTableModel.h"

#include "PaneUI/FileTable/RowCellContent.h"

namespace zorvik::paneui {

namespace {

// Runs of neighbouring positions, as (first, last) pairs in ascending order.
std::vector<std::pair<int, int>> runs(const std::set<std::size_t>& positions) {
    std::vector<std::pair<int, int>> list;
    for (std::size_t p : positions) {
        const int i = static_cast<int>(p);
        if (!list.empty() && list.back().second + 1 == i) {
            list.back().second = i;
        } else {
            list.emplace_back(i, i);
        }
    }
    return list;
}

}  // namespace

PaneTableModel::PaneTableModel(const std::shared_ptr<const std::vector<commands::RowSnapshot>>& rows, QObject* parent)
    : QAbstractTableModel(parent),
      rows_(rows),
      columnCount_(static_cast<int>(PaneColumns::order().size())),
      nameColumn_(columnIndex(PaneColumn::name)) {}

int PaneTableModel::columnIndex(PaneColumn column) {
    const auto& order = PaneColumns::order();
    for (std::size_t i = 0; i < order.size(); ++i) {
        if (order[i] == column) return static_cast<int>(i);
    }
    return -1;
}

PaneColumn PaneTableModel::columnAt(int index) {
    const auto& order = PaneColumns::order();
    if (index < 0 || index >= static_cast<int>(order.size())) return PaneColumn::mark;
    return order[static_cast<std::size_t>(index)];
}

const commands::RowSnapshot* PaneTableModel::row(int index) const {
    if (index < 0 || index >= static_cast<int>(rows_->size())) return nullptr;
    if (announcedCount_ >= 0 && index >= announcedCount_) return nullptr;
    return &(*rows_)[static_cast<std::size_t>(index)];
}

QModelIndex PaneTableModel::index(int row, int column, const QModelIndex& parent) const {
    if (parent.isValid() || row < 0 || column < 0 || row >= shownCount() || column >= columnCount_) return {};
    return createIndex(row, column);
}

int PaneTableModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : shownCount(); }

int PaneTableModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : columnCount_; }

QVariant PaneTableModel::data(const QModelIndex& index, int role) const {
    const commands::RowSnapshot* r = row(index.row());
    if (!r) return {};
    if (role == Qt::DisplayRole || role == Qt::EditRole) return RowCells::content(*r, columnAt(index.column())).text;
    if (role == Qt::AccessibleTextRole) {
        CellContent cell = RowCells::content(*r, columnAt(index.column()));
        return cell.accessibleText.isEmpty() ? cell.text : cell.accessibleText;
    }
    return {};
}

QVariant PaneTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal) return {};
    if (role == Qt::DisplayRole) return PaneColumns::title(columnAt(section));
    return {};
}

Qt::ItemFlags PaneTableModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
    if (index.column() == nameColumn_) flags |= Qt::ItemIsEditable;
    return flags;
}

void PaneTableModel::applyBatch(std::size_t oldCount, const std::set<std::size_t>& removals,
                                const std::set<std::size_t>& insertions) {
    announcedCount_ = static_cast<int>(oldCount);
    auto removed = runs(removals);
    // From the back, so the positions before each run stay valid.
    for (auto it = removed.rbegin(); it != removed.rend(); ++it) {
        beginRemoveRows({}, it->first, it->second);
        announcedCount_ -= it->second - it->first + 1;
        endRemoveRows();
    }
    for (const auto& [first, last] : runs(insertions)) {
        beginInsertRows({}, first, last);
        announcedCount_ += last - first + 1;
        endInsertRows();
    }
    announcedCount_ = -1;
}

void PaneTableModel::rowsChanged(const std::vector<int>& rows, int firstColumn, int lastColumn) {
    if (lastColumn < 0) lastColumn = columnCount() - 1;
    for (int r : rows) {
        if (r < 0 || r >= rowCount()) continue;
        Q_EMIT dataChanged(index(r, firstColumn), index(r, lastColumn));
    }
}

}  // namespace zorvik::paneui
