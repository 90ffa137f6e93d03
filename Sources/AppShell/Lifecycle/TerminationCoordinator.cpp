#include "AppShell/Lifecycle/TerminationCoordinator.h"

#include "AppShell/Lifecycle/QuitLog.h"
#include "Commands/CommandServices.h"
#include "Commands/Jobs/JobTracker.h"
#include "Commands/Pane/PaneStore.h"
#include "Commands/Workspace/WorkspaceSnapshot.h"
#include "Commands/Workspace/WorkspaceStore.h"
#include "FileKitCore/Concurrency/MainQueue.h"
#include "FileOps/Leftovers/LeftoverLedger.h"

#include <algorithm>
#include <map>
#include <set>
#include <stop_token>
#include <thread>

namespace zorvik::appshell {

using filekitcore::ClockDuration;

struct TerminationCoordinator::Run {
    commands::EditorExitWay way;
    std::function<void(bool)> done;
    QuitStopwatch watch;
    QuitLimits limits;
    ClockDuration remaining{};
    bool connectionsClosed = false;
    bool gaveUp = false;
    bool undoAbandoned = false;
    std::vector<fileops::JobID> ids;

    Run(commands::EditorExitWay w, std::function<void(bool)> d, const filekitcore::Clock& clock)
        : way(w), done(std::move(d)), watch(clock) {}
};

namespace {

// One race of work against a deadline: the first of the two to report decides; the result is
// dropped from the state on the main thread once it ran, so a timer thread never holds it longer.
struct RaceState {
    bool decided = false;
    std::function<void(bool)> result;
    std::stop_source stop;

    void finish(bool value) {
        if (decided) return;
        decided = true;
        stop.request_stop();
        auto call = std::move(result);
        result = nullptr;
        call(value);
    }
};

}  // namespace

std::shared_ptr<TerminationCoordinator> TerminationCoordinator::make(Config config) {
    return std::shared_ptr<TerminationCoordinator>(new TerminationCoordinator(std::move(config)));
}

TerminationCoordinator::TerminationCoordinator(Config config) : config_(std::move(config)) {}

TerminationCoordinator::~TerminationCoordinator() = default;

void TerminationCoordinator::race(ClockDuration limit, std::function<void(Done)> work, std::function<void(bool)> result) {
    auto state = std::make_shared<RaceState>();
    state->result = std::move(result);
    std::thread([state, limit, clock = config_.clock, queue = config_.mainQueue, token = state->stop.get_token()] {
        if (clock->sleepFor(limit, token)) queue->post([state] { state->finish(false); });
    }).detach();
    work([state] { state->finish(true); });
}

void TerminationCoordinator::jobsSettle(std::vector<fileops::JobID> ids, ClockDuration limit,
                                        std::function<void(bool)> result) {
    auto tracker = config_.workspace->jobTracker();
    race(limit, [tracker, ids = std::move(ids)](Done done) {
        auto next = std::make_shared<std::function<void(std::size_t)>>();
        *next = [tracker, ids, done, weakNext = std::weak_ptr(next)](std::size_t index) {
            if (index == ids.size()) return done();
            tracker->awaitTerminal(ids[index], [weakNext, index, keep = weakNext.lock()](auto) {
                if (keep) (*keep)(index + 1);
            });
        };
        (*next)(0);
    }, std::move(result));
}

void TerminationCoordinator::prepareToTerminate(commands::EditorExitWay way, std::function<void(bool)> done) {
    questions(std::make_shared<Run>(way, std::move(done), *config_.clock));
}

void TerminationCoordinator::questions(std::shared_ptr<Run> run) {
    auto& workspace = *config_.workspace;
    auto& hooks = config_.hooks;
    const auto terminal = hooks.terminalWork();
    std::optional<commands::ConfirmRequest> confirmation;
    if (workspace.hasOpenWork() || workspace.isPlanning()) {
        hooks.bringToFront();
        confirmation = commands::ConfirmRequest{
            "Beenden, obwohl Aufträge laufen?",
            terminal.hasRunningCommand
                ? "Beim Beenden werden alle laufenden Aufträge abgebrochen. Im Terminal läuft noch ein Befehl."
                : "Beim Beenden werden alle laufenden Aufträge abgebrochen.",
            true, std::nullopt, false};
    } else if (terminal.hasRunningCommand) {
        hooks.bringToFront();
        confirmation = commands::ConfirmRequest{"Beenden, obwohl ein Befehl läuft?", "Im Terminal läuft noch ein Befehl.",
                                                true, std::nullopt, false};
    } else {
        const auto& editor = workspace.editor();
        if (!terminal.openServerSessions.empty() || hooks.keymapEditorHasDraft() || (editor && editor->isDirty()))
            hooks.bringToFront();
        if (!terminal.openServerSessions.empty())
            confirmation = commands::ConfirmRequest{"Beenden, obwohl Server-Sitzungen offen sind?", "", true,
                                                    std::nullopt, false};
    }
    if (confirmation && !terminal.openServerSessions.empty()) {
        std::string line = "Offene Server-Sitzungen werden beendet: ";
        for (std::size_t i = 0; i < terminal.openServerSessions.size(); ++i)
            line += (i > 0 ? ", " : "") + terminal.openServerSessions[i];
        line += ".";
        confirmation->message = confirmation->message.empty() ? line : confirmation->message + "\n\n" + line;
    }

    auto self = shared_from_this();
    auto editorAndOn = [self, run] {
        // The editor open now; once it agreed to end, its pending crash copies are waited for.
        std::weak_ptr<commands::WorkspaceEditor> editor = self->config_.workspace->editor();
        self->config_.workspace->confirmLeavingEditor(run->way, std::nullopt, [self, run, editor](bool leave) {
            if (!leave) return run->done(false);
            auto onward = [self, run] {
                run->watch.lap("questions");
                self->stop(run);
            };
            if (const auto open = editor.lock()) return open->awaitRecoverySettled(std::move(onward));
            onward();
        });
    };
    auto keymapAndOn = [self, run, editorAndOn] {
        if (!self->config_.hooks.keymapEditorHasDraft()) return editorAndOn();
        self->config_.hooks.confirmLeavingKeymapEditor([run, editorAndOn](bool leave) {
            if (!leave) return run->done(false);
            editorAndOn();
        });
    };
    if (!confirmation || !config_.presenter) return keymapAndOn();
    config_.presenter->confirm(*confirmation, [run, keymapAndOn](bool proceed) {
        if (!proceed) return run->done(false);
        keymapAndOn();
    });
}

void TerminationCoordinator::stop(std::shared_ptr<Run> run) {
    config_.workspace->beginShutdown();
    config_.hooks.cancelMounts();
    config_.hooks.stopSearch();
    config_.hooks.cancelCompareForShutdown();
    run->watch.lap("stop search and compare");
    run->limits = config_.hooks.limits();
    run->remaining = run->limits.quitJobsGrace;
    jobsLoop(run);
}

void TerminationCoordinator::jobsLoop(std::shared_ptr<Run> run) {
    auto& workspace = *config_.workspace;
    if (!workspace.hasRunningJobs()) return jobsAfterLoop(run);
    workspace.jobs().cancelAll();
    run->ids.clear();
    for (const auto& job : workspace.jobs().jobs()) run->ids.push_back(job.id);

    auto self = shared_from_this();
    // Each pass goes on from the event loop, so that a long wait never deepens the stack.
    const auto again = [self, run] { self->config_.mainQueue->post([self, run] { self->jobsLoop(run); }); };
    const auto ask = [self, run, again] {
        auto& ws = *self->config_.workspace;
        if (run->remaining > ClockDuration::zero() || !ws.hasRunningJobs()) return again();
        QuitLog::recordEvent("jobs: deadline reached, asking");
        std::string name;
        for (const auto& job : ws.jobs().jobs())
            if (job.isOpen()) {
                name = job.title;
                break;
            }
        self->config_.quitWait->ask({QuitWaitSubject::Job{name}}, [self, run, again](QuitWaitChoice choice) {
            if (choice == QuitWaitChoice::quitAnyway) {
                run->gaveUp = true;
                return self->jobsAfterLoop(run);
            }
            run->remaining = run->limits.quitWaitExtension;
            again();
        });
    };
    const auto second = [self, run, again, ask] {
        if (!self->config_.quitWait)  // without anyone to ask, the jobs get all the time they need
            return self->jobsSettle(run->ids, ClockDuration::max(), [again](bool) { again(); });
        if (run->remaining <= ClockDuration::zero()) return ask();
        self->jobsSettle(run->ids, run->remaining, [run, ask](bool settled) {
            if (!settled) run->remaining = ClockDuration::zero();
            ask();
        });
    };
    if (run->connectionsClosed) return second();
    const auto slice =
        config_.quitWait ? std::min(run->remaining, connectionCleanupGrace) : connectionCleanupGrace;
    jobsSettle(run->ids, slice, [self, run, slice, second](bool settled) {
        if (settled) return second();
        self->config_.hooks.closeConnections([self, run, slice, second] {
            if (self->config_.quitWait) run->remaining -= slice;
            run->connectionsClosed = true;
            second();
        });
    });
}

void TerminationCoordinator::jobsAfterLoop(std::shared_ptr<Run> run) {
    auto self = shared_from_this();
    const auto hookless = config_.workspace->jobs().terminalJobsBeforeTheirHook();
    if (hookless.empty()) {
        run->watch.lap("jobs");
        return undoAndBackups(run);
    }
    jobsSettle(hookless, fixedGrace, [self, run, hookless](bool settled) {
        if (!settled) {
            QuitLog::recordEvent("jobs: terminal hook deadline reached");
            if (const auto& ledger = self->config_.workspace->services().leftovers) ledger->markDiscardBackups(hookless);
        }
        run->watch.lap("jobs");
        self->undoAndBackups(run);
    });
}

void TerminationCoordinator::undoAndBackups(std::shared_ptr<Run> run) {
    auto self = shared_from_this();
    if (!config_.workspace->hasOpenWork()) return backups(run);
    const auto undoSettles = [self](ClockDuration limit, std::function<void(bool)> result) {
        auto workspace = self->config_.workspace;
        self->race(limit, [workspace](Done done) { workspace->awaitUndoSettled(done); }, std::move(result));
    };
    auto askLoop = std::make_shared<std::function<void()>>();
    *askLoop = [self, run, undoSettles, weakLoop = std::weak_ptr(askLoop)] {
        if (!self->config_.quitWait) {
            run->undoAbandoned = true;
            return self->backups(run);
        }
        QuitLog::recordEvent("undo: deadline reached, asking");
        self->config_.quitWait->ask({QuitWaitSubject::Undo{}}, [self, run, undoSettles, weakLoop](QuitWaitChoice choice) {
            auto loop = weakLoop.lock();
            if (choice == QuitWaitChoice::quitAnyway || !loop) {
                run->undoAbandoned = true;
                return self->backups(run);
            }
            undoSettles(run->limits.quitWaitExtension, [self, run, loop](bool settled) {
                if (settled) return self->backups(run);
                (*loop)();
            });
        });
    };
    undoSettles(fixedGrace, [self, run, askLoop](bool settled) {
        if (settled) return self->backups(run);
        QuitLog::recordEvent("undo: deadline reached");
        (*askLoop)();
    });
}

void TerminationCoordinator::backups(std::shared_ptr<Run> run) {
    auto self = shared_from_this();
    const auto next = [self, run] {
        run->watch.lap("undo and backups");
        self->teardown(run);
    };
    if (!config_.workspace->hasBackupsToDiscard()) return next();
    auto workspace = config_.workspace;
    race(fixedGrace, [workspace](Done done) {
        workspace->discardAllBackups([workspace, done] { workspace->awaitBackupDiscardSettled(done); });
    }, [next](bool settled) {
        if (!settled) QuitLog::recordEvent("backups: deadline reached, quitting");
        next();
    });
}

void TerminationCoordinator::teardown(std::shared_ptr<Run> run) {
    auto self = shared_from_this();
    auto& workspace = *config_.workspace;
    if (workspace.onCancelViewDownloads) workspace.onCancelViewDownloads(std::nullopt);
    const auto purge = [self, run] {
        run->watch.lap("sftp teardown");
        self->config_.hooks.purgeViewCache(fixedGrace, [self, run](std::int64_t spared) {
            if (spared > 0) QuitLog::recordSpared(spared);
            run->watch.lap("purgeAll");
            self->config_.hooks.terminateTerminal();
            self->config_.hooks.awaitTerminalSettled([self, run] {
                run->watch.lap("terminal tabs");
                self->eject(run);
            });
        });
    };
    if (run->connectionsClosed) return purge();
    config_.hooks.closeConnections(purge);
}

void TerminationCoordinator::eject(std::shared_ptr<Run> run) {
    auto self = shared_from_this();
    if (run->undoAbandoned || run->gaveUp || !config_.hooks.ejectsMountsOnQuit()) return save(run);
    const auto total = config_.hooks.limits().quitEjectTotal;
    auto handle = std::make_shared<std::function<void(std::vector<QuitWaitSubject::Share>, std::vector<std::string>)>>();
    const auto end = [self, run] {
        run->watch.lap("eject");
        self->save(run);
    };
    *handle = [self, end, total, weak = std::weak_ptr(handle)](std::vector<QuitWaitSubject::Share> failures,
                                                                std::vector<std::string> failedPoints) {
        if (failures.empty() || !self->config_.quitWait) return end();
        QuitLog::recordEvent("eject: refused or timed out, asking");
        self->config_.quitWait->ask({QuitWaitSubject::Volumes{std::move(failures)}},
                                    [self, end, total, weak, failedPoints](QuitWaitChoice choice) {
            auto next = weak.lock();
            if (choice == QuitWaitChoice::quitAnyway || !next) return end();
            std::vector<OwnMount> retry;
            for (auto& mount : self->config_.hooks.zorvikMounts())
                if (std::ranges::find(failedPoints, mount.mountPoint) != failedPoints.end()) retry.push_back(mount);
            if (retry.empty()) return end();
            self->ejectRound(std::move(retry), total, [next](auto f, auto p) { (*next)(std::move(f), std::move(p)); });
        });
    };
    ejectRound(std::nullopt, total, [handle](auto f, auto p) { (*handle)(std::move(f), std::move(p)); });
}

void TerminationCoordinator::ejectRound(
    std::optional<std::vector<OwnMount>> only, ClockDuration total,
    std::function<void(std::vector<QuitWaitSubject::Share>, std::vector<std::string>)> failures) {
    struct Round {
        std::optional<std::vector<OwnMount>> targets;
        std::map<std::string, volumetopology::EjectReport> reports;
        std::set<std::string> notOwn;
        bool closed = false;
    };
    auto round = std::make_shared<Round>();
    round->targets = only;
    auto self = shared_from_this();

    const auto worker = [self, round, hasList = only.has_value()](Done done) {
        auto step = std::make_shared<std::function<void(std::size_t)>>();
        *step = [self, round, done, weakStep = std::weak_ptr(step)](std::size_t index) {
            auto keep = weakStep.lock();
            if (!keep || round->closed || index >= round->targets->size()) return done();
            const auto mountPoint = (*round->targets)[index].mountPoint;
            if (!self->config_.hooks.ownMountStillValid(mountPoint)) {
                round->notOwn.insert(mountPoint);
                return (*keep)(index + 1);
            }
            self->config_.hooks.ejectVolume(mountPoint, [round, mountPoint, keep, index](volumetopology::EjectReport r) {
                round->reports[mountPoint] = std::move(r);
                (*keep)(index + 1);
            });
        };
        if (hasList) return (*step)(0);
        self->config_.hooks.awaitMountsSettled([self, round, step] {
            if (round->closed) return;
            round->targets = self->config_.hooks.zorvikMounts();
            (*step)(0);
        });
    };
    race(total, worker, [self, round, failures = std::move(failures)](bool) {
        round->closed = true;
        const auto targets = round->targets ? *round->targets : self->config_.hooks.zorvikMounts();
        std::vector<QuitWaitSubject::Share> failed;
        std::vector<std::string> points;
        for (const auto& target : targets) {
            if (round->notOwn.contains(target.mountPoint)) continue;
            const auto report = round->reports.find(target.mountPoint);
            if (report != round->reports.end() &&
                report->second.outcome.kind == volumetopology::UnmountOutcome::Kind::unmounted)
                continue;
            failed.push_back({target.name, report == round->reports.end() ? std::vector<volumetopology::VolumeUser>{}
                                                                           : report->second.users});
            points.push_back(target.mountPoint);
        }
        failures(std::move(failed), std::move(points));
    });
}

void TerminationCoordinator::save(std::shared_ptr<Run> run) {
    auto self = shared_from_this();
    config_.hooks.saveSnapshot(config_.workspace->snapshot(config_.home));
    config_.hooks.flushVisits([self, run] {
        run->watch.lap("save");
        self->config_.workspace->left().stopWatching();
        self->config_.workspace->right().stopWatching();
        run->watch.lap("watchers");
        run->watch.finish();
        self->lastQuitSteps_ = run->watch.steps();
        run->done(true);
    });
}

}  // namespace zorvik::appshell
