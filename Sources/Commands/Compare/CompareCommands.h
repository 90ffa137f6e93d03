#pragma once
// Why the comparison commands cannot run, in the words the status line shows.

#include "Commands/CommandID.h"

#include <optional>
#include <string>

namespace zorvik::commands {

struct CommandContext;
struct CompareCommandState;

namespace CompareCommands {

// Why a comparison cannot start now; none when it can.
std::optional<std::string> disabledReason(const CommandContext& context);
// For the difference and direction commands only: why they cannot act on the comparison.
std::optional<std::string> directionBlockReason(const CommandID& id, const std::optional<CompareCommandState>& compare);

}  // namespace CompareCommands

}  // namespace zorvik::commands
