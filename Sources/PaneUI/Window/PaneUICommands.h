#pragma once
// The commands that act on the main window's own views: the function-key bar, the volume menus,
// the filter bar, the preview's representation, the terminal drawer and the command palette.
// They are ordinary commands, so the registry, the key map, the menus and the palette treat them
// like all others; each asks the host for the window anew on every check and every run.

#include "Commands/Command.h"

#include <functional>
#include <vector>

namespace zorvik::paneui {

class DualPaneViewController;

namespace PaneUICommands {

// Yields the window's controller, or null before the window exists and after it is gone.
using Host = std::function<DualPaneViewController*()>;

// The sixteen window commands in their fixed order; nothing is registered here.
std::vector<commands::Command> make(Host host);

}  // namespace PaneUICommands
}  // namespace zorvik::paneui
