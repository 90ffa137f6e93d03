#pragma once
// The commands that change which entries of the active pane are marked: toggling the cursor row,
// all, none, the inverse, and marking or unmarking by a name pattern asked for in a sheet.

#include "Commands/Command.h"

#include <vector>

namespace zorvik::commands::MarkingCommands {

const std::vector<Command>& all();

}  // namespace zorvik::commands::MarkingCommands
