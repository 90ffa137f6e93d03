#pragma once
// Why the comparison commands cannot run, in the words the status line shows.

#include "Commands/CommandID.h"
#include "FileKitCore/Paths/FSPath.h"

#include <optional>
#include <string>
#include <vector>

namespace zorvik::commands {

struct Command;
struct CommandContext;
struct CompareCommandState;
struct PaneState;

namespace CompareCommands {

// The ten commands of folder comparison: start, new pass, end, sync, group to tab, the three
// directions and the two difference moves.
const std::vector<Command>& all();

// Why a comparison cannot start now; none when it can.
std::optional<std::string> disabledReason(const CommandContext& context);
// The same from the two panes' active tabs and whether a comparison is open.
std::optional<std::string> disabledReason(bool comparing, const PaneState& source, const PaneState& target);
// For the difference and direction commands only: why they cannot act on the comparison.
std::optional<std::string> directionBlockReason(const CommandID& id, const std::optional<CompareCommandState>& compare);
// What a sync posts when write protection leaves it nothing to write.
std::string syncDisabledReason();
// The files under the cursor of a compare list: none when the active pane shows no side of an
// unparked comparison (the pane is then an ordinary folder); empty when the cursor row has no
// file on the shown side.
std::optional<std::vector<filekitcore::FSPath>> cursorFiles(const CommandContext& context);

}  // namespace CompareCommands

}  // namespace zorvik::commands
