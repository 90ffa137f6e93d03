#pragma once
// The rows of one side's compare list as the table reads them: a flat model over the compare
// store's shown rows. It holds no rows: the row count is what the list last told it (the rendered
// count), and each cell is read from the store when the table asks for it. Rows past the rendered
// count or the store's own count answer nothing.

#include "Commands/PaneSide.h"
#include "Commands/Pane/Rows/RowFormatter.h"

#include <QAbstractTableModel>

#include <cstdint>
#include <memory>

namespace zorvik::commands {
class CompareStore;
}

namespace zorvik::paneui {

class CompareListModel final : public QAbstractTableModel {
public:
    enum Column : int { direction = 0, state, path, size, modified, columnCount_ };
    // The cell's accessibility identifier (the direction column: "zorv.compare.direction.<row>").
    static constexpr int identifierRole = Qt::UserRole + 1;
    // The note beside the path in the right list (sync mark, skip reason or content hint).
    static constexpr int noteRole = Qt::UserRole + 2;
    // The ThemeRole of the label's colour, as an integer.
    static constexpr int colorRole = Qt::UserRole + 3;
    // Which font the cell uses: 0 body, 1 monospaced digits, 2 bold.
    static constexpr int fontRole = Qt::UserRole + 4;
    // The dimmed positions of control characters in the label (a QList<int>).
    static constexpr int symbolsRole = Qt::UserRole + 5;

    explicit CompareListModel(commands::PaneSide side, QObject* parent = nullptr);

    void setStore(std::weak_ptr<commands::CompareStore> store) { store_ = std::move(store); }
    void setFormatter(const commands::RowFormatter& formatter) { formatter_ = formatter; }
    // Tells the table the new row count; every shown cell is read anew.
    void reset(std::int64_t renderedCount);
    std::int64_t renderedCount() const { return renderedCount_; }
    // How many times a cell read a row from the store, for tests of what a reload costs.
    std::int64_t rowReads() const { return rowReads_; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    commands::PaneSide side_;
    std::weak_ptr<commands::CompareStore> store_;
    commands::RowFormatter formatter_ = commands::RowFormatter::system();
    std::int64_t renderedCount_ = 0;
    mutable std::int64_t rowReads_ = 0;
};

}  // namespace zorvik::paneui
