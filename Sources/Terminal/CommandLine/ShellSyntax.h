#pragma once
// Scalar classes of the shell's syntax shared by the command-line analyses.

#include <cstddef>
#include <string_view>

namespace zorvik::terminal::shellsyntax {

enum class Quote { none, single, dbl };

// The three scalars that separate words; a carriage return is an ordinary scalar.
inline bool isWhitespace(char32_t c) { return c == U'\t' || c == U'\n' || c == U' '; }

// After a backslash inside double quotes, the scalars that the backslash escapes.
inline bool escapesInDoubleQuotes(char32_t c) { return c == U'"' || c == U'$' || c == U'\\' || c == U'`'; }

// Moves the quoting state past `s[i]` (past the escaped scalar too, which moves `i`). True when
// `s[i]` stood outside quotes and is neither a quote nor a backslash.
inline bool stepQuoting(std::u32string_view s, std::size_t& i, Quote& quote) {
    const char32_t c = s[i];
    if (quote == Quote::single) {
        if (c == U'\'') quote = Quote::none;
    } else if (quote == Quote::dbl) {
        if (c == U'"') quote = Quote::none;
        else if (c == U'\\' && i + 1 < s.size() && escapesInDoubleQuotes(s[i + 1])) ++i;
    } else if (c == U'\'') {
        quote = Quote::single;
    } else if (c == U'"') {
        quote = Quote::dbl;
    } else if (c == U'\\') {
        ++i;
    } else {
        return true;
    }
    return false;
}

inline bool isASCIIAlnum(char32_t c) {
    return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || (c >= U'0' && c <= U'9');
}

}  // namespace zorvik::terminal::shellsyntax
