#include "App/Lifecycle/AppDelegate.h"

#include "App/Lifecycle/ConnectionRecoveryOffers.h"
#include "App/Opener/WorkspaceOpener.h"
#include "App/Services/AppServices.h"
#include "App/Volumes/LocalVolumeListing.h"
#include "App/Volumes/VolumeEjector.h"
#include "AppShell/Presenter/SheetPresenter.h"
#include "AppShell/Settings/AppSettings.h"
#include "Commands/CommandRegistry.h"
#include "AppShell/Menu/MainMenu.h"
#include "AppShell/Windows/MainWindow.h"
#include "Commands/Keymap/KeymapFileReader.h"
#include "PaneUI/Window/DualPaneViewController.h"
#include "PaneUI/Window/PaneUICommands.h"

#include <QPointer>
#include "Commands/Workspace/WorkspacePersistence.h"
#include "Commands/Workspace/WorkspaceStore.h"
#include "FileKitCore/AppSupportFolder.h"
#include "FileKitCore/Concurrency/WorkerPool.h"
#include "FileKitCore/FileSystem.h"
#include "FileKitCore/Uuid.h"
#include "FileOps/Leftovers/LeftoverLedger.h"
#include "FileOps/Leftovers/LeftoverVolumes.h"
#include "PaneUI/Themes/ThemeSelection.h"
#include "Platform/Log.h"
#include "Platform/UserDefaults.h"
#include "Platform/XdgFolders.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

namespace zorvik::app {

namespace {

const platform::Log startLog("quintaris.zorvik.app", "start");

// Until the connection manager exists no server connection has a backend: a server path gets the
// routing file system's answer for a missing backend.
class NoRemoteBackends final : public filekitcore::RemoteBackendRegistry {
public:
    std::shared_ptr<filekitcore::FileSystem> remoteFileSystem(const filekitcore::SFTPConnectionID&) override {
        return nullptr;
    }
};

}  // namespace

struct AppDelegate::State {
    Options options;
    bool started = false;
    std::optional<platform::UserDefaults> defaults;
    std::unique_ptr<appshell::AppSettings> settings;
    std::shared_ptr<fileops::LeftoverLedger> leftoverLedger;
    std::unique_ptr<AppServices> services;
    std::shared_ptr<commands::WorkspaceStore> workspace;
    std::shared_ptr<LocalVolumeListing> volumeListing;
    std::shared_ptr<LocalVolumeListing> quitListing;
    ConnectionRecoveryOffers recoveryOffers;
    // The window's controller as the window commands and the menu ask for it: null until the
    // window is built and again once its content is gone.
    std::shared_ptr<paneui::DualPaneViewController*> content = std::make_shared<paneui::DualPaneViewController*>(nullptr);
    QPointer<appshell::MainWindow> window;

    void step(std::string_view name) const {
        if (options.recordStep) options.recordStep(name);
    }
};

AppDelegate::AppDelegate(Options options) : state_(std::make_unique<State>()) {
    state_->options = std::move(options);
    if (!state_->options.workers) state_->options.workers = &filekitcore::WorkerPool::general();
}

AppDelegate::~AppDelegate() = default;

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

    s.step("contrast");
    paneui::readSystemIncreaseContrast();

    // One edition on this platform: the check always passes, and stays for the day it would not.
    s.step("edition");
    if (filekitcore::AppSupportFolder::name() != filekitcore::AppSupportFolder::directName) {
        startLog.fault("Application Support folder does not match the edition");
        std::abort();
    }

    const auto folders = platform::XdgFolders::fromEnvironment(s.options.env);
    const std::filesystem::path home = folders ? folders->home : std::filesystem::path("/");
    const std::filesystem::path appSupport =
        filekitcore::AppSupportFolder::url(folders ? folders->dataHome : std::filesystem::path("/tmp"));

    s.step("settings");
    auto defaults = platform::UserDefaults::openStandard(s.options.env);
    if (!defaults) {
        // Without a home folder the settings of this run live in the runtime folder.
        startLog.error("Einstellungen nicht lesbar: {}", defaults.error().describe());
        const auto runtime = platform::runtimeFolder(s.options.env);
        defaults = platform::UserDefaults::open((runtime ? *runtime : std::filesystem::path("/tmp")) / "defaults.json");
    }
    if (!defaults) {
        startLog.fault("Keine Einstellungen: {}", defaults.error().describe());
        std::abort();
    }
    s.defaults.emplace(std::move(*defaults));
    s.settings = std::make_unique<appshell::AppSettings>(*s.defaults);

    s.step("theme");
    (void)paneui::activeThemeSeam().set(
        {paneui::ThemeRegistry::resolved(s.settings->theme()), s.settings->themeAccent()});

    s.step("leftoverLedger");
    s.leftoverLedger = std::make_shared<fileops::LeftoverLedger>(appSupport / "Leftovers", filekitcore::Uuid::random(),
                                                                 std::make_shared<fileops::SystemLeftoverVolumes>());

    s.step("services");
    s.services = std::make_unique<AppServices>(AppServices::make(
        s.settings->operationDefaults(), std::make_shared<NoRemoteBackends>(), s.leftoverLedger, queue, workers));

    // The saved folders are tested away from the main thread, together under one time limit.
    s.step("workspaceSnapshot");
    const auto homePath = filekitcore::FSPath::local(home.string());
    const auto snapshot = commands::WorkspacePersistence::startSnapshot(commands::WorkspacePersistence::load(*s.defaults),
                                                                        homePath);
    const auto leftStart = filekitcore::FSPath::local(snapshot.left.tabs.front());
    const auto rightStart = filekitcore::FSPath::local(snapshot.right.tabs.front());

    s.step("keymap");
    auto keymap = commands::KeymapFileReader::read((appSupport / "keymap.json").string(), commands::Keymap::builtInPreset());
    if (keymap.problem) startLog.error("Tastaturbelegung nicht geladen: keymap.json");

    s.step("registry");
    auto registry = std::make_shared<const commands::CommandRegistry>(commands::CommandRegistry::standard(
        paneui::PaneUICommands::make([content = s.content] { return *content; })));

    s.step("workspace");
    commands::WorkspaceStore::Config config;
    config.services = s.services->services;
    config.leftStart = leftStart;
    config.rightStart = rightStart;
    config.keymap = std::move(keymap.keymap);
    config.registry = registry;
    config.pollInterval = std::chrono::milliseconds(250);
    config.watchDebounce = std::chrono::milliseconds(150);
    config.undoCapacity = 10;
    config.mainQueue = &queue;
    config.workers = &workers;
    s.workspace = commands::WorkspaceStore::make(std::move(config));
    s.workspace->restore(snapshot);

    s.step("volumeListing");
    s.volumeListing = std::make_shared<LocalVolumeListing>(
        VolumeEjector::live({}, &VolumeEjector::desktopEject, queue), queue, workers);

    s.step("activeSide");
    s.workspace->setActiveSide(snapshot.activeSide);

    s.step("quitEjector");
    s.quitListing = std::make_shared<LocalVolumeListing>(
        VolumeEjector::live({}, &VolumeEjector::desktopEject, queue), queue, workers);

    s.step("activeSide");
    s.workspace->setActiveSide(snapshot.activeSide);

    s.step("window");
    paneui::PaneViewController::Collaborators collaborators;
    collaborators.volumeListing = s.volumeListing;
    collaborators.volumeEjecting = s.volumeListing;
    auto* window = new appshell::MainWindow();
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    auto* content = new paneui::DualPaneViewController(s.workspace, collaborators, window);
    *s.content = content;
    QObject::connect(content, &QObject::destroyed, [cell = s.content] { *cell = nullptr; });
    window->setCentralWidget(content);
    window->setMinimumFrameSize(QSize(640, 610));
    window->resize(1100, 700);
    window->setWindowTitle(QStringLiteral("Zorvik"));
    s.window = window;

    s.step("mainMenu");
    appshell::MainMenu::Actions actions;
    actions.host = [cell = s.content]() -> paneui::WindowMenuHost* { return *cell; };
    actions.inlineRename = [cell = s.content] { return *cell && (*cell)->beginInlineRenameOnActivePane(); };
    appshell::MainMenu::Environment environment;
    environment.mainQueue = &queue;
    window->setMenuBar(appshell::MainMenu::build(registry, s.workspace->keymap(), s.workspace,
                                                 std::move(actions), std::move(environment), window));

    if (s.options.showsWindow) {
        s.step("showWindow");
        window->show();
        content->focusActivePane();
    }
}

appshell::MainWindow* AppDelegate::mainWindow() const { return state_->window.data(); }

paneui::DualPaneViewController* AppDelegate::windowContent() const { return *state_->content; }

appshell::AppSettings* AppDelegate::settings() const { return state_->settings.get(); }

const commands::CommandServices* AppDelegate::services() const {
    return state_->services ? &state_->services->services : nullptr;
}

const std::shared_ptr<commands::WorkspaceStore>& AppDelegate::workspace() const { return state_->workspace; }

const std::shared_ptr<LocalVolumeListing>& AppDelegate::volumeListing() const { return state_->volumeListing; }

std::shared_ptr<VolumeEjector> AppDelegate::quitEjector() const {
    return state_->quitListing ? state_->quitListing->ejector() : nullptr;
}

ConnectionRecoveryOffers& AppDelegate::recoveryOffers() { return state_->recoveryOffers; }

}  // namespace zorvik::app
