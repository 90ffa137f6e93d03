#pragma once
// Archives are read-only folders: the commands refused inside them, the status that says so, the
// message for a drag out of an archive or a server pane towards other applications, and the
// status of a write refused by a write-protected tab, which names the archive when the write
// would touch one.

#include "Commands/CommandID.h"
#include "Commands/TransientStatus.h"
#include "Commands/WriteProtection.h"

#include <string>
#include <unordered_set>

namespace zorvik::commands {

struct CommandContext;
struct FSLocation;

namespace ArchiveGuard {

std::string hint();
TransientStatus status();
std::string dragOutHint();
TransientStatus dragOutStatus(const FSLocation& from);
const std::unordered_set<CommandID>& refusedCommands();
bool refuses(const CommandID& command, const CommandContext& context);
bool refusesLocation(const FSLocation& location);

}  // namespace ArchiveGuard

// The status for a write of this kind that a write-protected tab refused.
TransientStatus status(WriteProtection kind, const FSLocation& source, const FSLocation& target);
TransientStatus status(WriteProtection kind, const CommandContext& context);

}  // namespace zorvik::commands
