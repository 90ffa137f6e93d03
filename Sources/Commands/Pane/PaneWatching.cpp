// Following changes on disk, holding refreshes back while the program writes, and volumes that
// come, go or change their name.

#include "Commands/Pane/PaneLocationHooks.h"
#include "Commands/Pane/PaneStore.h"
#include "Commands/Pane/PaneStoreTask.h"
#include "FileKitCore/FileSystem.h"
#include "FileKitCore/Concurrency/WatchArming.h"
#include "FileKitCore/Concurrency/WorkerPool.h"

#include <memory>
#include <utility>

namespace zorvik::commands {

using namespace filekitcore;

namespace {
const FSPath& effectiveFolder(const PaneState& state) {
    return state.resolvedLocation ? *state.resolvedLocation : state.location.path;
}
}  // namespace

void PaneStore::startWatching(bool replayingFromTheListing) {
    // The listing just started with this watch waits for it to be armed.
    auto ticket = std::exchange(listingWatchTicket_, nullptr);
    if (!replayingFromTheListing) ticket.reset();
    if (pane().location.isVirtual()) {
        stopActiveWatch();
        setWatcherStatus(WatcherStatus::unavailable);
        return;
    }
    if (watchTask_) watchTask_->cancel();
    if (debounceTask_) {
        debounceTask_->cancel();
        debounceTask_.reset();
    }
    settleDebounce();
    setHasPendingInvalidation(false);
    const FSPath path = pane().location.path;
    const Uuid tabID = stack_.active().id;
    std::optional<std::uint64_t> since = replayingFromTheListing ? pane().listingEventID : std::nullopt;
    TaskHandle task = newTask();
    watchTask_ = task;
    runWatchLoop(path, since, tabID, task, std::move(ticket));
}

void PaneStore::runWatchLoop(const FSPath& path, std::optional<std::uint64_t> since, const Uuid& tabID,
                             TaskHandle task, std::shared_ptr<WatchArming::Ticket> ticket) {
    auto fs = config_.fileSystem;
    MainQueue& queue = *config_.mainQueue;
    std::weak_ptr<PaneStore> weak = weak_from_this();
    // Handed on by the task alone: a task that never runs lets the listing go on as it ends.
    auto arming = std::make_shared<std::shared_ptr<WatchArming::Ticket>>(std::move(ticket));
    waiters().submit(task->context, [fs, path, since, tabID, task, &queue, weak, arming] {
        auto stream = fs->armedWatch(path, since, std::move(*arming));
        auto stop = task->context.stopToken();
        for (;;) {
            auto next = stream.next(stop);
            if (task->isCancelled()) return;
            if (!next || !*next) break;
            pane_detail::postToStore(queue, weak, [task, tabID](PaneStore& store) { store.onWatchEvent(task, tabID); });
        }
        pane_detail::postToStore(queue, weak, [task, tabID](PaneStore& store) { store.onWatchFinished(task, tabID); });
    });
}

void PaneStore::onWatchEvent(const TaskHandle& task, const Uuid& tabID) {
    if (task->isCancelled()) return;
    if (stack_.active().id == tabID) {
        scheduleDebounce();
        return;
    }
    staleTabs_.insert(tabID);
    dropBackgroundWatch(tabID);
    task->cancel();  // the loop ends at its first change in the background
}

void PaneStore::onWatchFinished(const TaskHandle& task, const Uuid& tabID) {
    if (task->isCancelled()) return;
    if (stack_.active().id == tabID) {
        if (watchTask_ == task) watchTask_.reset();
    } else {
        auto it = backgroundWatches_.find(tabID);
        if (it != backgroundWatches_.end() && it->second == task) backgroundWatches_.erase(it);
    }
}

void PaneStore::dropBackgroundWatch(const Uuid& tabID) {
    auto it = backgroundWatches_.find(tabID);
    if (it == backgroundWatches_.end()) return;
    it->second->cancel();
    backgroundWatches_.erase(it);
}

void PaneStore::scheduleDebounce() {
    if (debounceTask_) debounceTask_->cancel();
    TaskHandle task = newTask();
    debounceTask_ = task;
    const ClockInstant deadline = clock().now() + config_.watchDebounce;
    Clock* clockPtr = &clock();
    MainQueue& queue = *config_.mainQueue;
    std::weak_ptr<PaneStore> weak = weak_from_this();
    waiters().submit(task->context, [clockPtr, deadline, task, &queue, weak] {
        if (!clockPtr->sleepUntil(deadline, task->context.stopToken())) return;
        pane_detail::postToStore(queue, weak, [task](PaneStore& store) {
            if (task->isCancelled()) return;
            store.applyDebounceDecision();
        });
    });
}

void PaneStore::applyDebounceDecision() {
    debounceTask_.reset();
    if (suppressionDepth_ > 0) {
        setHasPendingInvalidation(true);
    } else if (stagedRefresh_) {
        refreshAgainAfterSwap_ = true;
    } else if (pane().location.path.isArchive()) {
        if (hooks_) hooks_->archiveFileChanged(*this);
    } else {
        refresh();
    }
    settleDebounce();
}

void PaneStore::settleDebounce() {
    auto waiters = std::exchange(debounceSettledWaiters_, {});
    for (auto& w : waiters) resumeLater(std::move(w));
}

void PaneStore::stopActiveWatch() {
    if (watchTask_) {
        watchTask_->cancel();
        watchTask_.reset();
    }
    if (debounceTask_) {
        debounceTask_->cancel();
        debounceTask_.reset();
    }
    settleDebounce();
    setHasPendingInvalidation(false);
}

void PaneStore::stopWatching() {
    stopActiveWatch();
    for (auto& [id, task] : backgroundWatches_) task->cancel();
    backgroundWatches_.clear();
}

void PaneStore::refreshOrDefer() {
    if (suppressionDepth_ < 1) {
        refresh();
    } else {
        setHasPendingInvalidation(true);
    }
}

// MARK: Suppression

void PaneStore::suppressInvalidations() {
    ++suppressionDepth_;
    tell(Change::suppressionDepth);
}

void PaneStore::resumeInvalidations() {
    if (suppressionDepth_ <= 0) return;
    --suppressionDepth_;
    tell(Change::suppressionDepth);
    if (suppressionDepth_ == 0 && hasPendingInvalidation()) {
        setHasPendingInvalidation(false);
        refresh();
    }
}

void PaneStore::markBackgroundTabs(const std::unordered_set<FSPath>& paths) {
    if (paths.empty() || stack_.tabs.empty()) return;
    for (std::size_t i = 0; i < stack_.tabs.size(); ++i) {
        if (i == stack_.activeTab) continue;
        const auto& tab = stack_.tabs[i];
        if (tab.pane.location.isVirtual() || !paths.contains(tab.pane.location.path)) continue;
        staleTabs_.insert(tab.id);
        dropBackgroundWatch(tab.id);
    }
}

// MARK: Volumes

void PaneStore::volumeChanged(const FSPath& mountPath) {
    if (mountPath.components().empty()) return;
    for (std::size_t i = 0; i < stack_.tabs.size(); ++i) {
        const auto& tab = stack_.tabs[i];
        if (tab.pane.location.isVirtual() || !effectiveFolder(tab.pane).isDescendant(mountPath, true)) continue;
        if (i == stack_.activeTab) {
            startWatching(false);
            refreshOrDefer();
        } else {
            dropBackgroundWatch(tab.id);
            if (!tab.hasPendingInvalidation) mutateStack([&](PaneStack& s) { s.tabs[i].hasPendingInvalidation = true; });
        }
    }
}

void PaneStore::releaseVolume(const FSPath& mountPath) {
    if (mountPath.components().empty()) return;
    for (std::size_t i = 0; i < stack_.tabs.size(); ++i) {
        const auto& tab = stack_.tabs[i];
        if (tab.pane.location.isVirtual() || !effectiveFolder(tab.pane).isDescendant(mountPath, true)) continue;
        if (i != stack_.activeTab) {
            dropBackgroundWatch(tab.id);
            continue;
        }
        if (listingTask_) {
            listingTask_->cancel();
            listingTask_.reset();
        }
        if (resolveTask_) resolveTask_->cancel();
        ++listingGeneration_;
        handBackMarksInFlight();
        marksInFlight_.clear();
        marksInFlightExpected_.clear();
        stagedRefresh_.reset();
        stagedEventID_.reset();
        cursorWishAfterSwap_.reset();
        refreshAgainAfterSwap_ = false;
        if (pane().listing.isLoading()) mutateStack([](PaneStack& s) { s.active().pane.listing = ListingState::idle(); });
        stopActiveWatch();
        settle();
    }
}

bool PaneStore::activeLocationIsUnder(const FSPath& path) const {
    if (path.components().empty() || pane().location.isVirtual()) return false;
    return effectiveFolder(pane()).isDescendant(path, true);
}

bool PaneStore::volumeRenamed(std::string_view from, std::string_view to) {
    const FSPath oldMount(FSEndpoint::local(), from);
    const FSPath newMount(FSEndpoint::local(), to);
    if (!oldMount.isVolumeMountPoint() || !newMount.isVolumeMountPoint() || oldMount.sameSpelling(newMount))
        return false;
    auto tabs = stack_.tabs;
    std::vector<std::size_t> touched;
    bool result = false;
    bool changed = false;
    for (std::size_t i = 0; i < tabs.size(); ++i) {
        PaneState& state = tabs[i].pane;
        bool rewritten = false;
        if (!state.location.isVirtual()) {
            bool underOld = effectiveFolder(state).rebased(oldMount, newMount).has_value();
            if (auto moved = state.location.path.rebased(oldMount, newMount)) {
                state.location.path = *moved;
                if (state.resolvedLocation) {
                    if (auto r = state.resolvedLocation->rebased(oldMount, newMount)) state.resolvedLocation = *r;
                }
                result = true;
                rewritten = true;
                touched.push_back(i);
            } else if (underOld) {
                touched.push_back(i);
            }
        }
        for (auto* list : {&state.history.back, &state.history.forward}) {
            for (auto& entry : *list) {
                if (!entry.location.isVirtual()) {
                    if (auto moved = entry.location.path.rebased(oldMount, newMount)) {
                        entry.location.path = *moved;
                        rewritten = true;
                    }
                }
                if (entry.archiveFile) {
                    if (auto moved = entry.archiveFile->rebased(oldMount, newMount)) {
                        entry.archiveFile = *moved;
                        rewritten = true;
                    }
                }
            }
        }
        if (rewritten) changed = true;
    }
    if (touched.empty()) {
        if (changed) mutateStack([&](PaneStack& s) { s.tabs = std::move(tabs); });
        return result;
    }
    for (std::size_t i : touched) {
        if (i != stack_.activeTab && !tabs[i].hasPendingInvalidation) {
            tabs[i].hasPendingInvalidation = true;
            changed = true;
        }
    }
    if (changed) mutateStack([&](PaneStack& s) { s.tabs = std::move(tabs); });
    for (std::size_t i : touched) {
        if (i == stack_.activeTab) {
            startWatching(false);
            refreshOrDefer();
        } else {
            dropBackgroundWatch(stack_.tabs[i].id);
        }
    }
    return result;
}

}  // namespace zorvik::commands
