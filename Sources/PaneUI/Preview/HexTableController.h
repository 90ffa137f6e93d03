#pragma once
// The hex body's table and its rows: offset, bytes and characters of 16 bytes per row from a
// HexPager, or of 8 or 4 where the table is too narrow to show 16 without scrolling sideways. The
// columns are as wide as the widest text they can hold in the table's font, with the cell padding,
// and never narrower than their standard widths (72, 330, 140 for 16 bytes) where those fit. Cells
// are answered from the pages the pager holds; a page it does not hold is read on
// a worker (one read at a time, the page wanted last read next), and until it arrives its rows show
// their offset only, as rows of a failed read do. A failed page is read again on the next request
// for one of its rows. The main thread never waits for the file. Main thread.

#include "Preview/HexPager.h"

#include <QPointer>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

class QAbstractTableModel;

namespace zorvik::paneui {

class PreviewHexTableView;

class HexTableController {
public:
    static constexpr int offsetColumnWidth = 72;
    static constexpr int bytesColumnWidth = 330;
    static constexpr int asciiColumnWidth = 140;
    static constexpr int columnSpacing = 6;
    static constexpr int rowHeight = 22;

    explicit HexTableController(std::shared_ptr<const preview::HexPager> pager);
    ~HexTableController();
    HexTableController(const HexTableController&) = delete;
    HexTableController& operator=(const HexTableController&) = delete;

    // Made with the controller and destroyed with it; the preview view places it.
    PreviewHexTableView* tableView() const;
    QAbstractTableModel& model() const;
    const preview::HexPager& pager() const { return *pager_; }

    // Bytes per row now: 16, 8 or 4.
    int bytesPerRow() const { return bytesPerRow_; }
    // The most bytes per row (16, 8, 4) whose offset, bytes and characters fit `width` side by
    // side; 4 when none does.
    int bytesPerRowFor(int width) const;
    // The widths of the columns in the table's font, spacing included; bytes and characters for
    // `bytes` per row.
    int offsetColumnWidthNow() const;
    int bytesColumnWidthFor(int bytes) const;
    int asciiColumnWidthFor(int bytes) const;
    // Fits the rows to the table's visible width, keeping the top and the current byte in view.
    void fitToWidth(int width);

    std::int64_t numberOfRows() const { return (pager_->byteCount() + bytesPerRow_ - 1) / bytesPerRow_; }
    // The row as shown: from a held page, else its offset alone (and its page is asked for).
    preview::HexRow row(std::int64_t row);
    // The text of a cell: column 0 offset, 1 bytes, 2 characters.
    QString cellText(std::int64_t row, int column);

    // The page being read now, if any.
    std::optional<std::int64_t> pageInFlight() const;
    std::int64_t pageRequestsForTesting() const;

    struct State;

private:
    void requestPage(std::int64_t index);
    void applyColumnWidths();
    // The width of `characters` characters of the table's fixed font, rounded up.
    int textWidth(int characters) const;

    std::shared_ptr<const preview::HexPager> pager_;
    std::shared_ptr<State> state_;
    QPointer<PreviewHexTableView> table_;
    int bytesPerRow_ = static_cast<int>(preview::HexPager::bytesPerRow);
};

}  // namespace zorvik::paneui
