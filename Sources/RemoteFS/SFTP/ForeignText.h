#pragma once
// Makes text from a server or from ssh safe to show: no control or direction characters,
// and at most a given number of characters.

#include <cstdint>
#include <string>
#include <string_view>

namespace zorvik::remotefs {

struct ForeignText {
    // Drops every control character (U+0000 to U+001F, U+007F to U+009F; tab and line breaks
    // included) and every direction control without putting anything in their place, then
    // keeps the first `limit` grapheme clusters. Bytes that are not UTF-8 become U+FFFD first.
    static std::string shown(std::string_view text, std::int64_t limit);
};

}  // namespace zorvik::remotefs
