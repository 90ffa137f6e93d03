#pragma once
// How a tab looked when it was left, and where a run of preview steps began.

#include "Commands/FSLocation.h"
#include "Commands/Pane/MarkedEntry.h"

#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

namespace zorvik::commands {

struct PaneDeparture {
    std::optional<CursorRow> cursor;
    std::unordered_set<MarkedEntry> marked;
    std::optional<std::string> filter;  // the raw filter text; absent when the filter was empty
    std::optional<filekitcore::FileID> topRow;

    bool operator==(const PaneDeparture&) const = default;
};

struct PreviewDepartureMemo {
    filekitcore::FSPath from;   // where the run of preview steps began
    filekitcore::FSPath shown;  // what the tab shows after the last preview step
    PaneDeparture state;        // the tab in `from` when the run began
    // The complete entries of `from`, when it was a local folder whose listing was complete.
    std::optional<std::vector<filekitcore::FileItem>> originItems;

    bool operator==(const PreviewDepartureMemo&) const = default;
};

}  // namespace zorvik::commands

template <>
struct std::hash<zorvik::commands::PaneDeparture> {
    std::size_t operator()(const zorvik::commands::PaneDeparture& d) const noexcept;
};
