#pragma once
// File commands refused while a pane shows a connection card instead of a server folder.

#include "Commands/CommandID.h"
#include "Commands/TransientStatus.h"

#include <optional>
#include <string>
#include <unordered_set>

namespace zorvik::commands {

struct CommandContext;

namespace ConnectionCardGuard {

// The commands that act on the source side: the typing preview's source set and `copy`.
const std::unordered_set<CommandID>& sourceCommands();
// The commands that write into the other side: the typing preview's target set.
const std::unordered_set<CommandID>& targetCommands();

// "Nicht verbunden" when the command needs a pane that is still connecting or failed to; else none.
std::optional<std::string> refusal(const CommandID& id, const CommandContext& context);
// The same as a failure message for the status line.
std::optional<TransientStatus> status(const CommandID& id, const CommandContext& context);

}  // namespace ConnectionCardGuard

}  // namespace zorvik::commands
