#include "Commands/Jobs/Retries.h"

#include "Commands/CommandServices.h"
#include "Commands/Jobs/PlanningRounds.h"
#include "Commands/Jobs/ProtectedFolders.h"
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
