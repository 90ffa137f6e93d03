#pragma once
// The application's part of the text editor: the workspace makes its editors as editor stores
// over the services' save-leftover book, the window asks the editor's questions through sheets,
// keeps crash copies of unsaved text in the data folder and offers them again after a crash.

#include <filesystem>
#include <memory>
#include <span>
#include <string>

namespace zorvik::filekitcore {
class MainQueue;
class WorkerPool;
}  // namespace zorvik::filekitcore

namespace zorvik::commands {
class EditorRecoveryOffers;
class WorkspaceStore;
}  // namespace zorvik::commands

namespace zorvik::appshell {
class EditorPrompter;
class ServerSessions;
class SheetPresenter;
}  // namespace zorvik::appshell

namespace zorvik::paneui {
class DualPaneViewController;
}

namespace zorvik::app {

struct EditorWiring {
    std::shared_ptr<appshell::EditorPrompter> prompter;
    std::shared_ptr<commands::EditorRecoveryOffers> offers;

    // Every editor the workspace opens from now on is an editor store on `queue` and `workers`,
    // which must outlive the workspace.
    static void installFactory(commands::WorkspaceStore& workspace, filekitcore::MainQueue& queue,
                               filekitcore::WorkerPool& workers);
    // The sheet prompter and the crash-copy folder below `dataHome` (the launch's `arguments`
    // choose the probe folder) for the window, and the offers of the copies found there, whose
    // server copies open the connection window when that server is not connected.
    static EditorWiring install(paneui::DualPaneViewController& window, std::shared_ptr<commands::WorkspaceStore> workspace,
                                std::shared_ptr<appshell::SheetPresenter> presenter,
                                std::shared_ptr<appshell::ServerSessions> sessions, const std::filesystem::path& dataHome,
                                std::span<const std::string> arguments);
};

}  // namespace zorvik::app
