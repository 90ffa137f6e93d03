#include "Commands/Jobs/PlanningRounds.h"

#include "Commands/Archives/ArchiveTransferGate.h"
#include "Commands/CommandServices.h"
#include "Commands/Jobs/ConflictSheetModel.h"
#include "Commands/Jobs/RunnerQuestions.h"
#include "Commands/Jobs/RunnerTasks.h"
#include "Commands/Jobs/Submission.h"
#include "Commands/Localization.h"
#include "Commands/OperationDefaults.h"
#include "FileKitCore/ByteSum.h"
#include "FileKitCore/FileSystem.h"
#include "FileKitCore/Operations/Writing.h"
#include "FileOps/Leftovers/LeftoverScope.h"
#include "FileOps/Planning/CloneDecision.h"
#include "FileOps/Planning/ConflictLedger.h"
#include "FileOps/Planning/PlanError.h"
#include "FileOps/Planning/Planner.h"
#include "FileOps/Planning/PreflightReport.h"
#include "FileOps/Planning/TreeWalker.h"
#include "FileOps/Undo/UndoPlanner.h"

#include <algorithm>
#include <cerrno>
#include <memory>
#include <optional>

namespace zorvik::commands::OperationRunner {

using filekitcore::AnyError;
using filekitcore::Conflict;
using filekitcore::ConflictKind;
using filekitcore::FSPath;
using filekitcore::Verdict;
using fileops::OperationKind;
using fileops::OperationPlan;

PresentedError presented(const fileops::PlanError& error) {
    using Kind = fileops::PlanError::Kind;
    auto path = error.path() ? std::optional<FSPath>(*error.path()) : std::nullopt;
    switch (error.kind) {
        case Kind::trashUnavailable: return {localized("Dieser Datenträger hat keinen Papierkorb."), {}, path, {}};
        case Kind::targetInsideSource: return {localized("Das Ziel liegt im Quellordner."), {}, path, {}};
        case Kind::notPlannedFromSources: return {localized("Dieser Auftrag lässt sich so nicht planen."), {}, {}, {}};
        case Kind::staleListing: return {localized("Liste veraltet, neu gelesen."), {}, path, {}};
    }
    return {};
}

PresentedError presented(const fileops::PreflightError& error) {
    using Kind = fileops::PreflightError::Kind;
    auto first = error.paths.empty() ? std::nullopt : std::optional<FSPath>(error.paths.front());
    if (error.kind == Kind::targetUnreadable) {
        return {localized("Der Zielordner ließ sich nicht lesen. Nichts wurde geändert."), {}, first, {}};
    }
    return {localized("Im Ziel blieben leere Prüfdateien liegen. Löschen Sie sie und versuchen Sie es dann noch "
                      "einmal."),
            {}, first, {}};
}

PresentedError presented(const fileops::WalkError& error) {
    if (error.kind == fileops::WalkError::Kind::rootNotFound) {
        return {localized("Die Quelle ließ sich nicht lesen. Nichts wurde geändert."), {}, error.path, {}};
    }
    return {localized("Ein Ordner ließ sich nicht vollständig lesen. Nichts wurde geändert."), {}, error.path, {}};
}

namespace {

using runner_detail::offMain;
using runner_detail::whileAlive;

// What one planner run gives back to the main thread.
struct PlannerRoundResult {
    std::expected<OperationPlan, AnyError> plan;
    filekitcore::FSCapabilities capabilities;
    filekitcore::UndoTier tier = filekitcore::UndoTier::none;
};

// The worker side of the space question: bytes written without the cloned rows, and whether the
// first source shares the target's volume.
struct SpaceQuestionFacts {
    std::int64_t transferred = 0;
    bool sameVolume = false;
};

bool verdictListHas(const std::vector<Verdict>& list, const Verdict& v) {
    return std::ranges::find(list, v) != list.end();
}

// The planner's error as the request's end: an outcome, or the error to pass on.
PlanResult outcomeOfPlannerError(const AnyError& error, bool reportsReadFailures, RunnerWorkspace& store) {
    if (const auto* plan = error.as<fileops::PlanError>()) {
        if (plan->kind == fileops::PlanError::Kind::staleListing) {
            store.reportStaleListing();
            return PlanOutcome::cancelled();
        }
        return PlanOutcome::failed(presented(*plan));
    }
    if (error.is<fileops::PlanCancelled>()) return PlanOutcome::cancelled();
    if (const auto* preflight = error.as<fileops::PreflightError>()) {
        if (reportsReadFailures) return PlanOutcome::failed(presented(*preflight));
        return std::unexpected(error);
    }
    if (const auto* walk = error.as<fileops::WalkError>()) {
        if (reportsReadFailures) return PlanOutcome::failed(presented(*walk));
        return std::unexpected(error);
    }
    if (const auto* write = error.as<filekitcore::WriteError>(); write && write->kind == filekitcore::WriteError::Kind::posix) {
        if (write->code == ENOSPC) {
            return PlanOutcome::failed({localized("Kein Platz mehr auf dem Zieldatenträger"), ENOSPC, write->path, {}});
        }
        if (reportsReadFailures) {
            return PlanOutcome::failed(
                {localized("Im Zielordner lässt sich nicht schreiben. Nichts wurde geändert."), write->code, write->path, {}});
        }
        return std::unexpected(error);
    }
    if (auto carried = error.errnoValue(); carried && reportsReadFailures) {
        return PlanOutcome::failed({localized("Die Quelle ließ sich nicht lesen. Nichts wurde geändert."), *carried, {}, {}});
    }
    return std::unexpected(error);
}

class PlanRequest : public std::enable_shared_from_this<PlanRequest> {
public:
    RunnerEnvironment env;
    OperationKind kind = OperationKind::copy;
    std::vector<FSPath> sources;
    FSPath target;
    Decisions decisions;
    bool reportsReadFailures = false;
    ListedIdentities listed;
    std::function<void(PlanResult)> done;

    // A callback that runs on the main thread with this request and the store, while the store exists.
    template <class... Args, class Fn>
    auto whileAliveSelf(Fn fn) {
        return whileAlive<Args...>(env, [self = shared_from_this(), fn = std::move(fn)](RunnerWorkspace& store,
                                                                                        Args... args) mutable {
            fn(*self, store, std::move(args)...);
        });
    }

    void start(RunnerWorkspace& store) {
        if (store.isShuttingDown()) return done(PlanOutcome::cancelled());
        // The paths are gathered on a worker: the main thread goes back to showing the request's row.
        // Nothing changes the sources until the answer is back.
        offMain(env, runner_detail::jobContext(env),
                [self = shared_from_this()] { return serverEndQuestion(self->sources, self->target); },
                [self = shared_from_this()](RunnerWorkspace& s, ServerEndQuestion question) {
                    askServerEnd(std::move(question), s.services().volumes,
                                 self->whileAliveSelf<bool>([](PlanRequest& me, RunnerWorkspace& st, bool serverEnd) {
                                     me.prepare(st, serverEnd);
                                 }));
                });
    }

private:
    using ConflictLedger = fileops::ConflictLedger;

    // Fixed for the request.
    ConflictLedger::Presets presets_;
    ConflictLedger ledger_;
    std::unordered_map<ConflictKind, Verdict> perKindAnswers_;
    bool crossEndpoint_ = false;
    bool notAllLocal_ = false;
    // Carried from round to round.
    int round_ = 0;
    bool sheetAnswered_ = false;
    // This round's.
    OperationPlan plan_;
    filekitcore::FSCapabilities capabilities_;
    filekitcore::UndoTier tier_ = filekitcore::UndoTier::none;
    Withheld withheld_;
    std::vector<Conflict> open_;
    std::optional<ArchiveTransferContext> archive_;

    void prepare(RunnerWorkspace& store, bool serverEnd) {
        presets_ = store.defaults().presets;
        if (serverEnd) {
            std::erase_if(presets_, [](const auto& entry) { return entry.second == Verdict::overwriteWhenOlder(); });
        }
        auto ledger = ConflictLedger::make(presets_);
        if (!ledger) return done(std::unexpected(AnyError(ledger.error())));
        ledger_ = std::move(*ledger);
        if (kind != OperationKind::copy && kind != OperationKind::move) return prepared(store);
        ArchiveTransferGate::prepare(env, sources, true, [self = shared_from_this()](ArchiveTransferOutcome outcome) {
            auto s = self->env.store.lock();
            if (!s) return;
            if (outcome.kind == ArchiveTransferOutcome::Kind::stop) return self->done(PlanOutcome::cancelled());
            if (outcome.context) self->keepArchiveContext(std::move(*outcome.context));
            self->prepared(*s);
        });
    }

    // Keeps the context of a copy out of archives; a repeated archive source goes.
    void keepArchiveContext(ArchiveTransferContext context) {
        archive_ = std::move(context);
        std::unordered_set<fileops::ArchiveSourceKey> seen;
        std::erase_if(sources, [&](const FSPath& source) {
            return source.isArchive() && !seen.insert(fileops::ArchiveSourceKey::of(source)).second;
        });
    }

    void prepared(RunnerWorkspace& store) {
        crossEndpoint_ = std::ranges::any_of(sources, [&](const FSPath& s) { return s.endpoint() != target.endpoint(); });
        notAllLocal_ = !target.isLocal() || std::ranges::any_of(sources, [](const FSPath& s) { return !s.isLocal(); });
        runRound(store);
    }

    void runRound(RunnerWorkspace& store) {
        if (runner_detail::planningStopped(env)) return done(PlanOutcome::cancelled());
        const auto& volumes = store.services().volumes;
        if (!volumes) return runPlanner(store, "unknown");
        volumes->fsTypeName(target, whileAliveSelf<std::string>([](PlanRequest& self, RunnerWorkspace& s,
                                                                                     std::string typeName) {
            self.runPlanner(s, std::move(typeName));
        }));
    }

    void runPlanner(RunnerWorkspace& store, std::string typeName) {
        auto& services = store.services();
        auto context = runner_detail::jobContext(env);
        context = services.leftovers
                      ? context.withValue(fileops::LeftoverScope{services.leftovers, nullptr, std::nullopt})
                      : context.withoutValue<fileops::LeftoverScope>();
        auto policy = store.defaults().undoPolicy;
        offMain(
            env, std::move(context),
            [fs = services.fileSystem, sources = sources, target = target, kind = kind, typeName = std::move(typeName),
             ledger = ledger_, decisions = decisions, listed = listed, policy,
             excluded = archive_ ? archive_->excluded : std::unordered_set<fileops::ArchiveSourceKey>{}] {
                PlannerRoundResult result{fileops::Planner::plan(sources, target, kind, *fs, typeName, ledger, decisions, excluded, listed),
                                   {}, filekitcore::UndoTier::none};
                if (result.plan) {
                    result.capabilities = fileops::Planner::targetCapabilities(target, *fs);
                    result.tier = fileops::UndoPlanner::tier(*result.plan, result.capabilities, policy);
                }
                return result;
            },
            [self = shared_from_this()](RunnerWorkspace& s, PlannerRoundResult result) { self->planned(s, std::move(result)); });
    }

    void planned(RunnerWorkspace& store, PlannerRoundResult result) {
        // A stopped planning ends as cancelled, whatever its last round met on the way out.
        if (runner_detail::planningStopped(env)) return done(PlanOutcome::cancelled());
        if (!result.plan) return done(outcomeOfPlannerError(result.plan.error(), reportsReadFailures, store));
        plan_ = std::move(*result.plan);
        capabilities_ = result.capabilities;
        tier_ = result.tier;
        withheld_ = withheldVerdicts(capabilities_.atomicReplace, kind == OperationKind::move && notAllLocal_);
        open_.clear();
        for (const auto& entry : plan_.entries) {
            if (const auto* conflict = entry.action.conflict()) open_.push_back(*conflict);
        }
        open_.insert(open_.end(), plan_.unresolvedOperationConflicts.begin(), plan_.unresolvedOperationConflicts.end());
        if (open_.empty()) return noOpenConflicts(store);
        ask(store);
    }

    std::vector<Verdict> offeredFor(ConflictKind conflictKind) const {
        std::vector<Verdict> offered = Verdict::offered(conflictKind);
        if (auto it = withheld_.find(conflictKind); it != withheld_.end()) {
            std::erase_if(offered, [&](const Verdict& v) { return verdictListHas(it->second, v); });
        }
        return offered;
    }

    void ask(RunnerWorkspace& store) {
        ConflictRequest request;
        request.plan = plan_;
        request.open = open_;
        request.tier = tier_;
        for (const auto& conflict : open_) {
            if (request.offeredPerRow.contains(conflict.kind)) continue;
            auto offered = offeredFor(conflict.kind);
            auto ordinary = offered;
            std::erase_if(ordinary, [](const Verdict& v) { return !v.isTransferable(); });
            request.offeredPerRow.emplace(conflict.kind, std::move(offered));
            request.offeredPerKind.emplace(conflict.kind, std::move(ordinary));
        }
        if (!target.isLocal() && !capabilities_.atomicReplace) request.notices.push_back(ConflictNotice::overwriteRefused);
        if (notAllLocal_) request.notices.push_back(ConflictNotice::timesInWholeSeconds);
        store.services().presenter->resolveConflicts(
            request, whileAliveSelf<ConflictAnswer>([](PlanRequest& self, RunnerWorkspace& s, ConflictAnswer answer) {
                self.answered(s, std::move(answer));
            }));
    }

    const Conflict* firstOpen(ConflictKind conflictKind) const {
        auto it = std::ranges::find_if(open_, [&](const Conflict& c) { return c.kind == conflictKind; });
        return it == open_.end() ? nullptr : &*it;
    }

    void answered(RunnerWorkspace& store, ConflictAnswer answer) {
        if (answer.isCancelled()) return done(PlanOutcome::cancelled());
        const auto& resolved = *answer.resolved;
        for (const auto& [conflictKind, verdict] : resolved.perKind) {
            if (verdict.kind() == Verdict::Kind::cancel) return done(PlanOutcome::cancelled());
        }
        for (ConflictKind conflictKind : filekitcore::allConflictKinds) {
            auto it = resolved.perKind.find(conflictKind);
            if (it == resolved.perKind.end()) continue;
            const Verdict& verdict = it->second;
            auto withheld = withheld_.find(conflictKind);
            const bool refused = !verdict.isOffered(conflictKind) || !verdict.isTransferable() ||
                                 (withheld != withheld_.end() && verdictListHas(withheld->second, verdict));
            if (!refused) continue;
            const Conflict* first = firstOpen(conflictKind);
            PresentedError error{localized("Diese Antwort lässt sich nicht auf alle Zeilen dieser Art anwenden."), {},
                                 first ? std::optional<FSPath>(first->source) : std::nullopt, {}};
            store.services().presenter->showError(
                error, whileAliveSelf<>([](PlanRequest& self, RunnerWorkspace& s) { self.nextRound(s); }));
            return;
        }
        for (ConflictKind conflictKind : filekitcore::allConflictKinds) {
            auto it = resolved.perKind.find(conflictKind);
            if (it == resolved.perKind.end()) continue;
            perKindAnswers_.insert_or_assign(conflictKind, it->second);
            if (const Conflict* first = firstOpen(conflictKind)) {
                auto recorded = ledger_.record(it->second, *first, fileops::VerdictScope::allOfKind);
                if (!recorded) return done(std::unexpected(AnyError(recorded.error())));
            }
        }
        for (const auto& [conflict, verdict] : resolved.perRow) decisions.insert_or_assign(conflict, verdict);
        if (resolved.unattended) {
            ConflictLedger::Presets unattended;
            for (ConflictKind conflictKind : filekitcore::allConflictKinds) {
                auto preset = presets_.find(conflictKind);
                if (preset != presets_.end() && preset->second.isOffered(conflictKind) &&
                    preset->second.isTransferable() && !ConflictSheetModel::isNeverPreselected(preset->second)) {
                    unattended.insert_or_assign(conflictKind, preset->second);
                } else if (conflictKind == ConflictKind::identicalFile) {
                    unattended.insert_or_assign(conflictKind, Verdict::skipIdentical());
                } else if (conflictKind == ConflictKind::invalidCharacter) {
                    unattended.insert_or_assign(conflictKind, Verdict::replaceInvalidChars());
                } else {
                    unattended.insert_or_assign(conflictKind, Verdict::skip());
                }
            }
            for (const auto& [conflictKind, verdict] : perKindAnswers_) unattended.insert_or_assign(conflictKind, verdict);
            auto rebuilt = ConflictLedger::make(std::move(unattended));
            if (!rebuilt) return done(std::unexpected(AnyError(rebuilt.error())));
            ledger_ = std::move(*rebuilt);
        }
        nextRound(store);
    }

    void nextRound(RunnerWorkspace& store) {
        if (round_ == maxRounds - 1) return done(std::unexpected(AnyError(OperationRunnerError::tooManyRounds(kind))));
        ++round_;
        sheetAnswered_ = true;
        runRound(store);
    }

    void noOpenConflicts(RunnerWorkspace& store) {
        if (kind != OperationKind::copy && kind != OperationKind::move) return finish();
        if (archive_) {
            const auto& budget = archive_->budget;
            ArchiveSpaceNeed need{budget.declaredBytes, budget.estimatedUnknownBytes, budget.reserveBytes()};
            return confirmArchiveSpace(env, need, target, whileAliveSelf<bool>([](PlanRequest& self, RunnerWorkspace& s, bool go) {
                                           if (!go) return self.done(PlanOutcome::cancelled());
                                           self.confirmMove(s);
                                       }));
        }
        const auto available = plan_.report.availableBytes;
        if (!available) return confirmMove(store);
        const std::int64_t written = plan_.writtenBytes();
        if (written <= 0 || written < *available) return confirmMove(store);
        auto& services = store.services();
        std::optional<FSPath> firstSource =
            kind == OperationKind::move && !sources.empty() ? std::optional<FSPath>(sources.front()) : std::nullopt;
        offMain(
            env, runner_detail::jobContext(env),
            [fs = services.fileSystem, attributor = services.volumeAttributor, plan = plan_, firstSource, target = target] {
                SpaceQuestionFacts facts;
                facts.transferred = transferredBytes(plan, *fs);
                if (firstSource && attributor) facts.sameVolume = attributor(*firstSource, target) == true;
                return facts;
            },
            [self = shared_from_this(), available = *available](RunnerWorkspace& s, SpaceQuestionFacts facts) {
                if (facts.transferred <= 0 || facts.transferred < available || facts.sameVolume) {
                    return self->confirmMove(s);
                }
                askForSpace(self->env, facts.transferred, available, self->target,
                            self->whileAliveSelf<bool>([](PlanRequest& me, RunnerWorkspace& st, bool go) {
                                if (!go) return me.done(PlanOutcome::cancelled());
                                me.confirmMove(st);
                            }));
            });
    }

    void confirmMove(RunnerWorkspace&) {
        if (kind != OperationKind::move || !crossEndpoint_ || sheetAnswered_) return finish();
        confirmCrossEndpointMove(env, whileAliveSelf<bool>([](PlanRequest& self, RunnerWorkspace&, bool go) {
                                     if (!go) return self.done(PlanOutcome::cancelled());
                                     self.finish();
                                 }));
    }

    void finish() {
        if (!archive_) return finishWith(nullptr);
        ArchiveTransferGate::extraction(
            env, *archive_, false, [self = shared_from_this()](ArchiveTransferGate::ExtractionResult made) {
                auto store = self->env.store.lock();
                if (!store) return;
                if (!made) {
                    if (made.error().is<ArchiveServerCheckFailed>()) return self->done(PlanOutcome::cancelled());
                    return self->done(PlanOutcome::failed(
                        {localized("Die Quarantäne des Archivs lässt sich nicht lesen. Nichts wurde kopiert."),
                         made.error().errnoValue(), std::nullopt, {}}));
                }
                auto& context = *self->archive_;
                self->plan_ = (*made)->ordered((*made)->addingSkipRows(self->plan_, context.skipped, context.twinFolders,
                                                                       self->sources, self->target));
                if (context.skippedNote)
                    store->post(TransientStatus{*context.skippedNote, false, TransientStatus::defaultDuration});
                self->finishWith(*made);
            });
    }

    void finishWith(std::shared_ptr<fileops::ArchiveExtraction> extraction) {
        auto store = env.store.lock();
        if (!store) return;
        if (runner_detail::planningStopped(env)) return done(PlanOutcome::cancelled());
        PlannedOperation operation;
        operation.plan = std::move(plan_);
        operation.kind = kind;
        operation.sources = sources;
        operation.targetParent = target;
        operation.tier = tier_;
        operation.undoPolicy = store->defaults().undoPolicy;
        if (extraction) {
            operation.spaceNeed = filekitcore::ByteSum::clamped(archive_->budget.declaredBytes,
                                                                archive_->budget.estimatedUnknownBytes);
            operation.archive = std::move(extraction);
        }
        done(PlanOutcome::planned(std::move(operation)));
    }
};

}  // namespace

std::int64_t transferredBytes(const OperationPlan& plan, filekitcore::FileSystem& fs) {
    return plan.writtenBytes(fileops::CloneDecision::plannedClones(plan, fs));
}

void plan(const RunnerEnvironment& env, OperationKind kind, std::vector<FSPath> sources, FSPath targetParent,
          Decisions decisions, bool reportsReadFailures, ListedIdentities listed, std::function<void(PlanResult)> done) {
    auto store = env.store.lock();
    if (!store) return;
    auto request = std::make_shared<PlanRequest>();
    request->env = env;
    request->kind = kind;
    request->sources = std::move(sources);
    request->target = std::move(targetParent);
    request->decisions = std::move(decisions);
    request->reportsReadFailures = reportsReadFailures;
    request->listed = std::move(listed);
    request->done = std::move(done);
    request->start(*store);
}

}  // namespace zorvik::commands::OperationRunner
