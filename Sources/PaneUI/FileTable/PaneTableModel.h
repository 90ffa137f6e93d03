#pragma once
// The file table's model: answers only from the rows the controller rendered last, never from the
// live pane store. Column i is PaneColumns::order()[i]; columns are shown or hidden by the header.

#include "Commands/Pane/Rows/RowSnapshot.h"
#include "PaneUI/FileTable/PaneColumn.h"

#include <QAbstractTableModel>

#include <set>
#include <vector>

namespace zorvik::paneui {

class PaneTableModel : public QAbstractTableModel {
public:
    explicit PaneTableModel(const std::shared_ptr<const std::vector<commands::RowSnapshot>>& rows, QObject* parent = nullptr);

    static int columnIndex(PaneColumn column);
    static PaneColumn columnAt(int index);
    const commands::RowSnapshot* row(int index) const;

    // Without the base class's two virtual count calls: the tree view asks for every row's index
    // when it lays out the rows.
    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // Announce changes the controller made to the rows: around a full replacement, around removals
    // (old positions) and insertions (new positions), and for rows redrawn in place.
    void beginFullReload() { beginResetModel(); }
    void endFullReload() { endResetModel(); }
    // The rows already hold the new list; the views are told of the removals (old positions),
    // then of the insertions (new positions), in runs of neighbouring rows.
    void applyBatch(std::size_t oldCount, const std::set<std::size_t>& removals, const std::set<std::size_t>& insertions);
    void rowsChanged(const std::vector<int>& rows, int firstColumn = 0, int lastColumn = -1);

private:
    int shownCount() const { return announcedCount_ >= 0 ? announcedCount_ : static_cast<int>(rows_->size()); }

    const std::shared_ptr<const std::vector<commands::RowSnapshot>>& rows_;  // the controller's, never null
    // While the rows are being swapped, the count the views were last told.
    int announcedCount_ = -1;
    const int columnCount_;
    const int nameColumn_;
};

}  // namespace zorvik::paneui
