#pragma once
// The start-up's two steps for the toolbar: the commands it answers, registered with the others
// before the window exists, and the toolbar itself, made for the main window once its content
// and workspace exist.

#include "AppShell/Toolbar/MainToolbarController.h"
#include "Commands/Command.h"

#include <functional>
#include <memory>
#include <vector>

namespace zorvik::appshell::ToolbarInstall {

// "showJobs", which opens or closes the job queue popover of the toolbar `toolbar` gives (nothing
// while it gives none).
std::vector<commands::Command> commands(std::function<MainToolbarController*()> toolbar);

// Makes the toolbar, puts its strip at the top of the window's content, binds it to the settings
// (which must outlive it) and gives the window the chrome background of the theme.
std::shared_ptr<MainToolbarController> install(MainWindow& window, std::shared_ptr<commands::WorkspaceStore> workspace,
                                               std::shared_ptr<commands::DialogPresenter> presenter,
                                               MainToolbarController::HostLookup host, AppSettings& settings,
                                               std::function<void()> openSettings);

}  // namespace zorvik::appshell::ToolbarInstall
