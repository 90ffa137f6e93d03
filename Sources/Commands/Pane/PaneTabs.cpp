// The row of tabs: choosing, opening, closing and moving tabs, and parking and waking the tab
// on show.

#include "Commands/ArchiveBook.h"
#include "Commands/Pane/PaneLocationHooks.h"
#include "Commands/Pane/PaneStore.h"
#include "Commands/Pane/PaneStoreTask.h"

namespace zorvik::commands {

using namespace filekitcore;

void PaneStore::leaveActiveTab() {
    dropListingWork();
    restoreInFlight_.reset();
    handBackMarksInFlight();
    marksInFlight_.clear();
    marksInFlightExpected_.clear();
    marksGuardedThroughListing_.reset();
    cursorWishAfterSwap_.reset();
    stagedRefresh_.reset();
    refreshAgainAfterSwap_ = false;

    const TabState& tab = stack_.active();
    const ListingState listing = tab.pane.listing;
    const bool settled = listing.isComplete() || listing.isFailed();
    const bool pending = debounceTask_ != nullptr || tab.hasPendingInvalidation ||
                         (settled && watcherStatus_ == WatcherStatus::polling) || listing.isFailed();
    if (settled && !pending && watchTask_) {
        backgroundWatches_[tab.id] = std::exchange(watchTask_, nullptr);
    }
    stopActiveWatch();
    setHasPendingInvalidation(pending);
    ++listingGeneration_;
    if (pane().listing.isLoading()) mutateStack([](PaneStack& s) { s.active().pane.listing = ListingState::idle(); });
}

void PaneStore::resumeActiveTab() {
    const TabState& tab = stack_.active();
    if (tab.pane.location.path.isArchive() && !tab.pane.location.isVirtual() && hooks_) hooks_->leaveArchiveIfFileIsGone(*this);
    const Uuid id = stack_.active().id;
    bool needsRefresh = staleTabs_.erase(id) > 0 || stack_.active().hasPendingInvalidation;
    auto parked = backgroundWatches_.find(id);
    if (parked != backgroundWatches_.end()) {
        if (watchTask_) watchTask_->cancel();
        watchTask_ = parked->second;
        backgroundWatches_.erase(parked);
        setHasPendingInvalidation(false);
    } else {
        startWatching(!needsRefresh);
    }
    const PaneState& state = pane();
    if (state.listing.isIdle()) {
        startListing(state.cursor ? CursorRestore::row(*state.cursor) : CursorRestore::fresh(), false);
    } else if (needsRefresh) {
        refreshOrDefer();
    } else {
        settle();
    }
}

void PaneStore::appendAndActivate(TabState tab) {
    mutateStack([&](PaneStack& s) {
        s.tabs.push_back(std::move(tab));
        s.activeTab = s.tabs.size() - 1;
    });
    didChangeLocation(LocationChangeCause::tab);
    resumeActiveTab();
}

PaneState PaneStore::newTabState(const FSLocation& location) const {
    PaneState state(location);
    const PaneState& active = pane();
    state.sort = active.sort;
    if (state.sort.key == SortKey::path) state.sort.key = SortKey::name;
    state.showsHiddenEntries = active.hiddenBeforeResults.value_or(active.showsHiddenEntries);
    return state;
}

void PaneStore::selectTab(std::size_t position) {
    if (position >= stack_.tabs.size() || position == stack_.activeTab) return;
    leaveActiveTab();
    mutateStack([&](PaneStack& s) { s.activeTab = position; });
    didChangeLocation(LocationChangeCause::tab);
    resumeActiveTab();
}

void PaneStore::nextTab() {
    if (stack_.tabs.size() < 2) return;
    selectTab((stack_.activeTab + 1) % stack_.tabs.size());
}

std::optional<PaneState> PaneStore::reusableListing(const TabState& tab) const {
    const PaneState& state = tab.pane;
    if (state.location.isVirtual() || state.results) return std::nullopt;
    if (!state.listing.isComplete()) return std::nullopt;
    if (!watchTask_ || watcherStatus_ != WatcherStatus::events) return std::nullopt;
    if (tab.hasPendingInvalidation) return std::nullopt;
    if (debounceTask_ || suppressionDepth_ > 0 || stagedRefresh_ || !marksInFlight_.empty()) return std::nullopt;
    return state;
}

void PaneStore::openTab(const std::optional<FSPath>& path) {
    std::optional<PaneState> reuse;
    if (!path || *path == pane().location.path) reuse = reusableListing(stack_.active());
    const SortKey activeKey = pane().sort.key;
    leaveActiveTab();
    FSLocation location(path.value_or(pane().location.path));
    TabState tab;
    tab.pane = newTabState(location);
    if (reuse) {
        PaneState& state = tab.pane;
        if (activeKey == SortKey::path) {
            state.entries = sorted(reuse->entries.take(), state);
        } else {
            state.entries = std::move(reuse->entries);
        }
        state.listing = reuse->listing;
        state.resolvedLocation = reuse->resolvedLocation;
        state.listingEventID = reuse->listingEventID;
        applyDefaultCursor(state);
        enforceVisibilityInvariants(state);
    }
    appendAndActivate(std::move(tab));
}

filekitcore::Uuid PaneStore::openComparisonTab(const FSPath& root, CompareSide side) {
    leaveActiveTab();
    TabState tab;
    tab.pane = newTabState(FSLocation(root, std::nullopt, side));
    Uuid id = tab.id;
    appendAndActivate(std::move(tab));
    return id;
}

void PaneStore::openResultsTab(SearchResultsSnapshot snapshot, bool writeProtected) {
    if (!snapshot.returnTo.archiveFile) snapshot.returnTo.archiveFile = archiveOrigin(snapshot.returnTo.location.path);
    leaveActiveTab();
    TabState tab;
    tab.pane = newTabState(FSLocation(snapshot.root));
    install(std::move(snapshot), tab.pane);
    tab.userWriteProtected = writeProtected;
    appendAndActivate(std::move(tab));
}

TabCloseOutcome PaneStore::closeActiveTab() {
    if (stack_.tabs.size() < 2) return TabCloseOutcome::nothingToClose;
    if (stack_.active().isLocked) return TabCloseOutcome::refusedLocked;
    dropListingWork();
    restoreInFlight_.reset();
    marksInFlight_.clear();
    marksInFlightExpected_.clear();
    marksGuardedThroughListing_.reset();
    cursorWishAfterSwap_.reset();
    stagedRefresh_.reset();
    refreshAgainAfterSwap_ = false;
    stopActiveWatch();
    ++listingGeneration_;
    const Uuid closed = stack_.active().id;
    const std::size_t p = stack_.activeTab;
    mutateStack([&](PaneStack& s) {
        s.tabs.erase(s.tabs.begin() + static_cast<std::ptrdiff_t>(p));
        s.activeTab = std::min(p, s.tabs.size() - 1);
    });
    didChangeLocation(LocationChangeCause::tab);
    resumeActiveTab();
    notifyTabClosed(closed);
    return TabCloseOutcome::closed;
}

TabCloseOutcome PaneStore::closeTab(std::int64_t position) {
    if (stack_.tabs.size() < 2 || position < 0 || position >= static_cast<std::int64_t>(stack_.tabs.size()))
        return TabCloseOutcome::nothingToClose;
    const auto p = static_cast<std::size_t>(position);
    if (stack_.tabs[p].isLocked) return TabCloseOutcome::refusedLocked;
    if (p == stack_.activeTab) return closeActiveTab();
    const Uuid closed = stack_.tabs[p].id;
    mutateStack([&](PaneStack& s) {
        s.tabs.erase(s.tabs.begin() + static_cast<std::ptrdiff_t>(p));
        if (p < s.activeTab) --s.activeTab;
    });
    dropBackgroundWatch(closed);
    staleTabs_.erase(closed);
    if (config_.archives) config_.archives->sweep();
    notifyTabClosed(closed);
    return TabCloseOutcome::closed;
}

bool PaneStore::relocateTab(const Uuid& id, const FSPath& path, const std::optional<PaneDeparture>& returningTo) {
    auto index = tabIndex(id);
    if (!index) return false;
    if (*index == stack_.activeTab) {
        if (returningTo) {
            navigate(path, *returningTo);
        } else {
            navigate(path);
        }
        return true;
    }
    PaneState state = stack_.tabs[*index].pane;
    state.history.push(historyEntry(state));
    relocate(state, FSLocation(path));
    state.entries.clear();
    state.cursor.reset();
    state.listing = ListingState::idle();
    if (returningTo) {
        state.cursor = returningTo->cursor;
        state.setReturnMarks(returningTo->marked);
        if (returningTo->filter) state.filter = FilterSpec(*returningTo->filter);
        state.topRowWish = returningTo->topRow;
    }
    mutateStack([&](PaneStack& s) {
        s.tabs[*index].pane = std::move(state);
        s.tabs[*index].hasPendingInvalidation = false;
    });
    dropBackgroundWatch(id);
    staleTabs_.erase(id);
    stopDepartedFolderSizes();
    return true;
}

void PaneStore::toggleActiveTabLock() { toggleTabLock(stack_.active().id); }

void PaneStore::toggleTabLock(const Uuid& id) {
    auto index = tabIndex(id);
    if (!index) return;
    mutateStack([&](PaneStack& s) { s.tabs[*index].isLocked = !s.tabs[*index].isLocked; });
}

void PaneStore::toggleWriteProtection(const Uuid& id) {
    auto index = tabIndex(id);
    if (!index || stack_.tabs[*index].pane.location.path.isArchive()) return;
    mutateStack([&](PaneStack& s) { s.tabs[*index].userWriteProtected = !s.tabs[*index].userWriteProtected; });
}

void PaneStore::setReadOnlyShare(bool readOnly, const Uuid& tab) {
    auto index = tabIndex(tab);
    if (!index || stack_.tabs[*index].isReadOnlyShare == readOnly) return;
    mutateStack([&](PaneStack& s) { s.tabs[*index].isReadOnlyShare = readOnly; });
}

bool PaneStore::retargetResultsReturn(const Uuid& tab, const FSPath& path) {
    auto index = tabIndex(tab);
    if (!index || !stack_.tabs[*index].pane.results) return false;
    HistoryEntry entry{FSLocation(path), std::nullopt, archiveOrigin(path)};
    mutateStack([&](PaneStack& s) { s.tabs[*index].pane.results->returnTo = std::move(entry); });
    return true;
}

}  // namespace zorvik::commands
