#pragma once
// The JSON reading and writing of crash copies, fast on the long strings they hold: the text of
// a large file is scanned a word at a time instead of byte by byte. Produces and accepts
// standard JSON only; strings must be UTF-8.

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace zorvik::commands::recoveryjson {

// Appends `text` as a JSON string with quotes, escaped as the JSON library escapes it
// (", \, control characters; nothing else). False, with `out` partly written, when `text` is
// not UTF-8.
bool appendString(std::string& out, std::string_view text);
// The same without the quotes, for a string written piece by piece. Each piece must hold whole
// UTF-8 sequences.
bool appendEscaped(std::string& out, std::string_view text);

// One JSON value and nothing but white space around it; none when the bytes are no JSON, hold
// a string that is not UTF-8, or nest arrays and objects deeper than `maximumDepth`.
std::optional<nlohmann::json> parse(std::string_view bytes, std::size_t maximumDepth);

// The same, except that a string value of the outermost object's member `unkept` is checked
// exactly as parse() checks it but comes out empty: the text of a copy is not built where only
// the other members are wanted. Accepts and refuses the same documents as parse().
std::optional<nlohmann::json> parseWithout(std::string_view bytes, std::size_t maximumDepth, std::string_view unkept);

}  // namespace zorvik::commands::recoveryjson
