#pragma once
// Text walks shared by the command-line and link analyses: Unicode scalars and user-perceived
// characters (extended grapheme clusters) of UTF-8 text. Ill-formed bytes count as U+FFFD and
// never end a walk.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace zorvik::terminal::text {

// The scalars of the text; each ill-formed sequence becomes one U+FFFD.
std::u32string scalars(std::string_view text);

// The text's characters as views into it, at most `limit` of them (the first ones).
std::vector<std::string_view> characters(std::string_view text, std::size_t limit = std::string_view::npos);

// Whether the text has more than `count` characters; reads no further than needed.
bool hasMoreCharactersThan(std::string_view text, std::size_t count);

// The scalars of one character (or any short text).
std::u32string scalarsOf(std::string_view character);

}  // namespace zorvik::terminal::text
