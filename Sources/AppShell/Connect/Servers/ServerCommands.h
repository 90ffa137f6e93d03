#pragma once
// The commands through which the keyboard, the main menu and the palette reach the servers: the
// connection window at its list or its address field, disconnecting the active pane's server,
// the toolbar's server list and saving the active pane's server folder as a place. Stateless: each
// action arrives as a function, so the set exists before the window's server sessions do.

#include "Commands/Command.h"
#include "PaneUI/PaneView/ServerActions.h"

#include <functional>
#include <vector>

namespace zorvik::appshell::ServerCommands {

struct Actions {
    // Opens the connection window for the working pane with that focus.
    std::function<void(paneui::ConnectionWindowFocus)> openWindow;
    // Disconnects the endpoint's server; `done` once that has ended.
    std::function<void(const filekitcore::FSEndpoint&, std::function<void()> done)> disconnectActive;
    std::function<void()> showConnectMenu;
    std::function<bool(const filekitcore::FSPath&)> canSavePlace;
    // Saves the folder as a place; `done` once the save has ended.
    std::function<void(const filekitcore::FSPath&, commands::WorkspaceStore&, std::function<void()> done)> savePlace;
};

// connectToServer, quickConnect, disconnectFromServer, connectToServerMenu, saveAsServerPlace.
std::vector<commands::Command> make(Actions actions);

// Whether the context's active folder may be disconnected, or saved as a place.
bool canDisconnect(const commands::CommandContext& context);
bool canSavePlace(const commands::CommandContext& context, const std::function<bool(const filekitcore::FSPath&)>& test);

}  // namespace zorvik::appshell::ServerCommands
