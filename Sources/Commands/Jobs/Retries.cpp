#include "Commands/Jobs/Retries.h"

#include "Commands/CommandServices.h"
#include "Commands/Jobs/PlanningRounds.h"
#include "Commands/Jobs/JobTracker.h"
#include "Commands/Jobs/ProtectedFolders.h"
#include "Commands/Jobs/WorkspaceWriteProtection.h"
#include "Commands/Pane/PaneStore.h"
#include "Commands/PaneSide.h"
#include "Commands/Jobs/RunnerTasks.h"
#include "Commands/Jobs/Submission.h"
#include "Commands/WriteProtection.h"
#include "FileOps/Engine/Journal.h"
#include "FileOps/Queue/FileOperationQueue.h"

#include <memory>

namespace zorvik::commands::OperationRunner {

using filekitcore::AnyError;
using filekitcore::FSPath;
using fileops::JobID;
using fileops::OperationKind;

namespace {

// Plans and submits the folder groups one after the other.
struct GroupRetry : std::enable_shared_from_this<GroupRetry> {
    RunnerEnvironment env;
    OperationKind kind = OperationKind::copy;
    std::vector<std::pair<FSPath, std::vector<FSPath>>> groups;
    std::size_t next = 0;
    std::vector<JobID> submitted;
    bool anyCancelled = false;
    std::function<void(std::expected<RetryOutcome, AnyError>)> done;

    void planNext() {
        if (next == groups.size()) {
            if (!submitted.empty()) return done(RetryOutcome::submitted(submitted));
            return done(anyCancelled ? RetryOutcome::cancelled() : RetryOutcome::nothing());
        }
        auto [folder, sources] = groups[next++];
        plan(env, kind, std::move(sources), std::move(folder), {}, false, {},
             runner_detail::whileAlive<PlanResult>(env, [self = shared_from_this()](RunnerWorkspace& store,
                                                                                     PlanResult result) {
                 if (!result) return self->done(std::unexpected(result.error()));
                 if (const auto* failure = result->failure()) {
                     return store.services().presenter->showError(
                         *failure, runner_detail::whileAlive<>(self->env, [self](RunnerWorkspace&) { self->planNext(); }));
                 }
                 if (result->isCancelled()) {
                     self->anyCancelled = true;
                     return self->planNext();
                 }
                 submit(self->env, *result->plannedOperation(), std::nullopt, [self](std::optional<JobID> id) {
                     if (id) self->submitted.push_back(*id);
                     self->planNext();
                 });
             }));
    }
};

}  // namespace

void retryFailed(const RunnerEnvironment& env, JobID job,
                 std::function<void(std::expected<RetryOutcome, AnyError>)> done) {
    auto store = env.store.lock();
    if (!store) return;
    auto& queue = *store->services().queue;
    auto journal = queue.journal(job);
    if (!journal || journal->plan.isSync || journal->plan.isZipPack) return done(RetryOutcome::nothing());
    const OperationKind kind = journal->plan.operation;
    auto roots = queue.retrySources(job);
    if (roots.empty()) return done(RetryOutcome::nothing());

    auto retry = std::make_shared<GroupRetry>();
    retry->env = env;
    retry->kind = kind;
    retry->done = std::move(done);
    for (auto& [folder, group] :
         groupedByParent(roots, [](const fileops::RetryRoot& root) { return std::optional(root.targetParent); })) {
        std::vector<FSPath> sources;
        for (const auto& root : group) sources.push_back(root.source);
        retry->groups.emplace_back(folder, std::move(sources));
    }

    const auto& protectedFolders = store->writeProtectedFolders();
    if (protectedFolders.empty()) return retry->planNext();
    std::vector<FSPath> touched;
    for (const auto& root : roots) {
        touched.push_back(root.targetParent);
        if (kind != OperationKind::copy) {
            if (auto parent = root.source.parent()) touched.push_back(*parent);
        }
    }
    // The folder check may look at the disk.
    runner_detail::offMain(
        env, runner_detail::jobContext(),
        [touched = std::move(touched), protectedFolders] {
            return ProtectedFolders::shared().hitAnyOf(touched, protectedFolders);
        },
        [retry](RunnerWorkspace& s, bool refused) {
            if (!refused) return retry->planNext();
            s.post(status(WriteProtection::retry));
            retry->done(RetryOutcome::refusedWriteProtected());
        });
}

}  // namespace zorvik::commands::OperationRunner

namespace zorvik::commands::OperationRunner {

std::optional<WriteProtection> retryRefusal(OperationKind kind, const std::vector<AttentionItem>& items,
                                            const std::unordered_set<FSPath>& protectedFolders) {
    if (protectedFolders.empty()) return std::nullopt;
    std::vector<FSPath> folders;
    for (const auto& item : items) {
        auto targetParent = item.target.parent();
        if (!targetParent) continue;
        folders.push_back(*targetParent);
        if (kind != OperationKind::copy) {
            if (auto sourceParent = item.source.parent()) folders.push_back(*sourceParent);
        }
    }
    if (ProtectedFolders::shared().hitAnyOf(folders, protectedFolders)) return WriteProtection::retry;
    return std::nullopt;
}

}  // namespace zorvik::commands::OperationRunner

namespace zorvik::commands::runner_detail {

bool permitWrite(RunnerWorkspace& store, std::optional<WriteProtection> refusal) {
    if (!refusal) return true;
    const bool leftActive = store.activeSide() == PaneSide::left;
    auto& active = leftActive ? store.left() : store.right();
    auto& other = leftActive ? store.right() : store.left();
    return WriteProtectionGate::permit(refusal, active.stack(), other.stack(),
                                       [&store](const TransientStatus& status) { store.post(status); });
}

}  // namespace zorvik::commands::runner_detail

namespace zorvik::commands::OperationRunner {

namespace {

using IdsDone = std::function<void(std::expected<std::vector<JobID>, AnyError>)>;

// Asks the refusal off the main thread, then passes the gate; `go` only when it permits.
void checkProtection(const RunnerEnvironment& env, RunnerWorkspace& store, OperationKind kind,
                     std::vector<AttentionItem> items, IdsDone done, std::function<void(RunnerWorkspace&)> go) {
    runner_detail::offMain(
        env, runner_detail::jobContext(),
        [kind, items = std::move(items), protectedFolders = store.writeProtectedFolders()] {
            return retryRefusal(kind, items, protectedFolders);
        },
        [done = std::move(done), go = std::move(go)](RunnerWorkspace& s, std::optional<WriteProtection> refusal) {
            if (!runner_detail::permitWrite(s, refusal)) return done(std::vector<JobID>{});
            go(s);
        });
}

}  // namespace

void answerOpenQuestions(const RunnerEnvironment& env, JobID job, IdsDone done) {
    auto store = env.store.lock();
    if (!store) return;
    auto journal = store->services().queue->journal(job);
    if (journal && (journal->plan.isSync || journal->plan.isZipPack)) return done(std::vector<JobID>{});
    const auto& jobs = store->jobs().jobs();
    auto tracked = std::ranges::find_if(jobs, [&](const TrackedJob& j) { return j.id == job; });
    if (tracked == jobs.end() || tracked->isOpen()) return done(std::vector<JobID>{});
    const TrackedJob copy = *tracked;
    auto items = store->jobs().openQuestions(job);
    if (items.empty()) return done(std::vector<JobID>{});

    checkProtection(env, *store, copy.kind, items, done, [env, copy, items, done](RunnerWorkspace& s) {
        ConflictRequest request;
        request.attention = items;
        request.tier = copy.tier;
        s.services().presenter->resolveConflicts(
            request, runner_detail::whileAlive<ConflictAnswer>(env, [env, copy, items, done](RunnerWorkspace& st,
                                                                                             ConflictAnswer answer) {
                if (answer.isCancelled() || answer.resolved->retryAttention.empty()) return done(std::vector<JobID>{});
                std::vector<AttentionItem> kept;
                for (const auto& item : items) {
                    if (answer.resolved->retryAttention.contains(item.source)) kept.push_back(item);
                }
                checkProtection(env, st, copy.kind, kept, done, [env, copy, kept, done](RunnerWorkspace&) {
                    auto retry = std::make_shared<GroupRetry>();
                    retry->env = env;
                    retry->kind = copy.kind;
                    retry->done = [done](std::expected<RetryOutcome, AnyError> outcome) {
                        if (!outcome) return done(std::unexpected(outcome.error()));
                        done(outcome->jobs);
                    };
                    for (auto& [folder, group] :
                         groupedByParent(kept, [](const AttentionItem& item) { return item.target.parent(); })) {
                        std::vector<FSPath> sources;
                        for (const auto& item : group) sources.push_back(item.source);
                        retry->groups.emplace_back(folder, std::move(sources));
                    }
                    retry->planNext();
                });
            }));
    });
}

}  // namespace zorvik::commands::OperationRunner
