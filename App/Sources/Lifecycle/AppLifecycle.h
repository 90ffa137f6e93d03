#pragma once
// What reaches the running application from outside and how it ends: the requests that arrive
// over the instance socket and on the command line, the list-inbox sweep, the leftover sweeps,
// and the orderly quit started by the Quit item, the main window's close button, SIGTERM, SIGINT,
// SIGHUP and the desktop's logout. Lives on the main thread for the whole process.

#include "AppShell/Lifecycle/SingleInstance.h"
#include "AppShell/Lifecycle/TerminationCoordinator.h"
#include "Commands/Workspace/WorkspaceNeighbours.h"
#include "FileKitCore/Concurrency/Observable.h"
#include "Platform/Environment.h"

#include <QObject>

#include <memory>
#include <string>
#include <vector>

class QSocketNotifier;

namespace zorvik::filekitcore {
class MainQueue;
class WorkerPool;
}  // namespace zorvik::filekitcore

namespace zorvik::appshell {
class LeftoverSweeps;
class OpenRequestHandler;
class TerminationCoordinator;
}  // namespace zorvik::appshell

namespace zorvik::localfs {
class MountTableVolumeNotifications;
}  // namespace zorvik::localfs

namespace zorvik::app {

class AppDelegate;

class AppLifecycle final : public QObject {
public:
    AppLifecycle(appshell::SingleInstance::Holder instance, filekitcore::MainQueue& mainQueue,
                 filekitcore::WorkerPool& workers, platform::EnvLookup env = platform::systemEnvironment());
    ~AppLifecycle() override;

    // Start-up step 4: the list inbox's stale files go, in the background.
    void sweepListInbox();
    // The end of start-up: the quit machinery, the leftover sweep, then the requests that waited.
    void launched(AppDelegate& delegate);
    // Starts the quit; a request while one runs does nothing.
    void requestQuit(commands::EditorExitWay way = commands::EditorExitWay::quit);
    // Every path from outside; main thread.
    void open(std::vector<std::string> urls);

    appshell::TerminationCoordinator* coordinator() const { return coordinator_.get(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void installSignals();
    // The quit's hooks for the terminal's shells and the visited folders.
    void installTerminalAndVisitHooks(appshell::TerminationCoordinator::Hooks& hooks);
    // The quit's stop of a running deep search.
    void installSearchHook(appshell::TerminationCoordinator::Hooks& hooks);
    void bringForward();

    appshell::SingleInstance::Holder instance_;
    filekitcore::MainQueue& mainQueue_;
    filekitcore::WorkerPool& workers_;
    platform::EnvLookup env_;
    AppDelegate* delegate_ = nullptr;
    std::shared_ptr<appshell::OpenRequestHandler> openHandler_;
    std::shared_ptr<appshell::TerminationCoordinator> coordinator_;
    std::shared_ptr<appshell::LeftoverSweeps> sweeps_;
    std::unique_ptr<localfs::MountTableVolumeNotifications> mountNotices_;
    std::vector<filekitcore::Subscription> subscriptions_;
    bool quitting_ = false;
    QSocketNotifier* signalNotifier_ = nullptr;
};

}  // namespace zorvik::app
