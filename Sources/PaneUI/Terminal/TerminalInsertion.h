#pragma once
// The texts put into the shell for the selected entries of a pane or for files dropped on the
// terminal: each entry one shell word, quoted for the shell that reads it and followed by a
// space, so that the user can go on typing. None means there is nothing to insert.

#include "Terminal/CommandLine/ShellQuoting.h"

#include <expected>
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

// The words before quoting: names (a leading "-" behind "./") or full paths.
using Words = std::vector<std::string>;
// The quoted text, or the word the shell's syntax cannot write.
using Text = std::expected<std::string, std::string>;

// The selected entries of the pane that lists them (the other one while the quick view covers
// the active side): full paths with `paths`, or always in a result list or compare side; names
// otherwise. None for a pane that is not on this machine, whose listing failed, or that has
// nothing selected.
std::optional<Words> words(const commands::CommandContext& context, bool paths);
// Whether words() answers any, without making them.
bool hasWords(const commands::CommandContext& context);
// Names while the shell stands in the pane's folder, full paths otherwise (or when the shell's
// folder is unknown).
std::optional<Words> namesWords(const commands::CommandContext& context,
                                const std::optional<filekitcore::FSPath>& shellDirectory);
// The dropped paths that lie on this machine.
std::optional<Words> droppedWords(const std::vector<filekitcore::FSPath>& paths);

// Each word quoted in `style` and followed by a space.
Text quoted(const Words& words, terminal::ShellQuoting::Style style);

// The same, quoted at once.
std::optional<Text> text(const commands::CommandContext& context, bool paths,
                         terminal::ShellQuoting::Style style = terminal::ShellQuoting::Style::ansiC);
std::optional<Text> namesText(const commands::CommandContext& context,
                              const std::optional<filekitcore::FSPath>& shellDirectory,
                              terminal::ShellQuoting::Style style = terminal::ShellQuoting::Style::ansiC);
std::optional<Text> textForDropped(const std::vector<filekitcore::FSPath>& paths,
                                   terminal::ShellQuoting::Style style = terminal::ShellQuoting::Style::ansiC);

}  // namespace zorvik::paneui::TerminalInsertion
