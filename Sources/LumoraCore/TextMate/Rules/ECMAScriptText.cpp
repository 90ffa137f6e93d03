#include "LumoraCore/TextMate/Rules/ECMAScriptText.h"

#include "LumoraCore/Text/UTF8Scalars.h"

#include <limits>
#include <utility>

namespace zorvik::lumoracore {

bool isECMAScriptWhiteSpace(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
           c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000 || c == 0xFEFF;
}

std::optional<std::int64_t> parseDecimalInteger(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const text::Scalar s = text::scalarAt(text, i);
        // A lone ill-formed byte stands for U+FFFD, which is no white space.
        if (!isECMAScriptWhiteSpace(s.value) || (s.value == text::replacementCharacter && s.bytes == 1)) break;
        i += s.bytes;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    // Accumulated as a negative number, whose range holds the smallest value too.
    std::int64_t value = 0;
    bool anyDigit = false;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        const int digit = text[i] - '0';
        if (value < (std::numeric_limits<std::int64_t>::min() + digit) / 10) return std::nullopt;
        value = value * 10 - digit;
        anyDigit = true;
    }
    if (!anyDigit) return std::nullopt;
    if (negative) return value;
    if (value == std::numeric_limits<std::int64_t>::min()) return std::nullopt;
    return -value;
}

std::optional<std::uint32_t> arrayIndexValue(std::string_view key) {
    if (key.empty() || key.size() > 10) return std::nullopt;
    if (key.size() > 1 && key[0] == '0') return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : key) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (value > 4294967294u) return std::nullopt;
    return static_cast<std::uint32_t>(value);
}

bool isArrayIndex(std::string_view key) { return arrayIndexValue(key).has_value(); }

Substring javascriptSubstring(std::string_view text, std::int64_t start, std::int64_t end) {
    // Clamping to the length is left to the walk below: a position past the end simply takes
    // everything up to it, which is what clamping first and swapping then gives.
    if (start < 0) start = 0;
    if (end < 0) end = 0;
    if (start > end) std::swap(start, end);
    Substring out;
    if (start == end) return out;
    std::int64_t unit = 0;
    std::size_t i = 0;
    while (i < text.size() && unit < end) {
        const text::Scalar s = text::scalarAt(text, i);
        const std::int64_t width = s.value > 0xFFFF ? 2 : 1;
        if (unit + width > start) {
            if (width == 2 && (unit + 1 == start || unit + 1 == end)) {
                // The cut keeps one half of the pair.
                text::appendUTF8(out.text, text::replacementCharacter);
                out.utf16Length += 1;
            } else if (s.value == text::replacementCharacter && s.bytes == 1) {
                text::appendUTF8(out.text, text::replacementCharacter);
                out.utf16Length += 1;
            } else {
                out.text.append(text.substr(i, s.bytes));
                out.utf16Length += width;
            }
        }
        unit += width;
        i += s.bytes;
    }
    return out;
}

std::string escapeRegExpCharacters(std::string_view text) {
    static constexpr std::string_view special = "-\\{}*+?|^$.,[]()#";
    std::string out;
    out.reserve(text.size() + 8);
    std::size_t i = 0;
    while (i < text.size()) {
        const unsigned char byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x80) {
            if (special.find(static_cast<char>(byte)) != std::string_view::npos || isECMAScriptWhiteSpace(byte))
                out.push_back('\\');
            out.push_back(static_cast<char>(byte));
            ++i;
            continue;
        }
        const text::Scalar s = text::scalarAt(text, i);
        const bool illFormed = s.value == text::replacementCharacter && s.bytes == 1;
        if (!illFormed && isECMAScriptWhiteSpace(s.value)) out.push_back('\\');
        out.append(text.substr(i, s.bytes));
        i += s.bytes;
    }
    return out;
}

}  // namespace zorvik::lumoracore
