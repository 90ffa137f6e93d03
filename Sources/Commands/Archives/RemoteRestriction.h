#pragma once
// What server panes cannot do yet, and the user texts that say so.

#include "Commands/CommandID.h"

#include <cstdint>
#include <optional>
#include <string>

namespace zorvik::commands {

struct CommandContext;

enum class RemoteRestriction : std::uint8_t { editExternally, dragOut, terminal, search, batchRename, trash };

namespace RemoteRestrictions {

std::string hint(RemoteRestriction restriction);
// The restriction that keeps the command from running on a server source; none for a local source.
std::optional<RemoteRestriction> reason(const CommandID& id, const CommandContext& context);

}  // namespace RemoteRestrictions

}  // namespace zorvik::commands
