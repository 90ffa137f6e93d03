#include "Commands/Jobs/Submission.h"

#include "Commands/CommandServices.h"
#include "Commands/Jobs/JobTitles.h"
#include "Commands/Jobs/JobTracker.h"
#include "Commands/Jobs/RunnerQuestions.h"
#include "Commands/Jobs/RunnerTasks.h"
#include "Commands/Jobs/TransferRegistry.h"
#include "Commands/Localization.h"
#include "Commands/Pane/PaneStore.h"
#include "Commands/RemoteView/RemoteViewText.h"
#include "Commands/WriteProtection.h"
#include "FileKitCore/FileSystem.h"
#include "FileOps/Planning/PlanningProgress.h"
#include "FileOps/Queue/FileOperationQueue.h"

#include <algorithm>
#include <utility>

namespace zorvik::commands::OperationRunner {

using filekitcore::AnyError;
using filekitcore::FSPath;
using fileops::JobID;
using fileops::OperationKind;
using runner_detail::offMain;
using runner_detail::whileAlive;

std::shared_ptr<PlanningRow> PlanningRow::show(const RunnerEnvironment& env, RunnerWorkspace& store, std::string title) {
    const auto context = filekitcore::TaskContext::current().child();
    const auto row = std::make_shared<std::optional<filekitcore::Uuid>>();
    // The count goes to the row from the planning's thread, through the main queue.
    fileops::PlanningProgress progress(
        [main = env.main, weak = env.store, row](std::int64_t read) {
            main->post([weak, row, read] {
                auto s = weak.lock();
                if (s && *row) s->jobs().updateActivity(**row, localized({"Plane … %@", {objectCount(read)}}));
            });
        });
    RunnerEnvironment planning = env;
    planning.planning = context.withValue(std::move(progress));
    const auto id = store.jobs().beginActivity(std::move(title), [context] { context.requestStop(); });
    *row = id;
    store.jobs().updateActivity(id, localized("Plane …"));
    return std::make_shared<PlanningRow>(std::move(planning), id);
}

void PlanningRow::end() {
    if (std::exchange(ended_, true)) return;
    auto store = env_.store.lock();
    if (!store) return;
    const bool stopped = runner_detail::planningStopped(env_);
    store->jobs().finishActivity(id_, stopped ? TrackedActivity::State::cancelled : TrackedActivity::State::completed,
                                 std::nullopt);
    store->jobs().dismissActivity(id_);
}

void JobHolds::release() const {
    if (booking && book) book->release(*booking);
    // No view-copy cache exists in this build, so no stage is ever claimed.
}

namespace {

// Books the space need on the target's volume; blocks on the volume lookup.
JobHolds holdForJob(const PlannedOperation& operation, std::shared_ptr<SpaceBook> book,
                    std::shared_ptr<RemoteViewCache> cache) {
    JobHolds holds{std::nullopt, {}, std::move(book), std::move(cache)};
    if (holds.book && operation.spaceNeed && *operation.spaceNeed > 0 && operation.targetParent.isLocal()) {
        if (auto volume = holds.book->volumeOfPOSIX(operation.targetParent.posix())) {
            holds.booking = holds.book->reserve(*operation.spaceNeed, *volume);
        }
    }
    return holds;
}

// The row counts a composed title tells, read from the plan before the queue takes it.
std::optional<RowBreakdown> titleRows(const PlannedOperation& operation) {
    if (operation.title) return std::nullopt;
    return rowBreakdown(operation.plan, static_cast<std::int64_t>(operation.sources.size()), operation.kind);
}

// Hands the job to the tracker and the store once the queue took it; the plan itself is the queue's by then.
void trackSubmitted(RunnerWorkspace& store, const PlannedOperation& operation, const std::optional<RowBreakdown>& rows,
                    JobID id, std::optional<JobGroup> group) {
    auto touched = touchedFolders(operation.kind, operation.sources, operation.targetParent);
    for (const auto& extra : operation.extraTouched) {
        if (std::ranges::find(touched, extra) == touched.end()) touched.push_back(extra);
    }
    const auto count = static_cast<std::int64_t>(operation.sources.size());
    std::string jobTitle =
        operation.title ? *operation.title
                        : title(operation.kind, count, operation.targetParent, operation.affectedFolderCount, rows);
    store.jobs().track(id, operation.kind, std::move(jobTitle), operation.tier, touched,
                       readPaths(operation.sources), std::move(group));
    store.jobs().startPollingIfNeeded();
    store.suppressPanes(id, touched);
}

}  // namespace

void submit(const RunnerEnvironment& env, PlannedOperation operation, std::optional<JobGroup> group, JobDone done) {
    auto store = env.store.lock();
    if (!store) return;
    if (store->isShuttingDown()) return done(std::nullopt);
    auto& services = store->services();
    auto shared = std::make_shared<PlannedOperation>(std::move(operation));
    auto afterHolds = [env, shared, group = std::move(group), done = std::move(done)](RunnerWorkspace& s,
                                                                                  JobHolds holds) mutable {
        if (s.isShuttingDown()) {
            holds.release();
            return done(std::nullopt);
        }
        auto& services = s.services();
        // The queue's submission blocks for its clone decision and ledger header.
        env.workers->submit(runner_detail::jobContext(), [env, shared, holds = std::move(holds), group = std::move(group),
                                                          done = std::move(done), queue = services.queue,
                                                          fs = services.fileSystem,
                                                          attributor = services.volumeAttributor]() mutable {
            // The plan of many thousand rows moves into the queue: nobody reads it afterwards but the title.
            auto rows = titleRows(*shared);
            const JobID id = queue->submit(std::move(shared->plan), fs, attributor, shared->undoPolicy, false,
                                           shared->archive, shared->zipPack);
            env.main->post([env, shared, rows = std::move(rows), id, holds = std::move(holds), group = std::move(group),
                            done = std::move(done)]() mutable {
                auto alive = env.store.lock();
                if (!alive) {
                    // Nobody is left to wait for the job's end.
                    holds.release();
                    return;
                }
                trackSubmitted(*alive, *shared, rows, id, std::move(group));
                if (!holds.isEmpty()) {
                    alive->jobs().awaitTerminal(id, [holds = std::move(holds)](std::optional<filekitcore::JobState>) {
                        holds.release();
                    });
                }
                done(id);
            });
        });
    };
    // The holds are given back when the store is gone before they reach it.
    env.workers->submit(runner_detail::jobContext(), [env, shared, book = services.spaceBook,
                                                      cache = store->remoteViewCache(),
                                                      afterHolds = std::move(afterHolds)]() mutable {
        JobHolds holds = holdForJob(*shared, book, cache);
        env.main->post([env, holds = std::move(holds), afterHolds = std::move(afterHolds)]() mutable {
            auto alive = env.store.lock();
            if (!alive) return holds.release();
            afterHolds(*alive, std::move(holds));
        });
    });
}

namespace {

JobAcceptedKind acceptedKind(OperationKind kind) {
    switch (kind) {
        case OperationKind::copy: return JobAcceptedKind::copy;
        case OperationKind::move: return JobAcceptedKind::move;
        case OperationKind::trash: return JobAcceptedKind::trash;
        case OperationKind::delete_: return JobAcceptedKind::delete_;
        case OperationKind::rename: return JobAcceptedKind::copy;
    }
    return JobAcceptedKind::copy;
}

}  // namespace

void planSubmitAndReport(const RunnerEnvironment& env, OperationKind kind, std::vector<FSPath> sources,
                         FSPath targetParent, ListedIdentities listed,
                         std::function<void(std::expected<void, AnyError>)> done) {
    auto store = env.store.lock();
    if (!store) return;
    TransferKey key(kind, sources, targetParent);
    auto& registry = store->transfersInFlight();
    if (registry.isBusy(key)) {
        store->post({localized("Dieser Auftrag läuft bereits."), false});
        if (const auto& hook = store->onDuplicateJob()) hook();
        return reportShutdownGate(env, [done] { done({}); });
    }
    registry.planning.insert(key);
    const auto count = static_cast<std::int64_t>(sources.size());
    store->acceptJob(acceptedKind(kind), count, sources);
    store->beginPlanning();
    const auto row = PlanningRow::show(env, *store, title(kind, count, targetParent, 0, std::nullopt));

    // Leaves planning in every outcome: drops the key, ends the planning status and the planning
    // row, then answers.
    auto finish = [env, key, done, row](RunnerWorkspace& s, std::expected<void, AnyError> result,
                                        std::optional<JobID> submitted) {
        s.transfersInFlight().planning.erase(key);
        if (submitted) s.transfersInFlight().running.insert_or_assign(*submitted, key);
        s.endPlanning();
        row->end();
        done(std::move(result));
    };
    plan(row->environment(), kind, std::move(sources), std::move(targetParent), {}, true, std::move(listed),
         whileAlive<PlanResult>(env, [env, finish](RunnerWorkspace& s, PlanResult result) {
             if (!result) return finish(s, std::unexpected(result.error()), std::nullopt);
             if (const auto* failure = result->failure()) {
                 return s.services().presenter->showError(
                     *failure, whileAlive<>(env, [finish](RunnerWorkspace& st) { finish(st, {}, std::nullopt); }));
             }
             if (result->isCancelled()) {
                 return reportShutdownGate(env, [env, finish] {
                     if (auto st = env.store.lock()) finish(*st, {}, std::nullopt);
                 });
             }
             submit(env, std::move(*result->plannedOperation()), std::nullopt,
                    [env, finish](std::optional<JobID> id) {
                        auto st = env.store.lock();
                        if (!st) return;
                        if (id) return finish(*st, {}, id);
                        reportShutdownGate(env, [env, finish] {
                            if (auto again = env.store.lock()) finish(*again, {}, std::nullopt);
                        });
                    });
         }));
}

void planAndSubmitDrop(const RunnerEnvironment& env, std::vector<FSPath> sources, FSPath targetParent, bool move,
                       std::optional<PaneSide> sourceSide, PaneSide targetSide,
                       std::function<void(std::expected<void, AnyError>)> done) {
    auto store = env.store.lock();
    if (!store) return;
    auto refuses = [&](PaneSide side) {
        auto& pane = side == PaneSide::left ? store->left() : store->right();
        return pane.stack().active().isWriteProtected();
    };
    const bool refused = refuses(targetSide) || (move && sourceSide && refuses(*sourceSide));
    if (!runner_detail::permitWrite(*store, refused ? std::optional(WriteProtection::drop) : std::nullopt)) {
        return done({});
    }
    planSubmitAndReport(env, move ? OperationKind::move : OperationKind::copy, std::move(sources),
                        std::move(targetParent), {}, std::move(done));
}

void planAndSubmit(const RunnerEnvironment& env, OperationKind kind, std::vector<FSPath> sources, FSPath targetParent,
                   Decisions decisions, bool reportsReadFailures,
                   std::function<void(std::expected<std::optional<JobID>, AnyError>)> done) {
    plan(env, kind, std::move(sources), std::move(targetParent), std::move(decisions), reportsReadFailures, {},
         whileAlive<PlanResult>(env, [env, done](RunnerWorkspace& s, PlanResult result) {
             if (!result) return done(std::unexpected(result.error()));
             if (const auto* failure = result->failure()) {
                 return s.services().presenter->showError(
                     *failure, whileAlive<>(env, [done](RunnerWorkspace&) { done(std::nullopt); }));
             }
             if (result->isCancelled()) return done(std::nullopt);
             submit(env, std::move(*result->plannedOperation()), std::nullopt, [done](std::optional<JobID> id) { done(id); });
         }));
}

namespace {

struct GroupSubmission : std::enable_shared_from_this<GroupSubmission> {
    RunnerEnvironment env;
    std::vector<PlannedOperation> operations;
    Submitter submitting;
    std::function<void(std::vector<JobID>)> done;
    std::vector<JobID> submitted;

    void next() {
        if (submitted.size() == operations.size()) return done(submitted);
        submitting(std::move(operations[submitted.size()]), [self = shared_from_this()](std::optional<JobID> id) {
            auto store = self->env.store.lock();
            if (!store) return;
            if (!id) {
                for (const auto& earlier : self->submitted) store->services().queue->cancelJob(earlier);
                return self->done({});
            }
            self->submitted.push_back(*id);
            self->next();
        });
    }
};

}  // namespace

void submitAll(const RunnerEnvironment& env, std::vector<PlannedOperation> operations, JobGroup group,
               Submitter submitting, std::function<void(std::vector<JobID>)> done) {
    auto store = env.store.lock();
    if (!store) return;
    if (store->isShuttingDown()) return done({});
    auto run = std::make_shared<GroupSubmission>();
    run->env = env;
    run->operations = std::move(operations);
    run->done = std::move(done);
    run->submitting = submitting ? std::move(submitting) : Submitter([env, group](PlannedOperation op, JobDone d) {
        submit(env, std::move(op), group, std::move(d));
    });
    run->next();
}

void submitForViewing(const RunnerEnvironment& env, FSPath source, FSPath destination, JobDone done) {
    auto store = env.store.lock();
    if (!store) return;
    if (store->isShuttingDown()) return done(std::nullopt);
    offMain(
        env, runner_detail::jobContext(),
        [fs = store->services().fileSystem, source] { return fs->stat(source); },
        [env, source, destination, done = std::move(done)](RunnerWorkspace& s,
                                                           filekitcore::FSResult<filekitcore::FileItem> item) mutable {
            if (!item || item->kind != filekitcore::FileKind::file || s.isShuttingDown()) return done(std::nullopt);
            fileops::OperationPlan plan;
            plan.entries.push_back(fileops::PlannedEntry{fileops::WalkedEntry{*item, source, {}, 0}, destination,
                                                         fileops::PlannedAction::copyFile(fileops::CommitMode::create),
                                                         std::nullopt});
            plan.operation = OperationKind::copy;
            plan.report.requiredBytes = item->logicalSize;
            auto& services = s.services();
            offMain(
                env, runner_detail::jobContext(),
                [queue = services.queue, fs = services.fileSystem, attributor = services.volumeAttributor,
                 plan = std::move(plan)]() mutable {
                    return queue->submit(std::move(plan), fs, attributor, fileops::UndoPolicy::none(), true);
                },
                [source, destination, done = std::move(done)](RunnerWorkspace& st, JobID id) {
                    st.jobs().track(id, OperationKind::copy, RemoteViewText::jobTitle(destination.lastComponent().value_or("")),
                                    filekitcore::UndoTier::none, {}, {source});
                    st.jobs().startPollingIfNeeded();
                    st.viewingJobs().insert(id);
                    done(id);
                });
        });
}

}  // namespace zorvik::commands::OperationRunner
