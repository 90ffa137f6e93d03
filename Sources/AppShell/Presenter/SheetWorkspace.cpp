#include "AppShell/Presenter/SheetWorkspace.h"

#include "Commands/Jobs/JobTracker.h"
#include "Commands/Jobs/Retries.h"
#include "Commands/Undo/UndoStack.h"
#include "Commands/Workspace/WorkspaceStore.h"
#include "FileOps/Engine/Journal.h"
#include "FileOps/Queue/FileOperationQueue.h"

#include <algorithm>
#include <utility>

namespace zorvik::appshell {

StoreSheetWorkspace::StoreSheetWorkspace(std::weak_ptr<commands::WorkspaceStore> store,
                                         commands::RunnerEnvironment runner, UndoJob undoJob)
    : store_(std::move(store)), runner_(std::move(runner)), undoJob_(std::move(undoJob)) {}

commands::OperationDefaults StoreSheetWorkspace::defaults() const {
    if (auto store = store_.lock()) return store->defaults();
    return {};
}

std::optional<std::string> StoreSheetWorkspace::jobTitle(fileops::JobID job) const {
    auto store = store_.lock();
    if (!store) return std::nullopt;
    const auto& jobs = store->jobs().jobs();
    auto found = std::ranges::find_if(jobs, [&](const commands::TrackedJob& tracked) { return tracked.id == job; });
    if (found == jobs.end()) return std::nullopt;
    return found->title;
}

std::shared_ptr<const fileops::Journal> StoreSheetWorkspace::journal(fileops::JobID job) const {
    auto store = store_.lock();
    if (!store || !store->services().queue) return nullptr;
    return store->services().queue->journal(job);
}

bool StoreSheetWorkspace::newestUndoHolds(fileops::JobID job) const {
    auto store = store_.lock();
    if (!store || !undoJob_) return false;
    const commands::UndoRecord* top = store->undo().top();
    return top && std::ranges::find(top->jobs, job) != top->jobs.end();
}

void StoreSheetWorkspace::undo(fileops::JobID job, std::function<void(commands::JobUndoOutcome)> done) {
    auto store = store_.lock();
    if (!store || !undoJob_) return done(commands::JobUndoOutcome::notOnTop);
    undoJob_(*store, job, std::move(done));
}

void StoreSheetWorkspace::retryFailed(fileops::JobID job, std::function<void(RetryAnswer)> done) {
    commands::OperationRunner::retryFailed(runner_, job, std::move(done));
}

}  // namespace zorvik::appshell
