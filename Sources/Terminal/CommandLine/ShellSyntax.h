#pragma once
// Scalar classes of the shell's syntax shared by the command-line analyses.

namespace zorvik::terminal::shellsyntax {

enum class Quote { none, single, dbl };

// The three scalars that separate words; a carriage return is an ordinary scalar.
inline bool isWhitespace(char32_t c) { return c == U'\t' || c == U'\n' || c == U' '; }

// After a backslash inside double quotes, the scalars that the backslash escapes.
inline bool escapesInDoubleQuotes(char32_t c) { return c == U'"' || c == U'$' || c == U'\\' || c == U'`'; }

inline bool isASCIIAlnum(char32_t c) {
    return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || (c >= U'0' && c <= U'9');
}

}  // namespace zorvik::terminal::shellsyntax
