#pragma once
// One word (a file name or path, bytes as they stand) written so that a shell reads it back
// byte for byte as one word, in that shell's own syntax. Control characters (a tab, a line
// feed, Escape, DEL …) never appear as themselves: a shell would read them as keys or as the
// end of the line. A shell without a way to write them gets no text for such a word.

#include "Terminal/Launch/ShellKind.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zorvik::terminal::ShellQuoting {

enum class Style : std::uint8_t {
    posix,  // single quotes only: control characters cannot be written
    ansiC,  // bash and zsh: $'…' with backslash escapes
    fish,   // fish: single quotes with \\ and \', escapes outside them
};

Style style(const ShellKind& shell);

// A byte below 0x20 or DEL.
bool hasControlCharacters(std::string_view word);

// The quoted word; none when it holds control characters the style cannot write.
std::optional<std::string> quoted(std::string_view word, Style style);

}  // namespace zorvik::terminal::ShellQuoting
