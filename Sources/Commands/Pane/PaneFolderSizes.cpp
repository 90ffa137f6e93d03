// Folder sizes computed on request, and the memo of where a run of preview steps began.

#include "Commands/Pane/PaneStore.h"
#include "Commands/Pane/PaneStoreTask.h"
#include "Commands/Pane/PaneTreeWalker.h"
#include "FileKitCore/ByteSum.h"
#include "FileKitCore/FileSystem.h"
#include "FileKitCore/Concurrency/WorkerPool.h"

namespace zorvik::commands {

using namespace filekitcore;

void PaneStore::computeFolderSize(const FileItem& item) {
    const Uuid tabID = stack_.active().id;
    FolderSizeKey key{tabID, item.id};
    if (pane().folderSizes.contains(item.id) || !config_.treeWalker) return;
    // A walk stopped when the tab left the folder does not count once the tab is back.
    if (auto running = inFlightFolderSizes_.find(key);
        running != inFlightFolderSizes_.end() && !running->second.task->isCancelled())
        return;
    const FSPath path = pane().path(item);
    const FSLocation location = pane().location;
    TaskHandle task = newTask();
    inFlightFolderSizes_.insert_or_assign(key, FolderSizeWalk{location, task});
    ++folderSizeTasksInFlight_;
    auto walker = config_.treeWalker;
    auto fs = config_.fileSystem;
    MainQueue& queue = *config_.mainQueue;
    std::weak_ptr<PaneStore> weak = weak_from_this();
    // The walk stops when the tab leaves the folder (stopDepartedFolderSizes).
    TaskContext context = task->context.withLane(RemoteRequestLane::background);
    config_.sizeWalkers->submit(context, [walker, fs, path, id = item.id, tabID, location, task, &queue, weak] {
        std::optional<std::vector<FileItem>> result;
        if (!task->isCancelled()) {
            auto walked = walker->walk(path, *fs);
            if (walked && !task->isCancelled()) result = std::move(*walked);
        }
        pane_detail::postToStore(queue, weak, [id, tabID, location, task, result = std::move(result)](PaneStore& store) {
            store.finishFolderSize(id, tabID, location, task, result);
        });
    });
}

void PaneStore::finishFolderSize(const FileID& id, const Uuid& tabID, const FSLocation& location,
                                 const TaskHandle& task, std::optional<std::vector<FileItem>> result) {
    if (auto it = inFlightFolderSizes_.find(FolderSizeKey{tabID, id});
        it != inFlightFolderSizes_.end() && it->second.task == task)
        inFlightFolderSizes_.erase(it);
    --folderSizeTasksInFlight_;
    auto index = tabIndex(tabID);
    // A walk that failed leaves the size unknown, so that it shows as not computed.
    if (index && stack_.tabs[*index].pane.location == location && result) {
        std::int64_t size = clampedByteSum(*result, [](const FileItem& i) { return i.logicalSize; });
        mutateStack([&](PaneStack& s) { s.tabs[*index].pane.folderSizes[id] = size; });
    }
    settleFolderSizes();
}

void PaneStore::stopDepartedFolderSizes() {
    for (auto& [key, walk] : inFlightFolderSizes_) {
        auto index = tabIndex(key.tabID);
        if (!index || !(stack_.tabs[*index].pane.location == walk.location)) walk.task->cancel();
    }
}

void PaneStore::settleFolderSizes() {
    if (folderSizeTasksInFlight_ != 0) return;
    auto waiters = std::exchange(folderSizeSettledWaiters_, {});
    for (auto& w : waiters) resumeLater(std::move(w));
}

// MARK: Preview departures

std::optional<PaneDeparture> PaneStore::notePreviewStep(const FSPath& target, bool isPreviewStep) {
    const Uuid tabID = stack_.active().id;
    const FSPath current = pane().location.path;
    auto memo = previewDepartures_.find(tabID);
    if (memo != previewDepartures_.end()) {
        if (auto back = takePreviewDeparture(tabID, target)) return back;
        memo = previewDepartures_.find(tabID);
    }
    if (isPreviewStep) {
        if (memo != previewDepartures_.end() && memo->second.shown == current) {
            memo->second.shown = target;
        } else {
            previewDepartures_.insert_or_assign(tabID,
                                                PreviewDepartureMemo{current, target, departure(), commandSnapshotItems()});
        }
    } else if (memo != previewDepartures_.end()) {
        previewDepartures_.erase(memo);
    }
    return std::nullopt;
}

std::optional<PaneDeparture> PaneStore::takePreviewDeparture(const Uuid& tab, const FSPath& target) {
    auto memo = previewDepartures_.find(tab);
    if (memo == previewDepartures_.end()) return std::nullopt;
    auto index = tabIndex(tab);
    if (!index) return std::nullopt;
    if (memo->second.from == target && memo->second.shown == stack_.tabs[*index].pane.location.path) {
        PaneDeparture state = std::move(memo->second.state);
        previewDepartures_.erase(memo);
        return state;
    }
    return std::nullopt;
}

std::optional<FileID> PaneStore::takeTopRowWish() {
    auto wish = pane().topRowWish;
    mutateStack([](PaneStack& s) { s.active().pane.topRowWish.reset(); });
    return wish;
}

}  // namespace zorvik::commands
