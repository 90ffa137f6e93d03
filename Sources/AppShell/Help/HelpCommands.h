#pragma once
// The help command: "Zorvik-Hilfe" on F1, always enabled; it opens the help at its start page.
// The application hands it to the command registry among its additional commands.

#include "AppShell/Help/HelpTopic.h"
#include "Commands/Command.h"

#include <functional>
#include <vector>

namespace zorvik::appshell::HelpCommands {

std::vector<commands::Command> make(std::function<void(HelpTopic)> open);

}  // namespace zorvik::appshell::HelpCommands
