#include "Commands/Jobs/SyncRuns.h"

#include "Commands/Archives/ArchiveTransferGate.h"
#include "Commands/CommandServices.h"
#include "Commands/Jobs/RunnerQuestions.h"
#include "Commands/Jobs/JobTitles.h"
#include "Commands/Jobs/JobTracker.h"
#include "Commands/Jobs/RunnerTasks.h"
#include "Commands/Jobs/Submission.h"
#include "Commands/Localization.h"
#include "FileKitCore/ByteSum.h"
#include "FileKitCore/FileSystem.h"
#include "FileOps/Engine/Journal.h"
#include "FileOps/Planning/Planner.h"
#include "FileOps/Queue/FileOperationQueue.h"
#include "FileOps/Undo/UndoPlanner.h"

#include <algorithm>

namespace zorvik::commands::OperationRunner {

using filekitcore::EntryState;
using filekitcore::FSPath;
using filekitcore::UndoTier;
using fileops::JobID;
using fileops::OperationPlan;

OperationPlan combined(const std::vector<SyncPlan>& plans) {
    OperationPlan joined;
    joined.operation = fileops::OperationKind::copy;
    joined.isSync = true;
    for (const auto& sync : plans) {
        joined.entries.insert(joined.entries.end(), sync.plan.entries.begin(), sync.plan.entries.end());
        joined.report.requiredBytes = filekitcore::ByteSum::clamped(joined.report.requiredBytes, sync.plan.report.requiredBytes);
    }
    if (plans.size() == 2) joined.directionSplit = plans.front().plan.entries.size();
    return joined;
}

std::vector<SyncRowResult> outcomes(const fileops::Journal& journal) {
    std::vector<SyncRowResult> results;
    results.reserve(journal.plan.entries.size());
    for (std::size_t row = 0; row < journal.plan.entries.size(); ++row) {
        SyncRowResult result{journal.plan.entries[row].source.relativePath, SyncRowResult::Outcome::notRun()};
        const auto& entry = row < journal.results.size() ? journal.results[row] : std::nullopt;
        if (entry) {
            switch (entry->state.kind()) {
                case EntryState::Kind::failed: result.outcome = SyncRowResult::Outcome::failed(entry->rawErrno); break;
                case EntryState::Kind::done: result.outcome = SyncRowResult::Outcome::done(); break;
                case EntryState::Kind::needsAttention:
                case EntryState::Kind::changedSinceCompare:
                    result.outcome = SyncRowResult::Outcome::changedSinceCompare();
                    break;
                default: break;
            }
        }
        results.push_back(std::move(result));
    }
    return results;
}

namespace {

struct SyncTargetFacts {
    UndoTier tier = UndoTier::full;
    std::vector<FSPath> roots;  // the distinct target roots, in plan order
};

using Restored = std::optional<std::pair<OperationPlan, std::shared_ptr<fileops::ArchiveExtraction>>>;

// The rows refused by the gate become archive skips with the reason of the refused path above them.
OperationPlan restorePlan(const OperationPlan& plan, const ArchiveTransferContext& context) {
    OperationPlan out;
    out.operation = plan.operation;
    out.report = plan.report;
    out.unresolvedOperationConflicts = plan.unresolvedOperationConflicts;
    out.isSync = plan.isSync;
    out.directionSplit = plan.directionSplit;
    for (const auto& entry : plan.entries) {
        if (!entry.source.path.isArchive() || !fileops::Planner::isExcluded(entry.source.path, context.excluded)) {
            out.entries.push_back(entry);
            continue;
        }
        auto reason = filekitcore::ArchiveSkipReason::notExtractable;
        for (const auto& [id, skipped] : context.skipped) {
            const FSPath refused(filekitcore::FSEndpoint::archive(id), skipped.path, true);
            if (entry.source.path.isDescendant(refused, true)) {
                reason = fileops::ArchiveTransferPlan::skip(skipped.reason);
                break;
            }
        }
        out.entries.push_back({entry.source, entry.target,
                               fileops::PlannedAction::skip(fileops::SkipReason::archive(reason)), std::nullopt});
    }
    return out;
}

// Passes the archive rows of a restore through the copy-out gate; none when it stops.
void prepareRestore(const RunnerEnvironment& env, OperationPlan plan, FSPath targetRoot, std::function<void(Restored)> done) {
    std::vector<FSPath> sources;
    for (const auto& entry : plan.entries)
        if (entry.source.path.isArchive() && std::ranges::find(sources, entry.source.path) == sources.end())
            sources.push_back(entry.source.path);
    ArchiveTransferGate::prepare(env, std::move(sources), false, [env, plan = std::move(plan), targetRoot, done](
                                                                  ArchiveTransferOutcome outcome) mutable {
        if (!outcome.context) return done(std::nullopt);
        auto context = std::make_shared<ArchiveTransferContext>(std::move(*outcome.context));
        const auto& budget = context->budget;
        ArchiveSpaceNeed need{budget.declaredBytes, budget.estimatedUnknownBytes, budget.reserveBytes()};
        confirmArchiveSpace(env, need, targetRoot, [env, plan = std::move(plan), context, done](bool go) mutable {
            if (!go) return done(std::nullopt);
            ArchiveTransferGate::extraction(
                env, *context, true,
                [env, plan = std::move(plan), context, done](ArchiveTransferGate::ExtractionResult made) {
                    auto store = env.store.lock();
                    if (!store) return;
                    if (!made) {
                        if (!made.error().is<ArchiveServerCheckFailed>())
                            store->post({localized("Die Quarantäne des Archivs lässt sich nicht lesen. Nichts wurde kopiert."), true});
                        return done(std::nullopt);
                    }
                    auto restored = restorePlan(plan, *context);
                    if (context->skippedNote) store->post({*context->skippedNote, false});
                    done(std::pair{(*made)->ordered(restored), *made});
                });
        });
    });
}

void submitSync(const RunnerEnvironment& env, PlannedOperation operation,
                std::function<void(std::optional<std::vector<SyncRowResult>>)> done) {
    submit(env, std::move(operation), std::nullopt, [env, done](std::optional<JobID> id) {
        auto st = env.store.lock();
        if (!st) return;
        if (!id) return done(std::nullopt);
        st->jobs().awaitTerminal(*id, [env, id = *id, done](std::optional<filekitcore::JobState>) {
            auto again = env.store.lock();
            if (!again) return;
            auto journal = again->services().queue->journal(id);
            if (!journal) return done(std::vector<SyncRowResult>{});
            done(outcomes(*journal));
        });
    });
}

}  // namespace

void runSync(const RunnerEnvironment& env, std::vector<SyncPlan> plans, FSPath leftRoot, FSPath rightRoot,
             std::function<void(std::optional<std::vector<SyncRowResult>>)> done) {
    auto store = env.store.lock();
    if (!store) return;
    if (store->isShuttingDown() || plans.empty()) return done(std::nullopt);
    std::int64_t total = 0;
    for (const auto& sync : plans) total = filekitcore::ByteSum::clamped(total, sync.rows);
    store->acceptJob(JobAcceptedKind::sync, total, {});
    const auto policy = store->defaults().undoPolicy;
    auto shared = std::make_shared<std::vector<SyncPlan>>(std::move(plans));

    runner_detail::offMain(
        env, runner_detail::jobContext(),
        [fs = store->services().fileSystem, shared, leftRoot, rightRoot, policy] {
            SyncTargetFacts facts;
            for (const auto& sync : *shared) {
                const FSPath& root = sync.target == CompareSide::left ? leftRoot : rightRoot;
                auto capabilities = fileops::Planner::targetCapabilities(root, *fs);
                facts.tier = std::max(facts.tier, fileops::UndoPlanner::tier(sync.plan, capabilities, policy));
                if (std::ranges::find(facts.roots, root) == facts.roots.end()) facts.roots.push_back(root);
            }
            return facts;
        },
        [env, shared, leftRoot, rightRoot, policy, total, done = std::move(done)](RunnerWorkspace& s, SyncTargetFacts facts) {
            OperationPlan joined = combined(*shared);
            const bool fromArchive = std::ranges::any_of(joined.entries, [](const fileops::PlannedEntry& e) {
                return e.source.path.isArchive();
            });
            PlannedOperation operation;
            operation.plan = std::move(joined);
            operation.kind = fileops::OperationKind::copy;
            operation.sources = {leftRoot, rightRoot};
            operation.targetParent = facts.roots.front();
            operation.tier = facts.tier;
            operation.undoPolicy = policy;
            operation.title = localized({"Abgleichen: %@", {objectCount(total)}});
            operation.extraTouched = facts.roots;
            if (!fromArchive) return submitSync(env, std::move(operation), std::move(done));
            if (std::ranges::any_of(facts.roots, [](const FSPath& root) { return root.isArchive(); })) {
                s.post({localized("Schreibgeschützt: Es gibt nichts abzugleichen."), true});
                return done(std::nullopt);
            }
            auto plan = std::move(operation.plan);
            prepareRestore(env, std::move(plan), facts.roots.front(),
                           [env, operation = std::move(operation), done](Restored restored) mutable {
                               if (!restored) return done(std::nullopt);
                               operation.plan = std::move(restored->first);
                               operation.archive = std::move(restored->second);
                               submitSync(env, std::move(operation), std::move(done));
                           });
        });
}

}  // namespace zorvik::commands::OperationRunner
