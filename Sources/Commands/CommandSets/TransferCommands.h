#pragma once
// Copy and move into the other pane's folder, move to the trash, and delete permanently: the
// commands that start file operations on the selection of the active pane.

#include "Commands/Command.h"

#include <vector>

namespace zorvik::commands::TransferCommands {

// copy, move, trash, deletePermanently.
const std::vector<Command>& all();

}  // namespace zorvik::commands::TransferCommands
