#include "App/Lifecycle/AppDelegate.h"

#include "App/Lifecycle/ConnectionRecoveryOffers.h"
#include "App/Lifecycle/EditorWiring.h"
#include "App/Lifecycle/KeyboardReturn.h"
#include "App/Lifecycle/SettingsWiring.h"
#include "App/Lifecycle/StartWarmup.h"
#include "App/Lifecycle/ToolWindows.h"
#include "Commands/Editor/EditorRecoveryOffers.h"
#include "App/Opener/WorkspaceOpener.h"
#include "App/Services/AppServices.h"
#include "App/Servers/ServerConnections.h"
#include "App/UITest/UITestLaunch.h"
#include "AppShell/Menu/AppUpdater.h"
#include "AppShell/UITestHost/FakeShareMounting.h"
#include "AppShell/UITestHost/UITestOpenLog.h"
#include "AppShell/UITestHost/UITestUpdater.h"
#include "AppShell/UITestHost/WriteFence.h"
#include "PaneUI/Themes/AccessibilityDisplayOptions.h"
#include "PaneUI/Themes/SystemAppearance.h"
#include "RemoteFS/Passwords/InMemoryPasswordStore.h"
#include "AppShell/Connect/Places/ServerPlaces.h"
#include "AppShell/Connect/Servers/ServerCommands.h"
#include "AppShell/Connect/Servers/ServerSessions.h"
#include "RemoteFS/Connections/Manager/ConnectionManager.h"
#include "App/Volumes/LocalVolumeListing.h"
#include "App/Volumes/VolumeEjector.h"
#include "AppShell/Presenter/SheetHost.h"
#include "AppShell/Help/AuxiliaryWindows.h"
#include "AppShell/Presenter/SheetPresenter.h"
#include "AppShell/Presenter/SheetWorkspace.h"
#include "AppShell/Title/WindowTitleBinder.h"
#include "AppShell/Toolbar/MainToolbarController.h"
#include "AppShell/Toolbar/ToolbarInstall.h"
#include "AppShell/Title/WindowTitleLine.h"
#include "AppShell/Windows/WindowFrameAutosave.h"
#include "AppShell/Settings/AppSettings.h"
#include "AppShell/Settings/SettingsBinder.h"
#include "AppShell/Theme/ThemeRevision.h"
#include "AppShell/Toolbar/TitleZoneAppearance.h"
#include "Commands/CommandRegistry.h"
#include "AppShell/Menu/MainMenu.h"
#include "AppShell/Windows/MainWindow.h"
#include "AppShell/Keymap/KeymapApplier.h"
#include "AppShell/Keymap/KeymapStorage.h"
#include "Commands/ArchiveBook.h"
#include "Commands/Visits/VisitStore.h"
#include "AppShell/UITestHost/UITestHost.h"
#include "AppShell/Help/HelpTopic.h"
#include "PaneUI/TerminalCoupling/TerminalDrawerController.h"
#include "PaneUI/TerminalCoupling/ServerTerminalLauncher.h"
#include "RemoteFS/Transport/ServerTerminalInvocation.h"
#include "Commands/RemoteView/ViewCopyCache.h"
#include "PaneUI/QuickView/QuickLookCoordinator.h"
#include "PaneUI/Window/DualPaneViewController.h"
#include "AppShell/Presenter/ComparePrompter.h"
#include "Commands/Compare/WorkspaceDetailFiles.h"
#include "PaneUI/Compare/CompareListController.h"
#include "PaneUI/Compare/StorePaneComparison.h"
#include "PaneUI/PaneHosting/PaneCompareHosting.h"
#include "PaneUI/Window/PaneUICommands.h"

#include <QDesktopServices>
#include <QGuiApplication>
#include <QMenuBar>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QUrl>
#include "Commands/Workspace/WorkspacePersistence.h"
#include "Commands/Workspace/WorkspaceStore.h"
#include "FileKitCore/AppSupportFolder.h"
#include "Highlighting/Service/HighlightThreadExecutor.h"
#include "Highlighting/UserGrammars/GrammarFolder.h"
#include "FileKitCore/Concurrency/MainQueue.h"
#include "FileKitCore/Concurrency/WorkerPool.h"
#include "FileKitCore/FileSystem.h"
#include "FileKitCore/Uuid.h"
#include "FileOps/Leftovers/LeftoverLedger.h"
#include "FileOps/Extraction/ArchiveExtraction.h"
#include "FileOps/Leftovers/LeftoverVolumes.h"
#include "FileOps/ZipPacking/ZipLaunchSweeps.h"
#include "NetShares/GioMountTable.h"
#include "NetShares/GioShareMounter.h"
#include "PaneUI/Themes/ThemeSelection.h"
#include "PaneUI/Themes/ZorvikStyle.h"
#include "Platform/Log.h"
#include "Platform/UserDefaults.h"
#include "Platform/XdgFolders.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

namespace zorvik::app {

namespace {

const platform::Log startLog("quintaris.zorvik.app", "start");

// The server commands over the stack, which reaches the window's sessions and places once they
// exist; until then, and after they are gone, the commands do nothing.
std::vector<commands::Command> serverCommands(const std::shared_ptr<ServerConnections>& servers,
                                              std::shared_ptr<std::weak_ptr<appshell::MainToolbarController>> toolbar) {
    const std::weak_ptr<ServerConnections> weak = servers;
    appshell::ServerCommands::Actions actions;
    actions.openWindow = [weak](paneui::ConnectionWindowFocus focus) {
        const auto shared = weak.lock();
        if (const auto sessions = shared ? shared->sessions() : nullptr) sessions->openConnectionWindow(focus);
    };
    actions.disconnectActive = [weak](const filekitcore::FSEndpoint& endpoint, std::function<void()> done) {
        const auto shared = weak.lock();
        const auto sessions = shared ? shared->sessions() : nullptr;
        if (!sessions) return done();
        sessions->disconnectActive(endpoint, std::move(done));
    };
    actions.showConnectMenu = [toolbar] {
        if (const auto controller = toolbar->lock()) controller->showConnectMenuFromCommand();
    };
    actions.canSavePlace = [weak](const filekitcore::FSPath& folder) {
        const auto shared = weak.lock();
        const auto places = shared ? shared->places() : nullptr;
        return places && places->canSaveAsServerPlace(folder);
    };
    actions.savePlace = [weak](const filekitcore::FSPath& folder, commands::WorkspaceStore& workspace,
                               std::function<void()> done) {
        const auto shared = weak.lock();
        const auto places = shared ? shared->places() : nullptr;
        if (!places) return done();
        places->saveAsServerPlace(folder, workspace, std::move(done));
    };
    return appshell::ServerCommands::make(std::move(actions));
}

// Runs its work once, after the window's first paint has been handled, or after two seconds
// when no paint comes: what the first frame does not need does not hold it up.
class AfterFirstFrame : public QObject {
public:
    AfterFirstFrame(QWidget* window, std::function<void()> work) : QObject(window), work_(std::move(work)) {
        window->installEventFilter(this);
        QTimer::singleShot(std::chrono::seconds(2), this, [this] { run(); });
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && !painted_) {
            painted_ = true;
            watched->removeEventFilter(this);
            QTimer::singleShot(0, this, [this] { run(); });
        }
        return false;
    }

private:
    void run() {
        if (auto work = std::exchange(work_, nullptr)) work();
        deleteLater();
    }

    std::function<void()> work_;
    bool painted_ = false;
};

}  // namespace

struct AppDelegate::State {
    Options options;
    bool started = false;
    // Shared data the start needs, loaded on a thread of its own meanwhile.
    std::shared_ptr<StartWarmup> warmup;
    std::optional<platform::UserDefaults> defaults;
    std::shared_ptr<appshell::AppSettings> settings;
    std::shared_ptr<fileops::LeftoverLedger> leftoverLedger;
    std::unique_ptr<AppServices> services;
    std::shared_ptr<commands::WorkspaceStore> workspace;
    std::shared_ptr<commands::VisitStore> visits;
    std::shared_ptr<LocalVolumeListing> volumeListing;
    std::shared_ptr<LocalVolumeListing> quitListing;
    ConnectionRecoveryOffers recoveryOffers;
    EditorWiring editor;
    // The window's controller as the window commands and the menu ask for it: null until the
    // window is built and again once its content is gone.
    std::shared_ptr<paneui::DualPaneViewController*> content = std::make_shared<paneui::DualPaneViewController*>(nullptr);
    QPointer<appshell::MainWindow> window;
    std::shared_ptr<appshell::WindowTitleBinder> titleBinder;
    std::shared_ptr<appshell::WindowSheetHost> sheetHost;
    std::shared_ptr<appshell::StoreSheetWorkspace> sheetWorkspace;
    // Asks the start and the sync question of a folder comparison; the workspace holds it weakly.
    std::shared_ptr<appshell::ComparePrompter> comparePrompter;
    std::shared_ptr<commands::ViewCopyCache> viewCache;
    std::shared_ptr<ServerConnections> servers;
    std::shared_ptr<appshell::MainToolbarController> toolbar;
    // The toolbar as the registry's commands reach it: empty until it is built.
    std::shared_ptr<std::weak_ptr<appshell::MainToolbarController>> toolbarCell =
        std::make_shared<std::weak_ptr<appshell::MainToolbarController>>();
    std::shared_ptr<appshell::SettingsBinder> settingsBinder;
    std::unique_ptr<appshell::KeymapStorage> keymapStorage;
    std::shared_ptr<appshell::KeymapApplier> keymapApplier;
    // Help, About, licences and the first-run window, each built on its first request.
    std::unique_ptr<appshell::AuxiliaryWindows> auxiliary;
    std::shared_ptr<appshell::AppUpdater> updater = std::make_shared<appshell::NullUpdater>();
    // The settings window, the key map editor, their palette source and the one-time import.
    std::shared_ptr<SettingsWiring> settingsWindows = std::make_shared<SettingsWiring>();
    // The test mode's fixed appearance; none outside it.
    std::unique_ptr<paneui::SystemAppearance> testAppearance;
    // The search and batch rename windows and the palette's sources.
    std::shared_ptr<ToolWindows> tools = std::make_shared<ToolWindows>();

    void step(std::string_view name) const {
        if (options.recordStep) options.recordStep(name);
    }
};

namespace compare_wiring {

// The window's side of a folder comparison: the running comparison as the panes see it and the
// result list of each side.
void addCollaborators(paneui::PaneViewController::Collaborators& collaborators,
                      const std::shared_ptr<commands::WorkspaceStore>& workspace) {
    std::weak_ptr<commands::WorkspaceStore> weak = workspace;
    collaborators.comparison = [weak]() -> std::shared_ptr<paneui::PaneComparison> {
        auto live = weak.lock();
        return live ? paneui::StorePaneComparison::current(live) : nullptr;
    };
    collaborators.makeCompareList = [weak](commands::PaneSide side) -> std::unique_ptr<paneui::PaneCompareList> {
        auto live = weak.lock();
        if (!live) return nullptr;
        return std::make_unique<paneui::CompareListController>(side, live->clock(), live->mainQueue());
    };
}

// The detail of a compared row, reading through the window's workspace.
void addDetailMaker(paneui::DualPaneViewController& content) {
    content.compareDetailMaker = [](std::shared_ptr<commands::WorkspaceStore> workspace) {
        return std::make_unique<paneui::CompareDetailController>(commands::WorkspaceDetailFiles::over(workspace));
    };
}

// The start and sync questions over the window's sheets, naming servers as the workspace does.
std::shared_ptr<appshell::ComparePrompter> makePrompter(const std::shared_ptr<appshell::SheetPresenter>& presenter,
                                                        const std::shared_ptr<commands::WorkspaceStore>& workspace) {
    std::weak_ptr<commands::WorkspaceStore> weak = workspace;
    return std::make_shared<appshell::ComparePrompter>(
        presenter, [weak](const filekitcore::FSEndpoint& endpoint) -> std::optional<std::string> {
            auto live = weak.lock();
            return live ? live->serverDisplayName(endpoint) : std::nullopt;
        });
}

}  // namespace compare_wiring

AppDelegate::AppDelegate(Options options) : state_(std::make_unique<State>()) {
    state_->options = std::move(options);
    if (!state_->options.workers) state_->options.workers = &filekitcore::WorkerPool::general();
}

AppDelegate::~AppDelegate() {
    // The window holds the workspace store, whose folder watchers answer on the main queue: it goes
    // before the queue the delegate was given can.
    delete state_->window.data();
    // The window's highlighters were released with it: the job each thread still runs stops at
    // its next line, or at the next rule while it builds its grammar's rules. No highlight thread
    // may run on into the process's static destruction.
    if (!highlighting::HighlightThreadExecutor::awaitThreadsEnded(std::chrono::steady_clock::now() +
                                                                  std::chrono::seconds(2)))
        startLog.error("Hervorhebung nach 2 s nicht beendet");
    // The connection manager can outlive the delegate: the file systems' router holds it as well,
    // and the panes' watch loops let go of that on a shared pool, later. Its connections and
    // workers end here, on the main thread, while the queue they answer on still exists.
    if (state_->servers && state_->servers->manager()) state_->servers->manager()->end();
}

std::optional<std::string> AppDelegate::volumeName(const filekitcore::FSPath& path) {
    if (!path.isLocal()) return std::nullopt;
    for (const auto& volume : listLocalVolumes(VolumeSources{})) {
        if (volume.path == path && volume.kind != paneui::VolumeEntry::Kind::network) return volume.name;
    }
    return std::nullopt;
}

bool AppDelegate::isDirectory(const filekitcore::FSPath& path) {
    struct stat info {};
    return path.isLocal() && ::stat(path.posix().c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

void AppDelegate::applicationDidFinishLaunching() {
    auto& s = *state_;
    if (s.started) return;
    s.started = true;
    auto& queue = *s.options.mainQueue;
    auto& workers = *s.options.workers;

    const UITestLaunch* test = s.options.testLaunch.get();
    // The desktop's contrast is read on the warm-up's thread until the theme needs it; the test
    // mode sets its own.
    s.warmup = s.options.warmup ? s.options.warmup : std::make_shared<StartWarmup>(test == nullptr);
    s.warmup->startLoading();

    s.step("contrast");
    if (test) paneui::overrideIncreaseContrast(test->increaseContrast);
    if (test && test->updaterFake) s.updater = std::make_shared<appshell::UITestUpdater>();

    // One edition on this platform: the check always passes, and stays for the day it would not.
    s.step("edition");
    if (filekitcore::AppSupportFolder::name() != filekitcore::AppSupportFolder::directName) {
        startLog.fault("Application Support folder does not match the edition");
        std::abort();
    }

    const auto folders = platform::XdgFolders::fromEnvironment(s.options.env);
    const std::filesystem::path home = folders ? folders->home : std::filesystem::path("/");
    const std::filesystem::path dataHome = folders ? folders->dataHome : std::filesystem::path("/tmp");
    const std::filesystem::path appSupport = filekitcore::AppSupportFolder::url(dataHome);

    // The settings store comes first: the import writes its report into it.
    auto defaults = platform::UserDefaults::openStandard(s.options.env);
    if (!defaults) {
        // Without a home folder the settings of this run live in the runtime folder.
        startLog.error("Einstellungen nicht lesbar: {}", defaults.error().describe());
        if (const auto runtime = platform::runtimeFolder(s.options.env)) {
            defaults = platform::UserDefaults::open(*runtime / "defaults.json");
        }
    }
    if (defaults) {
        s.defaults.emplace(std::move(*defaults));
    } else {
        // Nowhere to keep settings: this run keeps them in memory and starts all the same.
        startLog.error("Einstellungen nur im Speicher: {}", defaults.error().describe());
        s.defaults.emplace(platform::UserDefaults::inMemory());
    }
    // The changes a first start makes to the settings (the import's report and flag, the settings'
    // own one-time moves) go to disk in one write once they are all made; each write flushes the
    // disk twice. A crash before it leaves the file as it was, and the next start does them again.
    {
        auto startChanges = s.defaults->holdWrites();
        // What the former edition left is taken over once, before anything reads the settings or
        // the key map; a failed part is reported once the window is up. Without a data folder
        // there is nothing to take over.
        s.step("legacyImport");
        if (folders)
            s.settingsWindows->runLegacyImport(dataHome, *s.defaults, test ? &test->home : nullptr, s.options.env);

        s.step("settings");
        s.settings = std::make_shared<appshell::AppSettings>(*s.defaults);
        if (auto written = startChanges.commit(); !written)
            startLog.error("Einstellungen des Starts nicht geschrieben: {}", written.error().describe());
    }

    s.step("theme");
    s.warmup->awaitDesktopContrast();
    (void)paneui::activeThemeSeam().set(
        {paneui::ThemeRegistry::resolved(s.settings->theme()), s.settings->themeAccent()});
    // The application's style before any widget: switched later, it would polish the whole window
    // again, and the menu bar made before it would read its extension button's picture at once.
    paneui::ZorvikStyle::install();

    s.step("keymapStorage");
    s.keymapStorage = test ? appshell::UITestHost::keymapStorage(test->home)
                           : std::make_unique<appshell::KeymapStorage>(dataHome);

    // The server stack: the connection manager is the registry of server file systems.
    s.step("serverStack");
    ServerConnections::Config serverConfig;
    serverConfig.defaults = &*s.defaults;
    serverConfig.mainQueue = &queue;
    serverConfig.home = home;
    serverConfig.keyring = s.options.keyring;
    // The test mode mounts no share: its fake shares are folders in the test home.
    std::shared_ptr<appshell::FakeShareMounting> fakeShares;
    if (test) {
        fakeShares = std::make_shared<appshell::FakeShareMounting>(test->sharesRoot());
        if (!serverConfig.keyring) serverConfig.keyring = std::make_shared<remotefs::InMemoryPasswordStore>();
        serverConfig.offlineMounts = fakeShares;
    }
    serverConfig.askpassHelper = s.options.askpassHelper;
    // The sleep and network watchers start after the first frame (the system bus is a round trip).
    serverConfig.watchesSystem = false;
    s.servers = ServerConnections::make(std::move(serverConfig));

    s.step("leftoverLedger");
    s.leftoverLedger = std::make_shared<fileops::LeftoverLedger>(appSupport / "Leftovers", filekitcore::Uuid::random(),
                                                                 std::make_shared<fileops::SystemLeftoverVolumes>());

    s.step("services");
    AppServices::FileSystemWrapper fence;
    if (test) {
        fence = [home = test->home](std::shared_ptr<filekitcore::FileSystem> base) -> std::shared_ptr<filekitcore::FileSystem> {
            return std::make_shared<appshell::WriteFence>(std::move(base), home);
        };
    }
    s.services = std::make_unique<AppServices>(AppServices::make(
        s.settings->operationDefaults(), s.servers->manager(), s.leftoverLedger, queue, workers, fence));
    // Openings are recorded, never handed to another application, which could write anywhere.
    if (test) s.services->services.opener = UITestLaunch::recordingOpener(test->home, s.services->services.opener);

    // The saved folders are tested away from the main thread, together under one time limit.
    s.step("workspaceSnapshot");
    const auto homePath = filekitcore::FSPath::local(home.string());
    // The test mode starts both panes in the test home's start folder.
    const auto snapshot =
        test ? commands::WorkspacePersistence::startSnapshot(std::nullopt, test->home.startDirectory())
             : commands::WorkspacePersistence::startSnapshot(commands::WorkspacePersistence::load(*s.defaults), homePath);
    const auto leftStart = filekitcore::FSPath::local(snapshot.left.tabs.front());
    const auto rightStart = filekitcore::FSPath::local(snapshot.right.tabs.front());

    s.step("keymap");
    auto keymap = s.keymapStorage->load();

    s.step("registry");
    s.auxiliary = std::make_unique<appshell::AuxiliaryWindows>(
        appshell::AuxiliaryWindows::Config{{}, s.settings.get(), &*s.defaults, {}});
    auto additionalCommands = paneui::PaneUICommands::make([content = s.content] { return *content; });
    addToolCommands(additionalCommands);
    for (auto& command : s.auxiliary->helpCommands()) additionalCommands.push_back(std::move(command));
    for (auto& command : appshell::ToolbarInstall::commands([cell = s.toolbarCell] { return cell->lock().get(); }))
        additionalCommands.push_back(std::move(command));
    for (auto& command : serverCommands(s.servers, s.toolbarCell)) additionalCommands.push_back(std::move(command));
    auto registry = std::make_shared<const commands::CommandRegistry>(
        commands::CommandRegistry::standard(additionalCommands));

    s.step("workspace");
    commands::WorkspaceStore::Config config;
    config.services = s.services->services;
    config.leftStart = leftStart;
    config.rightStart = rightStart;
    config.keymap = std::move(keymap);
    config.registry = registry;
    config.pollInterval = std::chrono::milliseconds(250);
    config.watchDebounce = std::chrono::milliseconds(150);
    config.undoCapacity = 10;
    config.mainQueue = &queue;
    config.workers = &workers;
    s.workspace = commands::WorkspaceStore::make(std::move(config));
    s.workspace->restore(snapshot);
    EditorWiring::installFactory(*s.workspace, queue, workers);

    // The visited folders: one store for the application, in the data folder, fed by both panes
    // and read away from the main thread; the start-up does not wait for the read.
    s.step("visits");
    s.visits = test ? appshell::UITestHost::visitStore(test->home, queue)
                    : commands::VisitStore::make(commands::VisitStorage(dataHome), homePath,
                                                 filekitcore::ContinuousClock::shared(), queue);
    s.visits->setEnabled(s.settings->remembersVisitedFolders());
    s.visits->attach(s.workspace->left());
    s.visits->attach(s.workspace->right());
    s.visits->load();
    makeToolStores();

    // The view-copy cache, where ZIP archives for servers are built, and the clean-up of what
    // earlier runs left: old extraction stashes, the ZIP temp ledger, then every copy of the last
    // run. The workspace gets the cache only after that; the start-up does not wait.
    s.step("viewCache");
    if (folders) {
        const auto caches = folders->cacheHome / std::string(fileops::ArchiveExtraction::bundleIdentifier);
        s.workspace->zipStagingRoot = caches / "ZipStage";
        s.workspace->zipStagingFreeSpace = &fileops::ArchiveExtraction::systemFreeSpace;
        const auto& services = s.services->services;
        s.viewCache = commands::ViewCopyCache::makeForApplication(
            services.fileSystem, services.spaceBook, services.archives ? services.archives->registry() : nullptr);
        fileops::ZipLaunchSweeps::run(workers, caches / "Stash", caches / "ZipStage",
                                      [cache = s.viewCache, store = std::weak_ptr(s.workspace), &queue] {
                                          if (cache) cache->purgeAll();
                                          queue.post([cache, store] {
                                              if (auto workspace = store.lock()) workspace->setRemoteViewCache(cache);
                                          });
                                      });
    }

    // The window's server sessions: a server's name in questions and messages, saved server tabs
    // and their silent reconnect.
    s.step("servers");
    s.workspace->serverName = [manager = std::weak_ptr(s.servers->manager())](
                                  const filekitcore::FSEndpoint& endpoint) -> std::optional<std::string> {
        const auto shared = manager.lock();
        const auto label = shared ? shared->label(endpoint) : std::nullopt;
        return label ? std::optional(label->accountText()) : std::nullopt;
    };
    auto sessions = s.servers->attach(s.workspace, homePath, [window = &s.window]() -> QWidget* { return window->data(); });
    s.workspace->serverTabDescriber = [weak = std::weak_ptr(sessions)](const filekitcore::Uuid& tab,
                                                                        const filekitcore::FSPath& location) {
        auto shared = weak.lock();
        if (!shared) return std::optional<commands::SavedServerTab>();
        // An SFTP tab, a restored one still waiting, else a tab on a share this run mounted.
        if (auto saved = shared->savedServerTab(tab, location)) return saved;
        return shared->smbSavedServerTab(tab, location);
    };
    // SMB shares in tabs: mounted through GIO, the ones this run mounted remembered for the eject.
    std::shared_ptr<netshares::MountTableReading> mountTable;
    if (fakeShares) {
        mountTable = fakeShares;
        s.servers->useShares(fakeShares, fakeShares, false);
    } else {
        mountTable = std::make_shared<netshares::GioMountTable>();
        // The desktop's volume monitor joins after the first frame: reaching it is slow.
        s.servers->useShares(mountTable, std::make_shared<netshares::GioShareMounter>(), false);
    }
    // A restored share tab mounts again without asking only when this run's own shares stay
    // mounted at quit.
    sessions->allowsSilentSMBReconnect = [settings = &s.settings] { return !*settings || !(*settings)->ejectsZorvikMountsOnQuit(); };
    sessions->restoreServerTabs(s.workspace->restoredServerTabs);
    // The connect menu's and the palette's servers and places.
    s.servers->makePlaces(s.workspace, workers);

    s.step("volumeListing");
    VolumeSources volumeSources;
    volumeSources.shares = [mountTable] { return mountTable->smbMounts(); };
    s.volumeListing = std::make_shared<LocalVolumeListing>(
        VolumeEjector::live(
            [servers = std::weak_ptr(s.servers)](const std::string& mountPoint) {
                if (auto shared = servers.lock()) shared->forgetMount(mountPoint);
            },
            &VolumeEjector::desktopEject, queue),
        queue, workers, std::move(volumeSources));

    s.step("activeSide");
    s.workspace->setActiveSide(snapshot.activeSide);

    s.step("quitEjector");
    s.quitListing = std::make_shared<LocalVolumeListing>(
        VolumeEjector::live({}, &VolumeEjector::desktopEject, queue), queue, workers);

    // The user's own grammars; without a data folder only the shipped ones are used.
    s.step("grammarFolder");
    std::optional<filekitcore::FSPath> grammarFolder;
    if (folders) grammarFolder = filekitcore::FSPath::local(highlighting::GrammarFolder::url(folders->dataHome).string());

    s.step("window");
    paneui::PaneViewController::Collaborators collaborators;
    collaborators.volumeListing = s.volumeListing;
    collaborators.volumeEjecting = s.volumeListing;
    collaborators.serverListing = sessions->makeListing();
    collaborators.serverActions = sessions;
    collaborators.remoteLabel = [manager = std::weak_ptr(s.servers->manager())](const filekitcore::FSEndpoint& endpoint) {
        const auto shared = manager.lock();
        return shared ? shared->label(endpoint) : std::nullopt;
    };
    collaborators.connectionState = [manager = std::weak_ptr(s.servers->manager())](const filekitcore::FSEndpoint& endpoint) {
        const auto shared = manager.lock();
        return shared ? shared->connectionState(endpoint) : std::nullopt;
    };
    collaborators.observeConnections = [manager = std::weak_ptr(s.servers->manager())](std::function<void()> changed) {
        const auto shared = manager.lock();
        if (!shared) return filekitcore::Subscription();
        return shared->observeConnections([changed = std::move(changed)](const auto&) { changed(); });
    };
    // The terminal's session folders go below the application's folder in the data folder.
    if (folders) {
        collaborators.terminalApplicationSupport = folders->dataHome;
        collaborators.terminalHome = folders->home;
    }
    compare_wiring::addCollaborators(collaborators, s.workspace);
    auto* window = new appshell::MainWindow();
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    auto* content = new paneui::DualPaneViewController(s.workspace, collaborators, std::move(grammarFolder), window);
    compare_wiring::addDetailMaker(*content);
    *s.content = content;
    QObject::connect(content, &QObject::destroyed, [cell = s.content] { *cell = nullptr; });
    // The test mode measures the stalls while the preview colours its text.
    if (test) test->attachStallProbe(*content);
    window->setCentralWidget(content);
    // The quick look opens the window's own panel with the local paths it was given.
    if (s.services->opener) {
        s.services->opener->setQuickLookHandler([cell = s.content](const std::vector<filekitcore::FSPath>& paths) {
            if (auto* controller = *cell) controller->quickLook().toggle(paths);
        });
    }
    window->setMinimumFrameSize(QSize(640, 610));
    window->setWindowTitle(QStringLiteral("Zorvik"));
    s.window = window;
    wireTerminal(*content, *window);

    s.step("titleBinder");
    appshell::WindowTitleTarget titleTarget;
    titleTarget.window = window;
    titleTarget.titleLocation = [window = QPointer<appshell::MainWindow>(window)] {
        return window ? window->titleLocation().toStdString() : std::string();
    };
    titleTarget.setTitleLocation = [window = QPointer<appshell::MainWindow>(window)](const std::string& location) {
        if (!window) return;
        window->setTitleLocation(QString::fromStdString(location));
        appshell::WindowTitleLine::apply(*window, location);
    };
    s.titleBinder = appshell::WindowTitleBinder::make(
        s.workspace, std::move(titleTarget), &AppDelegate::volumeName,
        [manager = std::weak_ptr(s.servers->manager())](const filekitcore::FSEndpoint& endpoint) {
            const auto shared = manager.lock();
            return shared ? shared->label(endpoint) : std::nullopt;
        },
        &workers);

    // The first frame, unless one was saved under the window's name and still lies on a screen.
    // Changes of the connections redraw the panes' chrome and release the lost ones.
    s.step("connectionObservers");
    s.servers->observeConnections([cell = s.content, weak = std::weak_ptr(sessions)] {
        if (auto* content = *cell) {
            content->pane(commands::PaneSide::left).updateChrome();
            content->pane(commands::PaneSide::right).updateChrome();
        }
        if (auto shared = weak.lock()) shared->connectionsDidChange();
    });
    s.servers->observeConnections([this] {
        auto& state = *state_;
        if (state.servers && state.servers->manager())
            state.recoveryOffers.connectionsChanged(state.servers->manager()->connections());
    });

    s.step("geometry");
    window->resize(1100, 700);
    if (!appshell::WindowFrameAutosave::restore(*window, *s.defaults, "Main")) {
        if (const auto* screen = QGuiApplication::primaryScreen()) {
            window->move(screen->availableGeometry().center() - window->rect().center());
        }
    }
    appshell::WindowFrameAutosave::install(*window, *s.defaults, "Main");
    if (test && test->windowSize)
        window->resize(static_cast<int>(test->windowSize->width), static_cast<int>(test->windowSize->height));
    if (test && test->appearance) {
        // A fixed light or dark appearance; the desktop's is not followed.
        s.testAppearance = std::make_unique<paneui::SystemAppearance>(queue);
        s.testAppearance->applyColorScheme(test->appearance == appshell::UITestHost::Appearance::dark ? 1u : 2u);
    }

    // Sheets appear on the main window and give the keyboard back to the active pane.
    s.step("sheetHost");
    s.sheetHost = std::make_shared<appshell::WindowSheetHost>();
    s.sheetHost->setWindow(window);
    s.sheetHost->onRestoreFocus = [cell = s.content] {
        if (*cell) (*cell)->focusActivePane();
    };
    // A sheet or tool window that closes with the keyboard gives it back to the window under it.
    new KeyboardReturn(*window, [cell = s.content] {
        if (*cell) (*cell)->focusActivePane();
    });
    s.sheetWorkspace = std::make_shared<appshell::StoreSheetWorkspace>(
        s.workspace, commands::RunnerEnvironment{s.workspace, &queue, &workers},
        [](commands::WorkspaceStore& store, fileops::JobID job, std::function<void(commands::JobUndoOutcome)> done) {
            store.undo(job, std::move(done));
        });
    s.services->presenter->host = s.sheetHost;
    s.services->presenter->workspace = s.sheetWorkspace;

    // The editor's sheets, its crash copies and their offers; a server's copies are offered each
    // time the server connects.
    s.step("editor");
    {
        const QStringList launchArguments = QCoreApplication::arguments();
        std::vector<std::string> arguments;
        for (qsizetype i = 1; i < launchArguments.size(); ++i) arguments.push_back(launchArguments[i].toStdString());
        s.editor = EditorWiring::install(*content, s.workspace, s.services->presenter, sessions, dataHome, arguments);
        s.recoveryOffers.setOffer([offers = s.editor.offers, workspace = std::weak_ptr(s.workspace)](
                                      const filekitcore::RemoteLabel& label, const filekitcore::FSEndpoint& endpoint) {
            const auto held = workspace.lock();
            if (held) offers->offerOnConnect(label, endpoint, held->services().fileSystem, [] {});
        });
    }

    s.step("compare");
    s.comparePrompter = compare_wiring::makePrompter(s.services->presenter, s.workspace);
    s.workspace->comparePrompter = s.comparePrompter;

    installSettingsWindows(test);

    s.step("mainMenu");
    appshell::MainMenu::Actions actions;
    actions.openSettings = s.settingsWindows->settingsOpener();
    actions.host = [cell = s.content]() -> paneui::WindowMenuHost* { return *cell; };
    actions.inlineRename = [cell = s.content] { return *cell && (*cell)->beginInlineRenameOnActivePane(); };
    actions.quit = s.options.quit;
    s.auxiliary->wire(actions);
    appshell::MainMenu::Environment environment;
    environment.mainQueue = &queue;
    window->setMenuBar(appshell::MainMenu::build(registry, s.workspace->keymap(), s.workspace,
                                                 std::move(actions), std::move(environment), window));
    appshell::MainMenu::addUpdateItem(qobject_cast<QMenuBar*>(window->menuWidget()), *s.updater);
    installPalette(*content, *window);

    // The symbol strip above the panes; its settings cell opens the settings window.
    s.step("toolbar");
    s.toolbar = appshell::ToolbarInstall::install(
        *window, s.workspace, s.services->presenter, [cell = s.content] { return *cell; }, *s.settings,
        s.settingsWindows->settingsOpener());
    *s.toolbarCell = s.toolbar;
    if (s.toolbar && s.servers->places()) s.toolbar->useServerSessions(s.servers->places());

    // A changed key map file reaches the workspace, the menu, the toolbar hints and the
    // function-key bar in one pass.
    s.step("keymapApplier");
    s.keymapApplier = appshell::KeymapApplier::make(
        appshell::KeymapApplier::Targets(appshell::KeymapApplier::targetsFor(
            s.workspace,
            [window = QPointer<appshell::MainWindow>(window)]() -> QMenuBar* {
                return window ? qobject_cast<QMenuBar*>(window->menuWidget()) : nullptr;
            },
            s.toolbar,
            [cell = s.content]() -> paneui::FunctionKeyBar* { return *cell ? &(*cell)->functionBar() : nullptr; })),
        appshell::KeymapApplier::Environment{&queue, nullptr, {}});
    s.settingsWindows->useApplier(s.keymapApplier);

    // From here on every change of a setting reaches the window, and the window's own toggles
    // reach the settings; the first pass puts the stored settings in place.
    s.step("settingsBinder");
    appshell::SettingsBinder::Parts binderParts;
    binderParts.settings = s.settings;
    binderParts.workspace = s.workspace;
    binderParts.host = [cell = s.content]() -> paneui::WindowSettingsHost* { return *cell; };
    binderParts.refreshAppearance = [cell = s.content, window = QPointer<appshell::MainWindow>(window)](
                                        paneui::ThemeSelection) {
        if (window) appshell::TitleZoneAppearance::apply(*window);
        if (*cell) (*cell)->reapplyAppearance();
        appshell::ThemeRevision::shared().advance();
    };
    binderParts.visits = s.visits;
    binderParts.main = &queue;
    s.settingsBinder = appshell::SettingsBinder::make(std::move(binderParts));

    // A change of the desktop's high contrast is read into the theme, then the window re-applies
    // its appearance; the test mode keeps the contrast it was started with.
    content->observeAccessibilityDisplayOptions(
        paneui::desktopAccessibilityDisplayOptions(),
        [window = QPointer<appshell::MainWindow>(window), followsDesktop = test == nullptr] {
            if (followsDesktop) paneui::readSystemIncreaseContrast();
            if (window) appshell::TitleZoneAppearance::apply(*window);
            appshell::ThemeRevision::shared().advance();
        });

    // What waits until the window has been drawn: the system's sleep and network events and gvfs
    // unmounts heard through GIO.
    auto afterFirstFrame = [servers = std::weak_ptr(s.servers), inTest = test != nullptr] {
        const auto shared = servers.lock();
        if (!shared) return;
        shared->watchSystem(std::nullopt);
        if (!inTest) shared->watchGioVolumes();
    };
    if (!s.options.showsWindow) queue.post(std::move(afterFirstFrame));

    if (s.options.showsWindow) {
        new AfterFirstFrame(window, std::move(afterFirstFrame));
        s.step("showWindow");
        window->show();
        content->focusActivePane();
        s.step("onboarding");
        s.auxiliary->installHelpKey([workspace = std::weak_ptr(s.workspace)]() -> const commands::Keymap* {
            const auto store = workspace.lock();
            return store ? &store->keymap() : nullptr;
        });
        s.auxiliary->showOnboardingIfNeeded();
    }
    // The crash copies of the last run are offered once the window is there, and then the import's
    // notice is shown once; the start-up does not wait for the answers.
    queue.post([offers = s.editor.offers, windows = std::weak_ptr(s.settingsWindows),
                presenter = std::weak_ptr(s.services->presenter)] {
        auto notice = [windows, presenter] {
            const auto shared = windows.lock();
            const auto sheets = std::dynamic_pointer_cast<appshell::SheetPresenter>(presenter.lock());
            if (!shared || !sheets) return;
            shared->showNoticeOnce(
                [sheets](const commands::PresentedError& error, std::function<void()> shown) {
                    sheets->showError(error, std::move(shown));
                },
                {});
        };
        if (offers) return offers->offerAtStart(std::move(notice));
        notice();
    });

    if (test && test->listPaths) {
        auto& pane = s.workspace->store(s.workspace->activeSide());
        pane.presentTerminalList(*test->listPaths, false, 0);
    }
    if (test && test->connectAlias) sessions->connectAlias(*test->connectAlias, s.workspace->activeSide());
}

void AppDelegate::wireTerminal(paneui::DualPaneViewController& content, appshell::MainWindow& window) {
    auto& s = *state_;
    auto& drawer = content.terminal();

    // A server tab runs the connection's own ssh command, its bootstrap built by the drawer; it is
    // offered for a pane folder only while that folder's connection is connected.
    s.step("serverTerminals");
    drawer.state().connectionState = [manager = std::weak_ptr(s.servers->manager())](const filekitcore::FSEndpoint& endpoint) {
        const auto shared = manager.lock();
        return shared ? shared->connectionState(endpoint) : std::nullopt;
    };
    drawer.installServerTerminal(
        [manager = std::weak_ptr(s.servers->manager())](const filekitcore::SFTPConnectionID& connection,
                                                         const paneui::SSHServerTerminalLauncher::BootstrapBuilder& build)
            -> std::optional<paneui::ServerTerminalCommand> {
            const auto shared = manager.lock();
            if (!shared) return std::nullopt;
            const auto invocation = shared->serverTerminalInvocation(connection, build);
            if (!invocation) return std::nullopt;
            remotefs::SSHInvocation::Environment base;
            for (char** entry = environ; entry && *entry; ++entry) {
                const std::string_view text(*entry);
                const auto equals = text.find('=');
                if (equals != std::string_view::npos) base.emplace(text.substr(0, equals), text.substr(equals + 1));
            }
            paneui::ServerTerminalCommand command;
            command.executable = remotefs::ServerTerminalInvocation::executable;
            command.arguments = invocation->arguments();
            command.environment = invocation->environment(base);
            command.sftpHome = invocation->sftpHome();
            return command;
        });

    // The connection window checks the server column through the open server tab's shell.
    s.step("shellHomeMapping");
    if (const auto sessions = s.servers->sessions()) {
        sessions->shellHomeMapping = [manager = std::weak_ptr(s.servers->manager()),
                                      cell = s.content](const filekitcore::Uuid& profile)
            -> std::optional<terminal::RemotePathMapping> {
            const auto shared = manager.lock();
            const auto connection = shared ? shared->connectionID(profile) : std::nullopt;
            if (!connection || !*cell) return std::nullopt;
            return (*cell)->terminal().shellHomeMapping(*connection);
        };
    }

    // Folders the shell went to count as visits from the terminal.
    s.step("terminalDirectory");
    drawer.state().onShellDirectoryChanged = [visits = std::weak_ptr(s.visits)](const filekitcore::FSPath& folder) {
        if (const auto store = visits.lock()) store->record(folder, commands::VisitSource::terminal);
    };

    // Help opens on the terminal's chapter while the terminal has the keyboard.
    s.step("helpTopic");
    window.topicProvider = [cell = s.content] {
        const auto* controller = *cell;
        if (!controller) return appshell::HelpTopic::panes;
        if (controller->terminalHasFocus()) return appshell::HelpTopic::terminal;
        if (controller->workspace().quickViewSide()) return appshell::HelpTopic::quickView;
        return appshell::HelpTopic::panes;
    };
}

void AppDelegate::addToolCommands(std::vector<commands::Command>& commands) {
    for (auto& command : state_->tools->searchCommands()) commands.push_back(std::move(command));
    for (auto& command : state_->tools->batchRenameCommands()) commands.push_back(std::move(command));
}

void AppDelegate::makeToolStores() {
    auto& s = *state_;
    ToolWindows::Parts parts;
    parts.workspace = s.workspace;
    parts.fileSystem = s.services->services.fileSystem;
    parts.settings = s.settings.get();
    parts.frames = &*s.defaults;
    parts.mainQueue = s.options.mainQueue;
    parts.workers = s.options.workers;
    parts.auxiliary = s.auxiliary.get();
    parts.window = [window = &s.window]() -> appshell::MainWindow* { return window->data(); };
    parts.content = [cell = s.content] { return *cell; };
    // The deep search over the routing file system; the batch rename keeps its presets in the settings.
    s.step("search");
    s.tools->makeSearchStore(parts);
    s.step("batchRename");
    s.tools->makeBatchRenameStore(parts);
}

void AppDelegate::installPalette(paneui::DualPaneViewController& content, appshell::MainWindow& window) {
    auto& s = *state_;
    // Commands, visited folders, server places and the settings pages.
    s.step("palette");
    s.tools->installPalette(content, qobject_cast<QMenuBar*>(window.menuWidget()), s.visits, s.servers->places().get(),
                            s.settingsWindows->settingsOpener(), s.settingsWindows->paletteSource());
}

void AppDelegate::installSettingsWindows(const UITestLaunch* test) {
    auto& s = *state_;
    SettingsWiring::Parts parts;
    parts.settings = s.settings.get();
    parts.keymapStorage = s.keymapStorage.get();
    parts.frames = &*s.defaults;
    parts.mainQueue = s.options.mainQueue;
    parts.workers = s.options.workers;
    parts.updater = s.updater;
    parts.workspace = s.workspace;
    parts.visits = s.visits;
    parts.host = [cell = s.content]() -> paneui::WindowSettingsHost* { return *cell; };
    if (test) {
        // Recorded in the home's open log: no other application may start in the test mode.
        parts.openFile = [log = appshell::UITestOpenLog(test->home)](const std::filesystem::path& path) {
            log.record(appshell::UITestOpenLog::Kind::open, filekitcore::FSPath::local(path.string()));
        };
    } else {
        parts.openFile = [](const std::filesystem::path& path) {
            QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(path.string())));
        };
    }
    s.settingsWindows->install(std::move(parts));
}

void AppDelegate::showSettings() { state_->settingsWindows->showSettings(); }

void AppDelegate::showKeymapEditor() { state_->settingsWindows->showKeymapEditor(); }

SettingsWiring& AppDelegate::settingsWindows() const { return *state_->settingsWindows; }

void AppDelegate::showSearch() { state_->tools->showSearch(); }

void AppDelegate::showBatchRename() { state_->tools->showBatchRename(); }

ToolWindows& AppDelegate::toolWindows() const { return *state_->tools; }

const std::shared_ptr<commands::VisitStore>& AppDelegate::visits() const { return state_->visits; }

appshell::AppUpdater& AppDelegate::updater() const { return *state_->updater; }

appshell::MainWindow* AppDelegate::mainWindow() const { return state_->window.data(); }

paneui::DualPaneViewController* AppDelegate::windowContent() const { return *state_->content; }

appshell::AuxiliaryWindows* AppDelegate::auxiliaryWindows() const { return state_->auxiliary.get(); }

appshell::AppSettings* AppDelegate::settings() const { return state_->settings.get(); }

appshell::KeymapStorage* AppDelegate::keymapStorage() const { return state_->keymapStorage.get(); }

void AppDelegate::keymapFileDidChange() { state_->settingsWindows->keymapDidChange(); }

platform::UserDefaults* AppDelegate::defaults() const { return state_->defaults ? &*state_->defaults : nullptr; }

const commands::CommandServices* AppDelegate::services() const {
    return state_->services ? &state_->services->services : nullptr;
}

const std::shared_ptr<commands::WorkspaceStore>& AppDelegate::workspace() const { return state_->workspace; }

const std::shared_ptr<commands::ViewCopyCache>& AppDelegate::viewCache() const { return state_->viewCache; }

const std::shared_ptr<LocalVolumeListing>& AppDelegate::volumeListing() const { return state_->volumeListing; }

std::shared_ptr<VolumeEjector> AppDelegate::quitEjector() const {
    return state_->quitListing ? state_->quitListing->ejector() : nullptr;
}

ConnectionRecoveryOffers& AppDelegate::recoveryOffers() { return state_->recoveryOffers; }

const std::shared_ptr<ServerConnections>& AppDelegate::serverConnections() const { return state_->servers; }

std::shared_ptr<appshell::ServerSessions> AppDelegate::serverSessions() const {
    return state_->servers ? state_->servers->sessions() : nullptr;
}

}  // namespace zorvik::app
