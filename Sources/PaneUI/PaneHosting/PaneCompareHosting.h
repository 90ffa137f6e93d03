#pragma once
// What a pane needs of a running folder comparison and of one side's compare list. The comparison
// and its views come with their own subsystem; the window hands the pane a way to reach the
// running comparison and a factory for the list, and the pane hosts what they give.

#include "Commands/Compare/SyncPreview.h"
#include "FileKitCore/Paths/FSPath.h"
#include "PaneUI/Keys/KeyChordQueue.h"

#include <cstdint>
#include <functional>
#include <optional>

class QWidget;

namespace zorvik::paneui {

// The running comparison as a pane's keys and path bar see it. Main thread only.
class PaneComparison {
public:
    struct Row {
        bool isFolder = false;
        // Classified as different or as probably the same.
        bool differs = false;
        // Present on both sides, and a plain file on each.
        bool plainFilesOnBothSides = false;
    };
    enum class Outcome : std::uint8_t { incomplete, failed, complete };

    virtual ~PaneComparison() = default;
    // Whether a row's detail (text diff or previews) is open.
    virtual bool isDetailOpen() const = 0;
    // Closes the open detail without choosing a side.
    virtual void resolveDetail() = 0;
    virtual bool hasMarks() const = 0;
    virtual void clearMarks() = 0;
    virtual void toggleMark(const commands::CompareRowID& row) = 0;
    virtual std::optional<commands::CompareRowID> cursorID() const = 0;
    virtual void setCursorID(std::optional<commands::CompareRowID> row) = 0;
    virtual std::optional<Row> row(const commands::CompareRowID& id) const = 0;
    // Opens the detail of the cursor row.
    virtual void openDetail() = 0;
    // The rows on show, in display order.
    virtual std::int64_t displayCount() const = 0;
    virtual std::optional<std::int64_t> displayIndex(const commands::CompareRowID& id) const = 0;
    virtual commands::CompareRowID displayRow(std::int64_t index) const = 0;
    virtual filekitcore::FSPath leftRoot() const = 0;
    virtual filekitcore::FSPath rightRoot() const = 0;
    // None while the comparison runs.
    virtual std::optional<Outcome> outcome() const = 0;
    // Ends the comparison.
    virtual void end() = 0;
};

// One side's compare list. Main thread only.
class PaneCompareList {
public:
    virtual ~PaneCompareList() = default;
    // The list's view; the pane puts it into its content area, which owns it from then on.
    virtual QWidget* view() = 0;
    // Whether the list is bound to a running comparison.
    virtual bool isBound() const = 0;
    virtual bool hasOpenSearch() const = 0;
    // Closes the search on both sides.
    virtual void closeSearchEverywhere() = 0;
    virtual void toggleSearch() = 0;
    // Rows per visible page.
    virtual std::int64_t pageRows() const = 0;
    // A change redraws the visible rows.
    virtual void setPaneActive(bool active) = 0;

    // Set by the pane: the list table's key chords, whether a chord is bound, and its focus.
    KeyChordHandler onKeyChord;
    std::function<bool(const commands::KeyChord&)> isChordBound;
    std::function<void()> onBecomeFirstResponder;
};

}  // namespace zorvik::paneui
