// Entering folders, going up, the back and forward history, and reopening archives on the way.

#include "Commands/ArchiveBook.h"
#include "Commands/Pane/PaneLocationHooks.h"
#include "Commands/Pane/PaneStore.h"
#include "Commands/Pane/PaneStoreTask.h"
#include "FileKitCore/Concurrency/WorkerPool.h"

namespace zorvik::commands {

using namespace filekitcore;

void PaneStore::navigate(const FSPath& path) { navigate(path, CursorRestore::fresh(), {}, std::nullopt, std::nullopt); }

void PaneStore::navigate(const FSPath& path, std::string cursorOn) {
    navigate(path, CursorRestore::named(std::move(cursorOn)), {}, std::nullopt, std::nullopt);
}

void PaneStore::navigate(const FSPath& path, const PaneDeparture& returningTo) {
    navigate(path, returningTo.cursor ? CursorRestore::row(*returningTo.cursor) : CursorRestore::fresh(),
             returningTo.marked, returningTo.filter, returningTo.topRow);
}

void PaneStore::navigate(const FSPath& path, const CursorRestore& restore,
                         const std::unordered_set<MarkedEntry>& marked, const std::optional<std::string>& filter,
                         const std::optional<FileID>& topRow) {
    PaneState state = pane();
    state.history.push(historyEntry(state));
    relocate(state, FSLocation(path));
    state.setReturnMarks(marked);
    if (filter) state.filter = FilterSpec(*filter);
    state.topRowWish = topRow;
    writeActive(std::move(state));
    didChangeLocation(LocationChangeCause::navigation);
    startListingAndWatching(restore);
}

void PaneStore::goToParent() {
    const PaneState& state = pane();
    if (state.location.isVirtual()) {
        if (hooks_) hooks_->leaveResults(*this);
        return;
    }
    if (auto exit = archiveExit(state.location.path)) {
        navigate(exit->first, CursorRestore::named(exit->second), {}, std::nullopt, std::nullopt);
        return;
    }
    auto parent = state.location.path.parent();
    if (!parent) return;
    std::string left = *state.location.path.lastComponent();
    PaneState next = state;
    next.history.push(historyEntry(next));
    relocate(next, FSLocation(*parent));
    writeActive(std::move(next));
    didChangeLocation(LocationChangeCause::navigation);
    startListingAndWatching(CursorRestore::named(std::move(left)));
}

std::optional<FileItem> PaneStore::enterCursorItem() {
    const PaneState& state = pane();
    if (state.cursor && state.cursor->isParent()) {
        goToParent();
        return std::nullopt;
    }
    auto item = state.cursorItem();
    if (!item) return std::nullopt;
    if (item->kind == FileKind::directory) {
        navigate(state.path(*item), CursorRestore::fresh(), {}, std::nullopt, std::nullopt);
        return std::nullopt;
    }
    return item;
}

HistoryEntry PaneStore::historyEntry(const PaneState& state) const {
    std::optional<FSPath> archiveFile;
    if (auto* id = state.location.path.endpoint().archiveID(); id && config_.archives)
        archiveFile = config_.archives->origin(*id);
    return HistoryEntry{state.location, state.cursor, archiveFile};
}

PaneDeparture PaneStore::departure() const {
    const PaneState& state = pane();
    PaneDeparture d;
    d.cursor = state.cursor;
    d.marked = markedEntries(state);
    if (!state.filter.namePattern.isEmpty()) d.filter = state.filter.pattern();
    if (visibleTopRowProvider) d.topRow = visibleTopRowProvider();
    return d;
}

std::unordered_set<MarkedEntry> PaneStore::markedEntries(const PaneState& state) const {
    std::unordered_set<MarkedEntry> marks;
    std::unordered_set<FileID> collected;
    for (const auto& item : state.entries) {
        const auto key = state.key(item);
        if (state.marked.contains(key)) {
            marks.insert(MarkedEntry(item, key));
            collected.insert(key);
        }
    }
    if (state.listing.isLoading() && state.location == pane().location) {
        for (const auto& [id, mark] : marksInFlightExpected_) {
            if (marksInFlight_.contains(id) && !collected.contains(id)) marks.insert(mark);
        }
    }
    return marks;
}

// MARK: History

void PaneStore::goBack() { moveInHistory(true); }
void PaneStore::goForward() { moveInHistory(false); }

void PaneStore::moveInHistory(bool back) {
    if (archiveReopenBusy_) return;
    const auto& list = back ? pane().history.back : pane().history.forward;
    if (list.empty()) return;
    const HistoryEntry entry = list.back();
    auto* id = entry.location.path.endpoint().archiveID();
    if (id && entry.archiveFile && config_.archives && !config_.archives->isCurrent(*id)) {
        if (auto fallback = innerArchiveFallback(*entry.archiveFile)) {
            applyHistoryMove(back, fallback->location, fallback->cursorName);
        } else {
            reopenHistoryArchive(entry, *entry.archiveFile, back);
        }
        return;
    }
    applyHistoryMove(back, std::nullopt, std::nullopt);
}

void PaneStore::applyHistoryMove(bool back, const std::optional<FSLocation>& replacing,
                                 const std::optional<std::string>& cursorOn) {
    PaneState state = pane();
    HistoryEntry current = historyEntry(state);
    auto target = back ? state.history.goBack(std::move(current)) : state.history.goForward(std::move(current));
    if (!target) return;
    if (replacing) target->location = *replacing;
    relocate(state, target->location);
    writeActive(std::move(state));
    didChangeLocation(LocationChangeCause::navigation);
    CursorRestore restore = cursorOn           ? CursorRestore::named(*cursorOn)
                            : target->cursor ? CursorRestore::row(*target->cursor)
                                             : CursorRestore::fresh();
    startListingAndWatching(restore);
}

void PaneStore::reopenHistoryArchive(const HistoryEntry& entry, const FSPath& file, bool back) {
    const Uuid tabID = stack_.active().id;
    const FSLocation location = pane().location;
    archiveReopenBusy_ = true;
    TaskHandle task = newTask();
    archiveReopenTask_ = task;
    std::shared_ptr<ArchiveRegistry> registry = config_.archives ? config_.archives->registry() : nullptr;
    MainQueue& queue = *config_.mainQueue;
    std::weak_ptr<PaneStore> weak = weak_from_this();

    auto guardHolds = [tabID, location, entry, back](PaneStore& store) {
        if (!(store.stack_.active().id == tabID) || !(store.pane().location == location)) return false;
        const auto& list = back ? store.pane().history.back : store.pane().history.forward;
        return !list.empty() && list.back() == entry;
    };

    pane_detail::reopenArchiveFile(
        *config_.archiveWorkers, task->context, std::move(registry), file, entry.location.path.components(), queue,
        std::move(weak), guardHolds,
        [back](PaneStore& store, const FSLocation& location, const std::optional<std::string>& cursorOn) {
            store.applyHistoryMove(back, location, cursorOn);
        },
        [](PaneStore& store) { store.archiveReopenBusy_ = false; });
}

}  // namespace zorvik::commands
