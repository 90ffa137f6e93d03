#pragma once
// The smallest built-in command set: undo of the newest file operation.

#include "Commands/Command.h"

#include <vector>

namespace zorvik::commands::UndoCommands {

// "Rückgängig" (Ctrl+Z): enabled while the undo stack holds a record; the store refuses an undo
// that would write into a write-protected tab with a status of its own.
const std::vector<Command>& all();

}  // namespace zorvik::commands::UndoCommands
