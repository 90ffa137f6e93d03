#pragma once
// The application delegate: it builds, on the main thread and in one fixed order, every service,
// store and model of the application, and owns them for the life of the process.
//
// The steps that need the main window, its menu and the subsystems not built yet are not part of
// the sequence; each joins it at its place when its part exists.

#include "FileKitCore/Paths/FSPath.h"
#include "Platform/Environment.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zorvik::filekitcore {
class MainQueue;
class WorkerPool;
}  // namespace zorvik::filekitcore

namespace zorvik::platform {
class UserDefaults;
}  // namespace zorvik::platform

namespace zorvik::remotefs {
class PasswordStore;
}  // namespace zorvik::remotefs

namespace zorvik::fileops {
class LeftoverLedger;
}  // namespace zorvik::fileops

namespace zorvik::commands {
struct Command;
struct CommandServices;
class ViewCopyCache;
class VisitStore;
class WorkspaceStore;
}  // namespace zorvik::commands

namespace zorvik::appshell {
class AppSettings;
class KeymapStorage;
class AuxiliaryWindows;
class MainWindow;
class AppUpdater;
}  // namespace zorvik::appshell

namespace zorvik::paneui {
class DualPaneViewController;
}  // namespace zorvik::paneui

namespace zorvik::appshell {
class ServerSessions;
}  // namespace zorvik::appshell

namespace zorvik::app {

class StartWarmup;

struct AppServices;
struct UITestLaunch;
class ConnectionRecoveryOffers;
class LocalVolumeListing;
class ServerConnections;
class SettingsWiring;
class ToolWindows;
class VolumeEjector;

class AppDelegate {
public:
    struct Options {
        platform::EnvLookup env = platform::systemEnvironment();
        // Required; must outlive the delegate.
        filekitcore::MainQueue* mainQueue = nullptr;
        // The general pool when none; must outlive the delegate.
        filekitcore::WorkerPool* workers = nullptr;
        // Told the name of each step as it starts.
        std::function<void(std::string_view step)> recordStep;
        // Shows the main window once it is built (tests build it without showing it).
        bool showsWindow = true;
        // What the menu's Quit item does; the application's immediate quit when unset.
        std::function<void()> quit;
        // The keyring of server passwords; none: the desktop's Secret Service.
        std::shared_ptr<remotefs::PasswordStore> keyring = nullptr;
        // The password-prompt program ssh starts; empty: the one installed beside the running program.
        std::string askpassHelper = {};
        // The UI-test host mode's launch: the test home and the test switches; none outside the mode.
        std::shared_ptr<const UITestLaunch> testLaunch = nullptr;
        // The warm-up the program started before its application object; none: the start makes
        // its own (reading the desktop's contrast outside the test mode).
        std::shared_ptr<StartWarmup> warmup = nullptr;
    };

    explicit AppDelegate(Options options);
    ~AppDelegate();
    AppDelegate(const AppDelegate&) = delete;
    AppDelegate& operator=(const AppDelegate&) = delete;

    // Runs the start-up sequence once; main thread. Nothing it can survive ends the process.
    void applicationDidFinishLaunching();

    appshell::AppSettings* settings() const;
    platform::UserDefaults* defaults() const;
    // The one owner of the key map file; null before the start-up made it.
    appshell::KeymapStorage* keymapStorage() const;
    // What the key map editor and the settings window call after they changed the key map file:
    // reads it again and hands the result to the window in one pass.
    void keymapFileDidChange();
    const commands::CommandServices* services() const;
    const std::shared_ptr<commands::WorkspaceStore>& workspace() const;
    // The application's one store of visited folders; null before the start-up made it.
    const std::shared_ptr<commands::VisitStore>& visits() const;
    // The view-copy cache; none without a home folder.
    const std::shared_ptr<commands::ViewCopyCache>& viewCache() const;
    // The window's volume list and ejector.
    const std::shared_ptr<LocalVolumeListing>& volumeListing() const;
    // The ejector of the quit sequence.
    std::shared_ptr<VolumeEjector> quitEjector() const;
    ConnectionRecoveryOffers& recoveryOffers();
    // The server stack and the window's server sessions; null before start-up built them.
    const std::shared_ptr<ServerConnections>& serverConnections() const;
    std::shared_ptr<appshell::ServerSessions> serverSessions() const;
    // The main window and its content; null before the start-up built them and after they closed.
    appshell::MainWindow* mainWindow() const;
    paneui::DualPaneViewController* windowContent() const;
    // Help, About, licences and the first-run window; null before the start-up built them.
    appshell::AuxiliaryWindows* auxiliaryWindows() const;
    // The software updater: the test updater in the test mode when asked for, else none at all.
    appshell::AppUpdater& updater() const;
    // Shows the deep-search window on the active folder (made on first use); nothing before the
    // start-up made its store.
    void showSearch();
    // Presents the batch rename window for the active pane's marked entries (made on first use).
    void showBatchRename();
    // The search and batch rename windows and their stores.
    ToolWindows& toolWindows() const;
    // Shows the settings window, or the key map editor, each made on its first request; nothing
    // before the start-up made what they need.
    void showSettings();
    void showKeymapEditor();
    // The settings window, the key map editor, the import's notice and the quit's key map questions.
    SettingsWiring& settingsWindows() const;

    // Whether something exists at the local path and is a folder.
    static bool isDirectory(const filekitcore::FSPath& path);
    // The name of the local volume mounted exactly at the path; none for any other path. Reads
    // the mount table only, so a hanging file system cannot stop it.
    static std::optional<std::string> volumeName(const filekitcore::FSPath& path);

private:
    struct State;
    // The terminal's part of the window's wiring: server tabs, the shell's home mapping for the
    // connection window, the shell's folders as visits and the help topic while it has the keys.
    void wireTerminal(paneui::DualPaneViewController& content, appshell::MainWindow& window);
    // The deep-search and batch-rename commands, the stores behind their windows after the
    // visited folders, and the palette's sources once the menu bar exists.
    void addToolCommands(std::vector<commands::Command>& commands);
    void makeToolStores();
    void installPalette(paneui::DualPaneViewController& content, appshell::MainWindow& window);
    // Hands the settings window and the key map editor what they need; the test mode records the
    // files they open.
    void installSettingsWindows(const UITestLaunch* test);
    std::unique_ptr<State> state_;
};

}  // namespace zorvik::app
