#include "Commands/CommandSets/TransferCommands.h"

#include "Commands/CommandSets/CommandSetSupport.h"
#include "Commands/Jobs/JobTitles.h"
#include "Commands/Jobs/JobTracker.h"
#include "Commands/Jobs/RunnerQuestions.h"
#include "Commands/Jobs/Submission.h"
#include "Commands/Jobs/TrackedActivity.h"
#include "Commands/Jobs/WorkspaceWriteProtection.h"
#include "Commands/Localization.h"
#include "Commands/Workspace/WorkspaceStore.h"

namespace zorvik::commands::TransferCommands {

namespace {

using filekitcore::AnyError;
using filekitcore::FSPath;
using fileops::OperationKind;
using OperationRunner::ListedIdentities;

bool noWriteProtectionReason(const CommandID& id, const CommandContext& c) {
    return !writeProtectionReason(id, c.sourceTabIsWriteProtected, c.targetTabIsWriteProtected);
}

// True when the tabs allow the write; otherwise their refusal is posted.
bool permitted(const CommandID& id, const CommandContext& context, WorkspaceStore& store) {
    return WriteProtectionGate::permit(writeProtectionReason(id, context), store.source().stack(),
                                       store.target().stack(), [&store](TransientStatus s) { store.post(s); });
}

std::string groupTitle(OperationKind kind, std::int64_t count) {
    const std::string text = OperationRunner::objectCount(count);
    if (kind == OperationKind::trash) return localized(LocalizationValue("In den Papierkorb: %@", {text}));
    return localized(LocalizationValue("Löschen: %@", {text}));
}

// One run of the per-parent submission; it lives until its last callback.
struct PerParentRun : std::enable_shared_from_this<PerParentRun> {
    RunnerEnvironment env;
    OperationKind kind = OperationKind::trash;
    std::vector<FSPath> sources;
    ListedIdentities listed;
    std::vector<std::pair<FSPath, std::vector<FSPath>>> groups;
    TransferKey key;
    std::vector<PlannedOperation> planned;
    CommandCompletion done;
    std::shared_ptr<OperationRunner::PlanningRow> row;
    bool cleanedUp = false;

    std::shared_ptr<RunnerWorkspace> store() const { return env.store.lock(); }

    void start(RunnerWorkspace& s) {
        groups = OperationRunner::groupedByParent(sources, [](const FSPath& p) { return p.parent(); });
        if (groups.empty()) return done({});
        key = TransferKey(kind, sources, groups.front().first);
        if (s.transfersInFlight().isBusy(key)) {
            s.post(WorkspaceStore::duplicateTransferStatus());
            if (s.onDuplicateJob()) s.onDuplicateJob()();
            return OperationRunner::reportShutdownGate(env, [done = done] { done({}); });
        }
        // The key goes in before anything can wait, so a second request meanwhile is a duplicate.
        s.transfersInFlight().planning.insert(key);
        s.acceptJob(kind == OperationKind::trash ? JobAcceptedKind::trash : JobAcceptedKind::delete_,
                    static_cast<std::int64_t>(sources.size()), sources);
        s.beginPlanning();
        row = OperationRunner::PlanningRow::show(env, s, groupTitle(kind, static_cast<std::int64_t>(sources.size())));
        planGroup(0);
    }

    void planGroup(std::size_t index) {
        if (index == groups.size()) return submit();
        auto self = shared_from_this();
        OperationRunner::plan(row->environment(), kind, groups[index].second, groups[index].first, {}, true, listed,
                              [self, index](PlanResult result) {
                                  if (!result) return self->finish(std::unexpected(result.error()));
                                  if (auto* operation = result->plannedOperation()) {
                                      self->planned.push_back(std::move(*operation));
                                      return self->planGroup(index + 1);
                                  }
                                  if (auto* error = result->failure()) {
                                      // Nothing of this command is submitted, not even the groups planned before.
                                      auto s = self->store();
                                      if (!s) return self->finish({});
                                      s->services().presenter->showError(*error, [] {});
                                      return self->finish({});
                                  }
                                  OperationRunner::reportShutdownGate(self->env, [self] { self->finish({}); });
                              });
    }

    void submit() {
        if (!store()) return finish({});
        JobGroup group{filekitcore::Uuid::random(), groupTitle(kind, static_cast<std::int64_t>(sources.size()))};
        auto self = shared_from_this();
        OperationRunner::Submitter submitting = [self, group](PlannedOperation operation,
                                                              OperationRunner::JobDone jobDone) {
            OperationRunner::submit(self->env, std::move(operation), group,
                                    [self, jobDone = std::move(jobDone)](std::optional<fileops::JobID> id) {
                                        if (id) {
                                            if (auto s = self->store()) {
                                                auto& registry = s->transfersInFlight();
                                                registry.planning.erase(self->key);
                                                registry.running.insert_or_assign(*id, self->key);
                                            }
                                        }
                                        jobDone(id);
                                    });
        };
        OperationRunner::submitAll(env, std::move(planned), group, std::move(submitting),
                                   [self](std::vector<fileops::JobID> ids) {
                                       if (!ids.empty()) return self->finish({});
                                       OperationRunner::reportShutdownGate(self->env, [self] { self->finish({}); });
                                   });
    }

    // The clean-up of every way out once the key is registered.
    void finish(CommandResult result) {
        if (!cleanedUp) {
            cleanedUp = true;
            if (auto s = store()) {
                s->endPlanning();
                s->transfersInFlight().planning.erase(key);
            }
            if (row) row->end();
        }
        done(std::move(result));
    }
};

void submitPerParent(OperationKind kind, std::vector<FSPath> sources, ListedIdentities listed, WorkspaceStore& store,
                     CommandCompletion done) {
    auto run = std::make_shared<PerParentRun>();
    run->env = CommandSets::runnerEnvironment(store);
    run->kind = kind;
    run->sources = std::move(sources);
    run->listed = std::move(listed);
    run->done = std::move(done);
    run->start(store);
}

CommandSets::Action transfer(CommandID id, OperationKind kind) {
    return [id, kind](const CommandContext& context, WorkspaceStore& store, CommandCompletion done) {
        if (!permitted(id, context, store)) return done({});
        auto sources = context.sourcePaths();
        auto listed = context.listedIdentities(sources);
        OperationRunner::planSubmitAndReport(CommandSets::runnerEnvironment(store), kind, std::move(sources),
                                             context.target.location.path, std::move(listed),
                                             [done = std::move(done)](std::expected<void, AnyError> r) { done(r); });
    };
}

bool ruleA(const CommandID& id, const CommandContext& c) {
    return !c.quickViewOnActiveSide && !c.effectiveSelection.empty() && !c.target.location.isVirtual() &&
           !c.target.listing.isFailed() && noWriteProtectionReason(id, c);
}

std::vector<Command> makeAll() {
    using CommandSets::make;
    std::vector<Command> set;
    set.push_back(make(CommandID::copy, "Kopieren", "Dateien kopieren", "F5",
                       [](const CommandContext& c) { return ruleA(CommandID::copy, c); },
                       transfer(CommandID::copy, OperationKind::copy)));
    set.push_back(make(CommandID::move, "Verschieben", nullptr, "F6",
                       [](const CommandContext& c) { return ruleA(CommandID::move, c); },
                       transfer(CommandID::move, OperationKind::move)));
    set.push_back(make(
        CommandID::trash, "In den Papierkorb", nullptr, "F8",
        [](const CommandContext& c) {
            return !c.effectiveSelection.empty() && c.capabilities.supportsTrash && !c.quickViewOnActiveSide &&
                   noWriteProtectionReason(CommandID::trash, c);
        },
        [](const CommandContext& context, WorkspaceStore& store, CommandCompletion done) {
            if (!permitted(CommandID::trash, context, store)) return done({});
            auto sources = context.sourcePaths();
            auto listed = context.listedIdentities(sources);
            submitPerParent(OperationKind::trash, std::move(sources), std::move(listed), store, std::move(done));
        }));
    set.push_back(make(
        CommandID::deletePermanently, "Endgültig löschen", nullptr, "shift+F8",
        [](const CommandContext& c) {
            return !c.effectiveSelection.empty() && !c.quickViewOnActiveSide &&
                   noWriteProtectionReason(CommandID::deletePermanently, c);
        },
        [](const CommandContext& context, WorkspaceStore& store, CommandCompletion done) {
            if (!permitted(CommandID::deletePermanently, context, store)) return done({});
            ConfirmRequest request;
            request.title = localized(LocalizationValue("Endgültig löschen?"));
            request.message = localized(LocalizationValue(
                "Ohne Umweg über den Papierkorb entfernen: %@. Das lässt sich nicht rückgängig machen.",
                {OperationRunner::objectCount(static_cast<std::int64_t>(context.effectiveSelection.size()))}));
            request.destructive = true;
            std::weak_ptr<WorkspaceStore> weak = store.weak_from_this();
            store.services().presenter->confirm(
                request, [weak, sources = context.sourcePaths(), listed = context.listedIdentities(),
                          done = std::move(done)](bool proceed) mutable {
                    auto s = weak.lock();
                    if (!s || !proceed) return done({});
                    submitPerParent(OperationKind::delete_, std::move(sources), std::move(listed), *s, std::move(done));
                });
        }));
    return set;
}

}  // namespace

const std::vector<Command>& all() {
    static const std::vector<Command> commands = makeAll();
    return commands;
}

}  // namespace zorvik::commands::TransferCommands
