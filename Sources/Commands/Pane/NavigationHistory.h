#pragma once
// The back and forward history of a tab.

#include "Commands/FSLocation.h"

#include <optional>
#include <vector>

namespace zorvik::commands {

// One place in the history; also the place a result list returns to.
struct HistoryEntry {
    FSLocation location;
    std::optional<CursorRow> cursor;
    // For a location inside an opened archive, the archive file itself, so that the archive can
    // be opened again on return.
    std::optional<filekitcore::FSPath> archiveFile;

    bool operator==(const HistoryEntry&) const = default;
};

struct NavigationHistory {
    std::vector<HistoryEntry> back;     // oldest first; the last is the next place back
    std::vector<HistoryEntry> forward;  // the last is the next place forward

    // Appends the place left and empties the forward list.
    void push(HistoryEntry entry);
    // One step back: the entry to go to, with `current` moved onto the forward list.
    std::optional<HistoryEntry> goBack(HistoryEntry current);
    // One step forward: the entry to go to, with `current` moved onto the back list.
    std::optional<HistoryEntry> goForward(HistoryEntry current);

    bool canGoBack() const { return !back.empty(); }
    bool canGoForward() const { return !forward.empty(); }

    bool operator==(const NavigationHistory&) const = default;
};

}  // namespace zorvik::commands

template <>
struct std::hash<zorvik::commands::HistoryEntry> {
    std::size_t operator()(const zorvik::commands::HistoryEntry& e) const noexcept;
};
template <>
struct std::hash<zorvik::commands::NavigationHistory> {
    std::size_t operator()(const zorvik::commands::NavigationHistory& h) const noexcept;
};
