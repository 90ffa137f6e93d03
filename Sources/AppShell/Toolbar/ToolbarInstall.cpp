#include "AppShell/Toolbar/ToolbarInstall.h"

#include "AppShell/Toolbar/QueueCommands.h"
#include "AppShell/Toolbar/TitleZoneAppearance.h"
#include "AppShell/Windows/MainWindow.h"

namespace zorvik::appshell::ToolbarInstall {

std::vector<commands::Command> commands(std::function<MainToolbarController*()> toolbar) {
    return QueueCommands::make([toolbar = std::move(toolbar)] {
        if (auto* controller = toolbar ? toolbar() : nullptr) controller->toggleQueuePopoverFromCommand();
    });
}

std::shared_ptr<MainToolbarController> install(MainWindow& window, std::shared_ptr<commands::WorkspaceStore> workspace,
                                               std::shared_ptr<commands::DialogPresenter> presenter,
                                               MainToolbarController::HostLookup host, AppSettings& settings,
                                               std::function<void()> openSettings) {
    auto controller = std::make_shared<MainToolbarController>(std::move(workspace), std::move(presenter),
                                                              std::move(host), std::move(openSettings));
    controller->install(window);
    controller->bind(settings);
    TitleZoneAppearance::apply(window);
    return controller;
}

}  // namespace zorvik::appshell::ToolbarInstall
