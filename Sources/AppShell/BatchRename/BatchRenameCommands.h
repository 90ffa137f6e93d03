#pragma once
// The command that opens the batch-rename window: "batchRename", titled "Mehrfach-Umbenennen…".
// It is enabled for a non-empty selection in a local pane whose listing did not fail, without
// the quick view on the active side, in a tab that is not write-protected; the window's model
// itself refuses nothing. The application hands it to the command registry among its additional
// commands.

#include "Commands/Command.h"

#include <functional>
#include <vector>

namespace zorvik::appshell::BatchRenameCommands {

// The enablement test, in order: a selection, a listing that did not fail, no quick view on the
// active side, a local source, no write-protection reason.
bool isEnabled(const commands::CommandContext& context);

// Exactly one command, whose run calls `openBatchRename` once on the main thread and then completes.
std::vector<commands::Command> make(std::function<void()> openBatchRename);

}  // namespace zorvik::appshell::BatchRenameCommands
