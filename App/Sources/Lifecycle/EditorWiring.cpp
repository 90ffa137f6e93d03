#include "App/Lifecycle/EditorWiring.h"

#include "AppShell/Connect/Servers/ServerSessions.h"
#include "AppShell/Presenter/EditorPrompter.h"
#include "Commands/Editor/EditorRecoveryOffers.h"
#include "Commands/Editor/EditorRecoveryStore.h"
#include "Commands/Editor/EditorStore.h"
#include "Commands/Editor/SaveOutcomeText.h"
#include "Commands/Editor/EditorSaver.h"
#include "Commands/Workspace/WorkspaceStore.h"
#include "PaneUI/Window/DualPaneViewController.h"

namespace zorvik::app {

void EditorWiring::installFactory(commands::WorkspaceStore& workspace, filekitcore::MainQueue& queue,
                                  filekitcore::WorkerPool& workers) {
    workspace.editorFactory = [&queue, &workers](const std::shared_ptr<commands::SaveLeftovers>& leftovers) {
        return commands::EditorStore::make(leftovers, queue, workers);
    };
}

EditorWiring EditorWiring::install(paneui::DualPaneViewController& window,
                                   std::shared_ptr<commands::WorkspaceStore> workspace,
                                   std::shared_ptr<appshell::SheetPresenter> presenter,
                                   std::shared_ptr<appshell::ServerSessions> sessions,
                                   const std::filesystem::path& dataHome, std::span<const std::string> arguments) {
    EditorWiring wiring;
    std::weak_ptr<commands::WorkspaceStore> weakWorkspace = workspace;
    auto isLocal = [weakWorkspace] {
        const auto held = weakWorkspace.lock();
        const auto editor = held ? held->editor() : nullptr;
        const auto file = editor ? editor->file() : std::nullopt;
        return !file || file->endpoint().isLocal();
    };
    auto refusalText = [](const commands::SaveRefusal& refusal, const std::string& name, bool local) {
        return commands::SaveOutcomeText::message(commands::SaveOutcome::refused(refusal), name, local);
    };
    wiring.prompter = std::make_shared<appshell::EditorPrompter>(std::move(presenter), std::move(isLocal),
                                                                 std::move(refusalText));
    window.setEditorSheetPrompter(wiring.prompter);

    const commands::EditorRecoveryStore recovery(commands::EditorRecoveryStore::folderIn(dataHome, arguments));
    window.setEditorRecovery(std::make_shared<const commands::EditorRecoveryStore>(recovery));
    wiring.offers = commands::EditorRecoveryOffers::make(recovery, workspace, wiring.prompter);
    std::weak_ptr<appshell::ServerSessions> weakSessions = sessions;
    wiring.offers->connectServer = [weakSessions, weakWorkspace](const commands::EditorRecoverySnapshot&) {
        const auto held = weakSessions.lock();
        const auto store = weakWorkspace.lock();
        if (held && store) held->openConnectionWindow(store->activeSide(), paneui::ConnectionWindowFocus::list);
    };
    wiring.offers->onFailure = [weakWorkspace](const std::string& text) {
        if (const auto held = weakWorkspace.lock())
            held->post(commands::TransientStatus{text, true, commands::TransientStatus::defaultDuration});
    };
    return wiring;
}

}  // namespace zorvik::app
