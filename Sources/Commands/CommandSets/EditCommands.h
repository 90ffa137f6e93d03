#pragma once
// The built-in commands that create and rename entries by name: a new folder (F7), a new file
// (Shift+F4) and renaming the entry under the cursor (Shift+F6). Each asks for the name in the
// name sheet, hands it to the workspace store and shows the error it returns, unless it is a
// write-protection refusal already announced in the status line. Several explicit targets of a
// rename go to batch rename.

#include "Commands/Command.h"

#include <vector>

namespace zorvik::commands::EditCommands {

const std::vector<Command>& all();

}  // namespace zorvik::commands::EditCommands
