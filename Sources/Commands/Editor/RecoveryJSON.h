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

// One JSON value and nothing but white space around it; none when the bytes are no JSON, hold
// a string that is not UTF-8, or nest arrays and objects deeper than `maximumDepth`.
std::optional<nlohmann::json> parse(std::string_view bytes, std::size_t maximumDepth);

}  // namespace zorvik::commands::recoveryjson
