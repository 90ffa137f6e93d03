#pragma once
// The application's command and settings sources of the palette.

#include "AppShell/Palette/PaletteSettingsSource.h"

#include <functional>
#include <memory>

class QMenuBar;

namespace zorvik::commands {
class WorkspaceStore;
}

namespace zorvik::paneui {
class PaletteSource;
}

namespace zorvik::appshell {

class AppUpdater;

namespace PaletteSources {

// The commands of the menu bar's controller; none without a menu bar or a controller.
std::shared_ptr<paneui::PaletteSource> commands(const std::shared_ptr<commands::WorkspaceStore>& workspace,
                                                QMenuBar* menuBar, std::function<void()> openSettings,
                                                std::function<void()> openKeys, std::function<void()> openAbout);

// The visible pages for the updater; `controller` brings the settings window up and answers its
// controller, or null.
std::shared_ptr<paneui::PaletteSource> settings(const AppUpdater& updater,
                                                std::function<SettingsWindowShowing*()> controller);

}  // namespace PaletteSources
}  // namespace zorvik::appshell
