#pragma once
// The orderly quit: asks what must be asked, stops background work, cancels and drains the jobs,
// settles undo and its backups, tears down server connections, empties the view-copy cache, ends
// the terminal shells, ejects the application's own shares when the setting asks for it, saves
// the workspace and stops the folder watchers, timing each step in the quit log. Every wait has
// its deadline on the injected clock; where one passes with work still running, the wait sheet
// asks whether to wait longer or quit anyway. Only a declined question stops the quit.
//
// Main thread only. Whatever the application has not built answers the neutral value of its hook.

#include "AppShell/Lifecycle/QuitWaitSheet.h"
#include "Commands/Workspace/WorkspaceNeighbours.h"
#include "FileKitCore/Concurrency/Clock.h"
#include "FileKitCore/Paths/FSPath.h"
#include "FileOps/Engine/JobID.h"
#include "VolumeTopology/VolumeUsers.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zorvik::filekitcore {
class MainQueue;
}  // namespace zorvik::filekitcore

namespace zorvik::commands {
class DialogPresenter;
class WorkspaceStore;
struct WorkspaceSnapshot;
}  // namespace zorvik::commands

namespace zorvik::appshell {

class QuitStopwatch;

struct TerminalWork {
    bool hasRunningCommand = false;
    std::vector<std::string> openServerSessions;  // titles of the open server terminal tabs
};

// The quit's timing table of the network shares.
struct QuitLimits {
    filekitcore::ClockDuration quitJobsGrace = std::chrono::seconds(10);
    filekitcore::ClockDuration quitWaitExtension = std::chrono::seconds(10);
    filekitcore::ClockDuration quitEjectTotal = std::chrono::seconds(10);
};

struct OwnMount {
    std::string name;
    std::string mountPoint;
};

class TerminationCoordinator : public std::enable_shared_from_this<TerminationCoordinator> {
public:
    using Done = std::function<void()>;
    static constexpr filekitcore::ClockDuration connectionCleanupGrace = std::chrono::seconds(5);
    static constexpr filekitcore::ClockDuration fixedGrace = std::chrono::seconds(5);

    struct Hooks {
        std::function<TerminalWork()> terminalWork = [] { return TerminalWork{}; };
        std::function<void()> terminateTerminal = [] {};
        std::function<void(Done)> awaitTerminalSettled = [](Done done) { done(); };
        std::function<void(Done)> closeConnections = [](Done done) { done(); };
        std::function<void()> bringToFront = [] {};
        std::function<bool()> keymapEditorHasDraft = [] { return false; };
        std::function<void(std::function<void(bool)>)> confirmLeavingKeymapEditor = [](auto answer) { answer(true); };
        std::function<void()> stopSearch = [] {};
        std::function<void()> cancelCompareForShutdown = [] {};
        std::function<QuitLimits()> limits = [] { return QuitLimits{}; };
        std::function<bool()> ejectsMountsOnQuit = [] { return false; };
        std::function<std::vector<OwnMount>()> zorvikMounts = [] { return std::vector<OwnMount>{}; };
        std::function<bool(const std::string&)> ownMountStillValid = [](const std::string&) { return false; };
        // Runs the eject (blocking work belongs on a worker) and answers on the main thread.
        std::function<void(const std::string&, std::function<void(volumetopology::EjectReport)>)> ejectVolume =
            [](const std::string&, auto answer) {
                answer(volumetopology::EjectReport{volumetopology::UnmountOutcome::unmounted(), {}});
            };
        std::function<void()> cancelMounts = [] {};
        std::function<void(Done)> awaitMountsSettled = [](Done done) { done(); };
        // Empties the view-copy cache within the limit; answers the number of folders spared.
        std::function<void(filekitcore::ClockDuration, std::function<void(std::int64_t)>)> purgeViewCache =
            [](filekitcore::ClockDuration, auto answer) { answer(0); };
        std::function<void(const commands::WorkspaceSnapshot&)> saveSnapshot = [](const commands::WorkspaceSnapshot&) {};
        std::function<void(Done)> flushVisits = [](Done done) { done(); };
    };

    struct Config {
        std::shared_ptr<commands::WorkspaceStore> workspace;
        std::shared_ptr<commands::DialogPresenter> presenter;  // the quit confirmation
        filekitcore::FSPath home;
        filekitcore::Clock* clock = nullptr;          // required; outlives the coordinator
        filekitcore::MainQueue* mainQueue = nullptr;  // required; outlives the coordinator
        std::shared_ptr<QuitWaitPresenting> quitWait;  // none: no question, waits without end
        Hooks hooks;
    };

    static std::shared_ptr<TerminationCoordinator> make(Config config);
    ~TerminationCoordinator();

    // Runs the sequence; `done` with false only when the user declined a question.
    void prepareToTerminate(commands::EditorExitWay way, std::function<void(bool)> done);
    const std::vector<std::string>& lastQuitSteps() const { return lastQuitSteps_; }

private:
    explicit TerminationCoordinator(Config config);
    struct Run;

    // `work` gets the call that reports it finished; `result` true when it did before the limit.
    void race(filekitcore::ClockDuration limit, std::function<void(Done)> work, std::function<void(bool)> result);
    void jobsSettle(std::vector<fileops::JobID> ids, filekitcore::ClockDuration limit, std::function<void(bool)> result);

    void questions(std::shared_ptr<Run> run);
    void stop(std::shared_ptr<Run> run);
    void jobsLoop(std::shared_ptr<Run> run);
    void jobsAfterLoop(std::shared_ptr<Run> run);
    void undoAndBackups(std::shared_ptr<Run> run);
    void backups(std::shared_ptr<Run> run);
    void teardown(std::shared_ptr<Run> run);
    void eject(std::shared_ptr<Run> run);
    void ejectRound(std::optional<std::vector<OwnMount>> only, filekitcore::ClockDuration total,
                    std::function<void(std::vector<QuitWaitSubject::Share>, std::vector<std::string>)> failures);
    void save(std::shared_ptr<Run> run);

    Config config_;
    std::vector<std::string> lastQuitSteps_;
};

}  // namespace zorvik::appshell
