#pragma once
// The texts typed into the shell for the selected entries of a pane or for files dropped on the
// terminal: each entry one shell word, quoted where needed and followed by a space, so that the
// user can go on typing. None means there is nothing to insert.

#include <optional>
#include <string>
#include <vector>

namespace zorvik::filekitcore {
class FSPath;
}

namespace zorvik::commands {
struct CommandContext;
}

namespace zorvik::paneui::TerminalInsertion {

// The selected entries of the pane that lists them (the other one while the quick view covers
// the active side): full paths with `paths`, or always in a result list or compare side; names
// otherwise. None for a pane that is not on this machine, whose listing failed, or that has
// nothing selected.
std::optional<std::string> text(const commands::CommandContext& context, bool paths);
// Names while the shell stands in the pane's folder, full paths otherwise (or when the shell's
// folder is unknown).
std::optional<std::string> namesText(const commands::CommandContext& context,
                                     const std::optional<filekitcore::FSPath>& shellDirectory);
// The dropped paths that lie on this machine.
std::optional<std::string> textForDropped(const std::vector<filekitcore::FSPath>& paths);

}  // namespace zorvik::paneui::TerminalInsertion
