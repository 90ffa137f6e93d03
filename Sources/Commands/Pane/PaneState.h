#pragma once
// The state of one tab, a tab, and the row of tabs of a pane.

#include "Commands/ConnectionAttempt.h"
#include "Commands/FSLocation.h"
#include "Commands/Pane/EntryTwins.h"
#include "Commands/Pane/FilterSpec.h"
#include "Commands/Pane/MarkedEntry.h"
#include "Commands/Pane/NavigationHistory.h"
#include "Commands/Pane/SearchResultsSnapshot.h"
#include "Commands/Pane/SharedEntries.h"
#include "Commands/Pane/SortSpec.h"

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace zorvik::commands {

enum class ViewMode : std::uint8_t { full };

struct PaneState {
    // The cursor row at the moment a listing found that marks it was to restore were gone.
    struct MarksNotRestored {
        std::optional<CursorRow> cursor;
        bool operator==(const MarksNotRestored&) const = default;
    };

    FSLocation location;
    SharedEntries entries;  // every entry as listed, in the order of `sort`
    std::optional<CursorRow> cursor;
    std::unordered_set<filekitcore::FileID> marked;
    SortSpec sort = SortSpec::byName();
    FilterSpec filter;
    ViewMode viewMode = ViewMode::full;
    NavigationHistory history;
    ListingState listing;
    std::unordered_map<filekitcore::FileID, std::int64_t> folderSizes;
    std::optional<filekitcore::FileID> topRowWish;
    bool showsHiddenEntries = false;
    std::optional<SearchResultsSnapshot> results;
    std::optional<SearchResultsSnapshot> archivedResults;
    std::optional<filekitcore::FSPath> resolvedLocation;
    std::unordered_map<filekitcore::FileID, MarkedEntry> returnMarks;
    std::optional<MarksNotRestored> marksNotRestoredAt;
    std::optional<std::uint64_t> listingEventID;
    std::optional<bool> hiddenBeforeResults;
    // The ids that more than one entry of the listing share (hard-link twins).
    std::unordered_set<filekitcore::FileID> twinIDs;

    PaneState() = default;
    explicit PaneState(FSLocation l) : location(std::move(l)) {}

    // Whether the hidden rule hides this entry in this state.
    bool hides(const filekitcore::FileItem& item) const { return !showsHiddenEntries && item.isHidden(); }
    // True when neither the hidden rule nor the filter can remove anything.
    bool showsAllEntries() const { return showsHiddenEntries && filter.namePattern.isEmpty(); }
    bool isVisible(const filekitcore::FileItem& item) const;
    // The key that cursor, marks and rows use for an entry: its id, or for a twin in a folder its
    // id joined with its name. Entries of a result list carry their hit's key as their id.
    EntryKey key(const filekitcore::FileItem& item) const {
        if (twinIDs.empty() || results || !twinIDs.contains(item.id)) return item.id;
        return twinIdentity(item.id, item.name);
    }
    // The identity an entry was listed with, as the disk reports it (for a result list the hit's).
    filekitcore::FileID listedID(const filekitcore::FileItem& item) const;

    // The entries on show, in the order of `entries`.
    std::vector<filekitcore::FileItem> visibleEntries() const;
    // The number of entries the hidden rule alone leaves on show.
    std::size_t entriesAfterHiddenRuleCount() const;
    // The entry under the cursor (searched among all entries).
    std::optional<filekitcore::FileItem> cursorItem() const;
    // What a command acts on: the marked visible entries, else the entry under the cursor;
    // internal names never.
    std::vector<filekitcore::FileItem> effectiveSelection() const;
    // Whether that selection holds an entry, without copying it.
    bool hasEffectiveSelection() const;
    bool hasParentRow() const;
    bool isVirtual() const { return location.isVirtual(); }

    // The full path of an entry: its hit's path in a result list, else the location plus its name.
    filekitcore::FSPath path(const filekitcore::FileItem& item) const;
    // The path of a result-list entry relative to the list's root, joined by "/".
    std::optional<std::string> relativePath(const filekitcore::FileItem& item) const;
    // `marked` and `returnMarks` from marks handed in; for a repeated id the first one wins.
    template <class Marks>
    void setReturnMarks(const Marks& marks) {
        marked.clear();
        returnMarks.clear();
        for (const MarkedEntry& m : marks) {
            marked.insert(m.id);
            returnMarks.try_emplace(m.id, m);
        }
    }

    bool operator==(const PaneState&) const = default;
};

struct TabState {
    filekitcore::Uuid id = filekitcore::Uuid::random();
    PaneState pane;
    bool isLocked = false;
    bool userWriteProtected = false;
    bool isReadOnlyShare = false;
    std::optional<ConnectionAttempt> connectionAttempt;
    bool hasPendingInvalidation = false;

    // The user flag, or a folder inside an archive.
    bool isWriteProtected() const;
    bool showsWriteProtection() const { return isWriteProtected() || isReadOnlyShare; }

    bool operator==(const TabState&) const = default;
};

struct PaneStack {
    std::vector<TabState> tabs;  // never empty
    std::size_t activeTab = 0;

    // One tab with a new id and every flag off.
    explicit PaneStack(PaneState initial);

    TabState& active() { return tabs[activeTab]; }
    const TabState& active() const { return tabs[activeTab]; }

    bool operator==(const PaneStack&) const = default;
};

}  // namespace zorvik::commands

template <>
struct std::hash<zorvik::commands::PaneState> {
    std::size_t operator()(const zorvik::commands::PaneState& s) const noexcept;
};
template <>
struct std::hash<zorvik::commands::TabState> {
    std::size_t operator()(const zorvik::commands::TabState& t) const noexcept;
};
template <>
struct std::hash<zorvik::commands::PaneStack> {
    std::size_t operator()(const zorvik::commands::PaneStack& s) const noexcept;
};
