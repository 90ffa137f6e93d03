#pragma once
// The commands for moving around in the panes: the cursor and paging, entering and the parent
// folder, the history, re-reading, switching panes, tabs, hidden entries, the system's quick look
// and the two ways of editing a file.

#include "Commands/Command.h"

#include <vector>

namespace zorvik::commands::NavigationCommands {

const std::vector<Command>& all();

// What quick look would show for a context; empty when nothing.
std::vector<filekitcore::FSPath> quickLookPaths(const CommandContext& context);
// Whether quickLookPaths answers a path, without making them.
bool hasQuickLookPaths(const CommandContext& context);

}  // namespace zorvik::commands::NavigationCommands
