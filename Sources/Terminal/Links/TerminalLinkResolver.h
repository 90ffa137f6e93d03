#pragma once
// Turns the text of a link clicked in the terminal into something to open. Pure string work:
// no file is looked at. Relative paths resolve against the folder of the command that printed
// them when known, else against the shell's folder; `home` is the user's home folder.

#include "Terminal/Links/TerminalLinkTarget.h"

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

namespace zorvik::terminal::TerminalLinkResolver {

inline constexpr std::size_t maxCandidates = 8;

TerminalLinkTarget resolve(std::string_view text, const std::optional<std::string>& commandCwd,
                           std::string_view shellCwd, std::string_view home);

// At most maxCandidates paths, in the order in which they are to be tried.
std::vector<TerminalLinkCandidate> candidates(std::string_view text, const std::optional<std::string>& commandCwd,
                                              std::string_view shellCwd, std::string_view home);

}  // namespace zorvik::terminal::TerminalLinkResolver
