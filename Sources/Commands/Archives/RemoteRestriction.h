#pragma once
// What server panes cannot do yet, and the user texts that say so.

#include "Commands/CommandID.h"
#include "FileKitCore/Paths/FSPath.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zorvik::commands {

struct CommandContext;
class WorkspaceStore;

enum class RemoteRestriction : std::uint8_t { editExternally, dragOut, terminal, search, batchRename, trash };

namespace RemoteRestrictions {

inline constexpr std::array<RemoteRestriction, 6> allCases{
    RemoteRestriction::editExternally, RemoteRestriction::dragOut,     RemoteRestriction::terminal,
    RemoteRestriction::search,         RemoteRestriction::batchRename, RemoteRestriction::trash};

std::string hint(RemoteRestriction restriction);
// The restriction that keeps the command from running on a server source; none for a local source.
std::optional<RemoteRestriction> reason(const CommandID& id, const CommandContext& context);

}  // namespace RemoteRestrictions

namespace RemoteActionGate {

// True when every path is local. Otherwise posts the restriction's hint once, as a note, and
// answers false.
bool permit(const std::vector<filekitcore::FSPath>& paths, RemoteRestriction restriction, WorkspaceStore& store);

}  // namespace RemoteActionGate

}  // namespace zorvik::commands
