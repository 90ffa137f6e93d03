// Result lists in a tab: showing a list with a history step and leaving it for the place it was
// opened from, which may lie inside an archive that has to be opened again first.

#include "Commands/Pane/PaneStore.h"
#include "Commands/Pane/PaneStoreTask.h"

namespace zorvik::commands {

using namespace filekitcore;

void PaneStore::present(SearchResultsSnapshot snapshot) {
    PaneState state = pane();
    // A chain of lists always leaves to the folder before the first one.
    if (state.results) snapshot.returnTo = state.results->returnTo;
    if (!snapshot.returnTo.archiveFile) snapshot.returnTo.archiveFile = archiveOrigin(snapshot.returnTo.location.path);
    state.history.push(historyEntry(state));
    // Relocating turns a `path` sort into `name`; a list replacing a list keeps its order.
    const SortSpec sort = state.sort;
    relocate(state, FSLocation(snapshot.root));
    state.sort = sort;
    install(std::move(snapshot), state);
    writeActive(std::move(state));
    didChangeLocation(LocationChangeCause::navigation);
    startListing(CursorRestore::fresh(), false);
    startWatching(true);
}

void PaneStore::leaveResults() {
    const PaneState& state = pane();
    if (!state.results) return;
    const SearchResultsSnapshot snapshot = *state.results;
    const HistoryEntry& entry = snapshot.returnTo;
    const auto* id = entry.location.path.endpoint().archiveID();
    if (id && entry.archiveFile && config_.archives && !archiveReopenBusy_ && !config_.archives->isCurrent(*id)) {
        if (auto fallback = innerArchiveFallback(*entry.archiveFile)) {
            completeLeaveResults(snapshot, fallback->location, fallback->cursorName);
        } else {
            reopenResultsReturn(snapshot, *entry.archiveFile);
        }
        return;
    }
    completeLeaveResults(snapshot, std::nullopt, std::nullopt);
}

void PaneStore::completeLeaveResults(const SearchResultsSnapshot& snapshot, const std::optional<FSLocation>& replacing,
                                     const std::optional<std::string>& cursorOn) {
    PaneState state = pane();
    state.history.push(historyEntry(state));  // Back returns to the list
    // A return place that was itself a list or a comparison side is left as its plain folder.
    relocate(state, replacing ? *replacing : FSLocation(snapshot.returnTo.location.path));
    writeActive(std::move(state));
    didChangeLocation(LocationChangeCause::navigation);
    const CursorRestore restore = cursorOn                    ? CursorRestore::named(*cursorOn)
                                  : snapshot.returnTo.cursor ? CursorRestore::row(*snapshot.returnTo.cursor)
                                                             : CursorRestore::fresh();
    startListing(restore, false);
    startWatching(true);
}

void PaneStore::reopenResultsReturn(const SearchResultsSnapshot& snapshot, const FSPath& file) {
    const Uuid tabID = stack_.active().id;
    archiveReopenBusy_ = true;
    TaskHandle task = newTask();
    archiveReopenTask_ = task;
    std::shared_ptr<ArchiveRegistry> registry = config_.archives ? config_.archives->registry() : nullptr;
    MainQueue& queue = *config_.mainQueue;
    std::weak_ptr<PaneStore> weak = weak_from_this();

    // The same tab, still on some result list: not necessarily this one.
    auto stillOnAList = [tabID](const PaneStore& store) {
        return store.stack_.active().id == tabID && store.pane().results.has_value();
    };

    pane_detail::reopenArchiveFile(
        *config_.archiveWorkers, task->context, std::move(registry), file, snapshot.returnTo.location.path.components(),
        queue, std::move(weak), stillOnAList,
        [snapshot](PaneStore& store, const FSLocation& location, const std::optional<std::string>& cursorOn) {
            store.completeLeaveResults(snapshot, location, cursorOn);
        },
        [](PaneStore& store) { store.archiveReopenBusy_ = false; });
}

}  // namespace zorvik::commands
