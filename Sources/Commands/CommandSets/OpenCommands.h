#pragma once
// The commands that hand a file to other applications or open it as an archive: open with a
// chosen application, open as an archive in the pane, open in the default application, and show
// the selection in the file manager.

#include "Commands/Command.h"
#include "FileKitCore/Paths/FSPath.h"

#include <optional>
#include <vector>

namespace zorvik::commands::OpenCommands {

const std::vector<Command>& all();

// The path of the one selected plain file when it lies on the function's own endpoint: the local
// file system, a server, or inside an archive.
std::optional<filekitcore::FSPath> singleLocalFile(const CommandContext& context);
std::optional<filekitcore::FSPath> singleServerFile(const CommandContext& context);
std::optional<filekitcore::FSPath> singleArchiveFile(const CommandContext& context);

}  // namespace zorvik::commands::OpenCommands
