#pragma once
// The quoted, escaped literal of a text, as error descriptions show a pattern or a name: in double
// quotes, with \\ \" \' \0 \t \n \r and \u{…} (lower-case hexadecimal) for every other control
// character; bytes outside a well-formed UTF-8 sequence are shown as U+FFFD.

#include <string>
#include <string_view>

namespace zorvik::lumoracore::text {

std::string debugLiteral(std::string_view text);

}  // namespace zorvik::lumoracore::text
