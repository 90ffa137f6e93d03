#pragma once
// Why the comparison commands cannot run, in the words the status line shows.

#include "Commands/CommandID.h"

#include <optional>
#include <string>

namespace zorvik::commands {

struct CommandContext;
struct CompareCommandState;
struct PaneState;

namespace CompareCommands {

// Why a comparison cannot start now; none when it can.
std::optional<std::string> disabledReason(const CommandContext& context);
// The same from the two panes' active tabs and whether a comparison is open.
std::optional<std::string> disabledReason(bool comparing, const PaneState& source, const PaneState& target);
// For the difference and direction commands only: why they cannot act on the comparison.
std::optional<std::string> directionBlockReason(const CommandID& id, const std::optional<CompareCommandState>& compare);

}  // namespace CompareCommands

}  // namespace zorvik::commands
