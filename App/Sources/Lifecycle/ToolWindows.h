#pragma once
// The application's tool windows over the main window's workspace: the deep search and the batch
// rename, each made on its first request and kept for the life of the process, and the palette's
// sources handed to the main window. The commands that open the windows hold this object weakly
// and do nothing until its stores exist. Main thread.

#include <functional>
#include <memory>
#include <vector>

class QMenuBar;

namespace zorvik::commands {
class BatchRenameStore;
class SearchWindowStore;
class VisitStore;
class WorkspaceStore;
struct Command;
}  // namespace zorvik::commands

namespace zorvik::filekitcore {
class FileSystem;
class MainQueue;
class WorkerPool;
}  // namespace zorvik::filekitcore

namespace zorvik::platform {
class UserDefaults;
}

namespace zorvik::paneui {
class DualPaneViewController;
class PaletteSource;
}  // namespace zorvik::paneui

namespace zorvik::appshell {
class AppSettings;
class AuxiliaryWindows;
class BatchRenameWindowController;
class MainWindow;
class SearchWindowController;
class ServerPlaces;
}  // namespace zorvik::appshell

namespace zorvik::app {

class ToolWindows : public std::enable_shared_from_this<ToolWindows> {
public:
    // What the windows need of the application; each must outlive this object.
    struct Parts {
        std::shared_ptr<commands::WorkspaceStore> workspace;
        std::shared_ptr<filekitcore::FileSystem> fileSystem;
        appshell::AppSettings* settings = nullptr;
        platform::UserDefaults* frames = nullptr;
        filekitcore::MainQueue* mainQueue = nullptr;
        filekitcore::WorkerPool* workers = nullptr;
        appshell::AuxiliaryWindows* auxiliary = nullptr;
        // The main window and its content; null once they are gone.
        std::function<appshell::MainWindow*()> window;
        std::function<paneui::DualPaneViewController*()> content;
    };

    ToolWindows();
    ~ToolWindows();
    ToolWindows(const ToolWindows&) = delete;
    ToolWindows& operator=(const ToolWindows&) = delete;

    // The registry's deep-search and batch-rename commands.
    std::vector<commands::Command> searchCommands();
    std::vector<commands::Command> batchRenameCommands();

    // The search store over the workspace and the routing file system.
    void makeSearchStore(const Parts& parts);
    // The batch rename store, with the settings as its preset storage.
    void makeBatchRenameStore(const Parts& parts);
    // Hands the main window its palette sources: the commands when the menu bar has a controller
    // (their settings row runs `openSettings`), the visited folders, the server places, then the
    // settings pages when given.
    void installPalette(paneui::DualPaneViewController& content, QMenuBar* menuBar,
                        std::shared_ptr<commands::VisitStore> visits, appshell::ServerPlaces* places,
                        std::function<void()> openSettings = {},
                        std::shared_ptr<paneui::PaletteSource> settingsSource = nullptr);

    // Shows the search window, making it on the first call; nothing before the store exists.
    void showSearch();
    // Presents the batch rename window on the next turn of the event loop, making it on the
    // first call; nothing before the store exists.
    void showBatchRename();
    // Ends a running search; the quit calls it.
    void stopSearch();

    const std::shared_ptr<commands::SearchWindowStore>& searchStore() const { return searchStore_; }
    const std::shared_ptr<commands::BatchRenameStore>& batchRenameStore() const { return renameStore_; }
    appshell::SearchWindowController* searchWindow() const { return searchWindow_.get(); }
    appshell::BatchRenameWindowController* batchRenameWindow() const { return renameWindow_.get(); }

private:
    Parts parts_;
    std::shared_ptr<commands::SearchWindowStore> searchStore_;
    std::shared_ptr<commands::BatchRenameStore> renameStore_;
    std::unique_ptr<appshell::SearchWindowController> searchWindow_;
    std::unique_ptr<appshell::BatchRenameWindowController> renameWindow_;
};

}  // namespace zorvik::app
