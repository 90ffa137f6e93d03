#pragma once
// Reading UTF-8 held in std::string one scalar at a time. A byte that does not begin a well-formed
// sequence stands for one U+FFFD of its own (the way the text views decode), so that every text
// has a UTF-16 form and offsets counted on it agree with what the views show.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace zorvik::lumoracore::text {

inline constexpr char32_t replacementCharacter = 0xFFFD;

struct Scalar {
    char32_t value;
    std::size_t bytes;  // bytes taken from the text: 1 to 4 (1 for a byte that stands for U+FFFD)
};

// The scalar that starts at byte offset i (i < text.size()).
Scalar scalarAt(std::string_view text, std::size_t i);

// The text with every byte outside a well-formed sequence replaced by U+FFFD, one per byte.
std::string repairedUTF8(std::string_view text);

// True when every byte belongs to a well-formed sequence.
bool isWellFormedUTF8(std::string_view text);

// The UTF-16 length of the text read as above.
std::size_t utf16Length(std::string_view text);

// Appends the UTF-8 form of a scalar.
void appendUTF8(std::string& out, char32_t scalar);

}  // namespace zorvik::lumoracore::text
