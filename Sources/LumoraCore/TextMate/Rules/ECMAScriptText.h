#pragma once
// The few pieces of ECMAScript string behaviour that TextMate grammars rely on, on UTF-8 text whose
// positions are counted in UTF-16 code units. A byte outside a well-formed UTF-8 sequence counts
// as one U+FFFD unit, as everywhere in the engine.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zorvik::lumoracore {

// White space as ECMAScript's parseInt and trim skip it: U+0009 to U+000D, U+0020, U+00A0,
// U+1680, U+2000 to U+200A, U+2028, U+2029, U+202F, U+205F, U+3000, U+FEFF.
bool isECMAScriptWhiteSpace(char32_t scalar);

inline bool isASCIIDigit(char c) { return c >= '0' && c <= '9'; }

// parseInt(text, 10): leading white space skipped, one optional sign, then the longest run of
// ASCII digits; the rest is ignored. None when there is no digit or the value leaves the signed
// 64-bit range.
std::optional<std::int64_t> parseDecimalInteger(std::string_view text);

// An array index: "0", or digits without a leading zero, with a value up to 4294967294.
bool isArrayIndex(std::string_view key);
// The value of an array index key.
std::optional<std::uint32_t> arrayIndexValue(std::string_view key);

struct Substring {
    std::string text;
    std::int64_t utf16Length = 0;
};

// String.prototype.substring(start, end) on the UTF-16 form of the text: both positions clamped
// to 0 and to the length, swapped when start lies after end. Half a surrogate pair left by a cut
// becomes U+FFFD (so do bytes outside a well-formed sequence); the result is valid UTF-8.
Substring javascriptSubstring(std::string_view text, std::int64_t start, std::int64_t end);

// The text with a backslash before every one of - \ { } * + ? | ^ $ . , [ ] ( ) # and before
// every white-space character.
std::string escapeRegExpCharacters(std::string_view text);

}  // namespace zorvik::lumoracore
