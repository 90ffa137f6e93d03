#pragma once
// Ordering texts by their UTF-16 code units, lexicographically, a proper prefix first: a
// character above U+FFFF (a surrogate pair) sorts below U+E000 to U+FFFF. UTF-8 bytes outside a
// well-formed sequence count as U+FFFD each; texts that only differ in such bytes are ordered by
// their bytes.

#include <string_view>

namespace zorvik::lumoracore::text {

// Negative, zero or positive as a sorts before, with or after b.
int compareUTF16(std::string_view a, std::string_view b);

inline bool utf16Less(std::string_view a, std::string_view b) { return compareUTF16(a, b) < 0; }

// For sorting containers of texts.
struct UTF16Less {
    bool operator()(std::string_view a, std::string_view b) const { return utf16Less(a, b); }
};

}  // namespace zorvik::lumoracore::text
