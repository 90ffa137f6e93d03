#pragma once
// File commands refused while a pane shows a connection card instead of a server folder.

#include "Commands/CommandID.h"
#include "Commands/TransientStatus.h"

#include <optional>
#include <string>

namespace zorvik::commands {

struct CommandContext;

namespace ConnectionCardGuard {

// "Nicht verbunden" when the command needs a pane that is still connecting or failed to; else none.
std::optional<std::string> refusal(const CommandID& id, const CommandContext& context);
// The same as a failure message for the status line.
std::optional<TransientStatus> status(const CommandID& id, const CommandContext& context);

}  // namespace ConnectionCardGuard

}  // namespace zorvik::commands
