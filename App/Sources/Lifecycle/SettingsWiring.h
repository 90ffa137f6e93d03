#pragma once
// The settings window and the key map editor of the running application: each made on its first
// request and kept for the life of the process, the one key-map-changed handler both of them call,
// the palette's settings source, the quit's questions about unsaved key map edits, and the one-time
// import from the former edition with the notice it leaves for after the window is up. Main thread.

#include "Platform/Environment.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

namespace zorvik::commands {
struct PresentedError;
class VisitStore;
class WorkspaceStore;
}  // namespace zorvik::commands

namespace zorvik::filekitcore {
class MainQueue;
class WorkerPool;
}  // namespace zorvik::filekitcore

namespace zorvik::platform {
class UserDefaults;
}

namespace zorvik::paneui {
class PaletteSource;
class WindowSettingsHost;
}  // namespace zorvik::paneui

namespace zorvik::appshell {
class AppSettings;
class AppUpdater;
class KeymapApplier;
class KeymapEditorWindowController;
class KeymapStorage;
class SettingsWindowController;
struct UITestHome;
}  // namespace zorvik::appshell

namespace zorvik::app {

class SettingsWiring : public std::enable_shared_from_this<SettingsWiring> {
public:
    // What the windows need of the application; the pointers must outlive this object.
    struct Parts {
        appshell::AppSettings* settings = nullptr;
        appshell::KeymapStorage* keymapStorage = nullptr;
        platform::UserDefaults* frames = nullptr;
        filekitcore::MainQueue* mainQueue = nullptr;
        filekitcore::WorkerPool* workers = nullptr;
        std::shared_ptr<appshell::AppUpdater> updater;
        std::weak_ptr<commands::WorkspaceStore> workspace;
        std::weak_ptr<commands::VisitStore> visits;
        // The main window's controller as the settings reach it; null once it is gone.
        std::function<paneui::WindowSettingsHost*()> host;
        // Hands a file to the desktop's application for it.
        std::function<void(const std::filesystem::path&)> openFile;
    };

    SettingsWiring();
    ~SettingsWiring();
    SettingsWiring(const SettingsWiring&) = delete;
    SettingsWiring& operator=(const SettingsWiring&) = delete;

    // The one-time import from the former edition into the data folder and the defaults; the
    // test mode reads the former profiles from the test home. The notice of a failed part is kept
    // for showNoticeOnce(). Nothing when the import has run before.
    void runLegacyImport(const std::filesystem::path& dataHome, platform::UserDefaults& defaults,
                         const appshell::UITestHome* testHome, platform::EnvLookup env);
    const std::optional<commands::PresentedError>& importNotice() const;
    // Hands the kept import notice to `show` the first time only; `shown` runs in any case, after it.
    void showNoticeOnce(const std::function<void(const commands::PresentedError&, std::function<void()>)>& show,
                        std::function<void()> shown);

    // Before the first window may be shown; the applier may come later.
    void install(Parts parts);
    void useApplier(std::shared_ptr<appshell::KeymapApplier> applier);

    // Reads the key map file again and hands it to the applier; nothing without either.
    void keymapDidChange();
    // The handler both windows are given; it holds this object weakly.
    std::function<void()> keymapChangedHandler();

    // Each shows its window, making its controller on the first call; nothing before install().
    void showSettings();
    void showKeymapEditor();
    // showSettings() for the menu, the toolbar and the palette; it holds this object weakly.
    std::function<void()> settingsOpener();
    appshell::SettingsWindowController* settingsWindow() const;
    appshell::KeymapEditorWindowController* keymapEditor() const;

    // The palette's settings pages for the updater; carrying one out opens the settings there.
    std::shared_ptr<paneui::PaletteSource> paletteSource();

    // The quit's questions: unsaved key map edits (false without an editor) and the editor's
    // save, discard or cancel (true without an editor).
    bool keymapEditorHasDraft() const;
    void confirmLeavingKeymapEditor(std::function<void(bool)> answer);

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace zorvik::app
