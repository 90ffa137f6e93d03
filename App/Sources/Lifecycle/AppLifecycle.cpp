#include "App/Lifecycle/AppLifecycle.h"

#include "App/Lifecycle/SettingsWiring.h"

#include "App/Lifecycle/ToolWindows.h"
#include "Commands/RemoteView/ViewCopyCache.h"

#include "App/Lifecycle/AppDelegate.h"
#include "App/Servers/ServerConnections.h"
#include "App/Volumes/VolumeEjector.h"
#include "RemoteFS/Connections/Manager/ConnectionManager.h"
#include "AppShell/Lifecycle/LeftoverSweeps.h"
#include "AppShell/Lifecycle/ListInbox.h"
#include "AppShell/Lifecycle/OpenRequestHandler.h"
#include "AppShell/Lifecycle/QuitWaitSheet.h"
#include "AppShell/Lifecycle/TerminationCoordinator.h"
#include "AppShell/Presenter/SheetPresenter.h"
#include "AppShell/Settings/AppSettings.h"
#include "AppShell/Windows/MainWindow.h"
#include "Commands/Visits/VisitStore.h"
#include "PaneUI/TerminalCoupling/TerminalDrawerController.h"
#include "PaneUI/Window/DualPaneViewController.h"
#include "Commands/CommandServices.h"
#include "Commands/Workspace/WorkspacePersistence.h"
#include "Commands/Workspace/WorkspaceStore.h"
#include "FileKitCore/AppSupportFolder.h"
#include "FileKitCore/Concurrency/Clock.h"
#include "FileKitCore/Concurrency/MainQueue.h"
#include "FileKitCore/Concurrency/WorkerPool.h"
#include "FileOps/Leftovers/LeftoverStartup.h"
#include "FileOps/Leftovers/LeftoverVolumes.h"
#include "LocalFS/Watching/VolumeNotifications.h"
#include "Platform/InstanceSocket/InstanceListener.h"
#include "Platform/Log.h"
#include "Platform/UserDefaults.h"
#include "Platform/XdgFolders.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QSessionManager>
#include <QSocketNotifier>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

namespace zorvik::app {

namespace {

const platform::Log lifecycleLog("quintaris.zorvik.app", "lifecycle");

// The write end of the self-pipe that carries a termination signal onto the main loop.
int signalPipe[2] = {-1, -1};

void onTerminationSignal(int signo) {
    const int saved = errno;
    const char byte = static_cast<char>(signo);
    [[maybe_unused]] const ssize_t n = ::write(signalPipe[1], &byte, 1);
    errno = saved;
}

}  // namespace

AppLifecycle::AppLifecycle(appshell::SingleInstance::Holder instance, filekitcore::MainQueue& mainQueue,
                           filekitcore::WorkerPool& workers, platform::EnvLookup env)
    : instance_(std::move(instance)), mainQueue_(mainQueue), workers_(workers), env_(std::move(env)) {
    QGuiApplication::setQuitOnLastWindowClosed(false);

    appshell::OpenRequestHandler::Environment environment;
    environment.mainQueue = &mainQueue_;
    environment.workers = &workers_;
    environment.clock = &filekitcore::ContinuousClock::shared();
    environment.workspace = [this]() -> std::shared_ptr<commands::WorkspaceStore> {
        return delegate_ ? delegate_->workspace() : nullptr;
    };
    environment.presenter = [this]() -> std::shared_ptr<commands::DialogPresenter> {
        const auto* services = delegate_ ? delegate_->services() : nullptr;
        return services ? services->presenter : nullptr;
    };
    environment.bringForward = [this] { bringForward(); };
    environment.owner = ::geteuid();
    openHandler_ = appshell::OpenRequestHandler::make(std::move(environment));

    // Requests over the socket arrive on the listener's thread; they are handled on the main thread.
    instance_.inbox->setSink([this](std::vector<std::string> urls) {
        mainQueue_.post([this, urls = std::move(urls)]() mutable { open(std::move(urls)); });
    });
    for (auto& request : std::exchange(instance_.requests, {}))
        if (!request.empty()) open(std::move(request));

    installSignals();
    QObject::connect(qApp, &QGuiApplication::commitDataRequest, this, [this](QSessionManager&) { requestQuit(); });
}

AppLifecycle::~AppLifecycle() {
    instance_.inbox->setSink(nullptr);
    instance_.listener.reset();
}

void AppLifecycle::sweepListInbox() {
    workers_.submit([] {
        if (const auto folder = appshell::ListInbox::defaultFolder())
            (void)appshell::ListInbox::sweep(std::chrono::seconds(3600), *folder, std::chrono::system_clock::now(),
                                             ::geteuid());
    });
}

void AppLifecycle::open(std::vector<std::string> urls) {
    // An empty request asks only for the window.
    if (urls.empty()) return bringForward();
    openHandler_->open(std::move(urls));
}

void AppLifecycle::bringForward() {
    auto* window = delegate_ ? delegate_->mainWindow() : nullptr;
    // A window that was never shown (a start without one) stays hidden.
    if (!window || (!window->isVisible() && !window->isMinimized())) return;
    if (window->isMinimized()) window->showNormal();
    window->raise();
    window->activateWindow();
}

void AppLifecycle::installSignals() {
    if (signalPipe[0] < 0 && ::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        lifecycleLog.error("Signale nicht umgeleitet: POSIX {}", platform::Public(errno));
        return;
    }
    signalNotifier_ = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, this);
    QObject::connect(signalNotifier_, &QSocketNotifier::activated, this, [this] {
        char bytes[16];
        while (::read(signalPipe[0], bytes, sizeof bytes) > 0) {
        }
        requestQuit();
    });
    struct sigaction action {};
    action.sa_handler = &onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signo : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(signo, &action, nullptr);
}

bool AppLifecycle::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Close && delegate_ && watched == delegate_->mainWindow()) {
        // The window stays: it goes with the process when the quit completes.
        event->ignore();
        requestQuit(commands::EditorExitWay::closeWindow);
        return true;
    }
    return QObject::eventFilter(watched, event);
}

void AppLifecycle::requestQuit(commands::EditorExitWay way) {
    // exit() rather than quit(): quit() would ask the windows again, whose close starts the quit.
    if (!coordinator_) return QCoreApplication::exit(0);
    if (quitting_) return;
    quitting_ = true;
    coordinator_->prepareToTerminate(way, [this](bool terminate) {
        // A completed quit stays the last one: the process is ending.
        quitting_ = terminate;
        if (!terminate) return;
        // The last step: no ssh process of ours outlives the application.
        if (const auto servers = delegate_ ? delegate_->serverConnections() : nullptr; servers && servers->manager())
            servers->manager()->killRemainingProcessGroups();
        // What the settings still hold back (a dragged drawer height) goes to disk.
        if (auto* defaults = delegate_ ? delegate_->defaults() : nullptr) {
            if (auto flushed = defaults->flush(); !flushed)
                lifecycleLog.error("Einstellungen nicht geschrieben: {}", flushed.error().describe());
        }
        QCoreApplication::exit(0);
    });
}

void AppLifecycle::installTerminalAndVisitHooks(appshell::TerminationCoordinator::Hooks& hooks) {
    // The window's content as it is when the hook runs: none once it has gone.
    auto content = [this]() -> paneui::DualPaneViewController* {
        return delegate_ ? delegate_->windowContent() : nullptr;
    };
    hooks.terminalWork = [content] {
        appshell::TerminalWork work;
        if (auto* window = content()) {
            work.hasRunningCommand = window->terminal().hasRunningTerminalCommand();
            work.openServerSessions = window->terminal().openServerTerminalNames();
        }
        return work;
    };
    hooks.terminateTerminal = [content] {
        if (auto* window = content()) window->terminal().terminateTerminal();
    };
    hooks.awaitTerminalSettled = [content](appshell::TerminationCoordinator::Done done) {
        auto* window = content();
        if (!window) return done();
        window->terminal().awaitTerminalSettled(std::move(done));
    };
    hooks.flushVisits = [visits = std::weak_ptr(delegate_->visits())](appshell::TerminationCoordinator::Done done) {
        const auto store = visits.lock();
        if (!store) return done();
        store->flush(std::move(done));
    };
}

void AppLifecycle::installSearchHook(appshell::TerminationCoordinator::Hooks& hooks) {
    // A running search stops; its thread ends by itself and holds the store only weakly.
    hooks.stopSearch = [this] {
        if (delegate_) delegate_->toolWindows().stopSearch();
    };
}

void AppLifecycle::launched(AppDelegate& delegate) {
    delegate_ = &delegate;
    const auto workspace = delegate.workspace();
    const auto* services = delegate.services();
    if (!workspace || !services) return;
    const auto folders = platform::XdgFolders::fromEnvironment(env_);
    const std::filesystem::path home = folders ? folders->home : std::filesystem::path("/");
    if (auto* window = delegate.mainWindow()) window->installEventFilter(this);

    appshell::TerminationCoordinator::Config config;
    config.workspace = workspace;
    config.presenter = services->presenter;
    config.home = filekitcore::FSPath::local(home.string());
    config.clock = &filekitcore::ContinuousClock::shared();
    config.mainQueue = &mainQueue_;
    if (auto sheets = std::dynamic_pointer_cast<appshell::SheetPresenter>(services->presenter))
        config.quitWait = std::make_shared<appshell::QuitWaitSheet>(sheets);
    config.hooks.bringToFront = [this] { bringForward(); };
    // Quitting stops a comparison pass under way.
    config.hooks.cancelCompareForShutdown = [weak = std::weak_ptr(workspace)] {
        if (auto live = weak.lock()) live->cancelCompareForShutdown();
    };
    config.hooks.ejectsMountsOnQuit = [this] {
        const auto* settings = delegate_ ? delegate_->settings() : nullptr;
        return settings && settings->ejectsZorvikMountsOnQuit();
    };
    config.hooks.saveSnapshot = [this](const commands::WorkspaceSnapshot& snapshot) {
        auto* defaults = delegate_ ? delegate_->defaults() : nullptr;
        if (!defaults) return;
        if (auto saved = commands::WorkspacePersistence::save(*defaults, snapshot); !saved)
            lifecycleLog.error("Arbeitsbereich nicht gesichert: {}", saved.error().describe());
    };
    // Emptied on a worker: the purge waits for running fills up to the limit.
    config.hooks.purgeViewCache = [cache = delegate.viewCache(), this](filekitcore::ClockDuration within,
                                                                       std::function<void(std::int64_t)> answer) {
        if (!cache) return answer(0);
        workers_.submit([cache, within, answer = std::move(answer), &queue = mainQueue_]() mutable {
            const auto spared = static_cast<std::int64_t>(cache->purgeAll(within, filekitcore::ContinuousClock::shared()));
            queue.post([answer = std::move(answer), spared] { answer(spared); });
        });
    };
    // Every server connection closes at quit, each ssh given 2 s to end by itself.
    config.hooks.closeConnections = [servers = std::weak_ptr(delegate.serverConnections())](
                                        appshell::TerminationCoordinator::Done done) {
        const auto shared = servers.lock();
        if (!shared || !shared->manager()) return done();
        shared->manager()->shutdownAll(std::chrono::seconds(2), std::move(done));
    };
    // The shares this run mounted: no new mounts once the questions are answered, and at the eject
    // only the ones still mounted as recorded, each through the unmounter (gvfs folders through GIO).
    config.hooks.cancelMounts = [servers = std::weak_ptr(delegate.serverConnections())] {
        if (auto shared = servers.lock()) shared->cancelMountsForQuit();
    };
    config.hooks.awaitMountsSettled = [servers = std::weak_ptr(delegate.serverConnections())](
                                          appshell::TerminationCoordinator::Done done) {
        const auto shared = servers.lock();
        if (!shared) return done();
        shared->awaitMountsSettled(std::move(done));
    };
    config.hooks.zorvikMounts = [servers = std::weak_ptr(delegate.serverConnections())] {
        std::vector<appshell::OwnMount> mounts;
        if (const auto shared = servers.lock())
            for (auto& [name, mountPoint] : shared->ownMounts()) mounts.push_back({name, mountPoint});
        return mounts;
    };
    config.hooks.ownMountStillValid = [servers = std::weak_ptr(delegate.serverConnections())](const std::string& mountPoint) {
        const auto shared = servers.lock();
        return shared && shared->ownMountStillValid(mountPoint);
    };
    config.hooks.ejectVolume = [ejector = delegate.quitEjector(), this](
                                   const std::string& mountPoint,
                                   std::function<void(volumetopology::EjectReport)> answer) {
        if (!ejector)
            return answer(volumetopology::EjectReport{volumetopology::UnmountOutcome::refused(EIO), {}});
        workers_.submit([ejector, mountPoint, answer = std::move(answer), &queue = mainQueue_]() mutable {
            auto report = ejector->ejectOwnMount(mountPoint);
            queue.post([answer = std::move(answer), report = std::move(report)]() mutable { answer(std::move(report)); });
        });
    };
    installTerminalAndVisitHooks(config.hooks);
    installSearchHook(config.hooks);
    // Unsaved key map edits are asked about among the questions; without an editor there are none.
    config.hooks.keymapEditorHasDraft = [this] { return delegate_ && delegate_->settingsWindows().keymapEditorHasDraft(); };
    config.hooks.confirmLeavingKeymapEditor = [this](std::function<void(bool)> answer) {
        if (!delegate_) return answer(true);
        delegate_->settingsWindows().confirmLeavingKeymapEditor(std::move(answer));
    };
    coordinator_ = appshell::TerminationCoordinator::make(std::move(config));

    if (folders) {
        const auto applicationSupport = folders->dataHome;
        mountNotices_ = std::make_unique<localfs::MountTableVolumeNotifications>(mainQueue_);
        appshell::LeftoverSweeps::Environment sweep;
        sweep.ledger = services->leftovers;
        sweep.lockRoot = fileops::LeftoverStartup::lockRoot(applicationSupport);
        sweep.fileSystem = services->fileSystem;
        sweep.mainQueue = &mainQueue_;
        sweep.workers = &workers_;
        sweep.volumes = [] { return std::make_shared<const fileops::SystemLeftoverVolumes>(); };
        sweep.showNotice = [presenter = services->presenter](const fileops::LeftoverNotice::Text& text,
                                                             appshell::LeftoverSweeps::Done done) {
            auto sheets = std::dynamic_pointer_cast<appshell::SheetPresenter>(presenter);
            if (!sheets) return done();
            sheets->showNotice(text, std::move(done));
        };
        sweep.observeMounts = [this](std::function<void()> mounted) {
            subscriptions_.push_back(mountNotices_->observe([mounted](const std::vector<std::string>& points) {
                // Only a mount point that is in the table now came; the others went.
                for (const auto& point : points)
                    if (VolumeEjector::liveFSTypeName(point)) return mounted();
            }));
        };
        sweeps_ = appshell::LeftoverSweeps::make(std::move(sweep));
        sweeps_->start();
    }

    openHandler_->markReady();
}

}  // namespace zorvik::app
