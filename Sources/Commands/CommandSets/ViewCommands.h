#pragma once
// The commands that change how the window shows things: the quick view, the editor's width, the
// focus between editor and list, saving the editor, the sort of the active pane and the
// extension column.

#include "Commands/Command.h"

#include <vector>

namespace zorvik::commands::ViewCommands {

const std::vector<Command>& all();

}  // namespace zorvik::commands::ViewCommands
