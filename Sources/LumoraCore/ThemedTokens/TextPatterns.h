#pragma once
// Regular expressions over UTF-16 code units for the ANSI reader and the notation layer. The
// constant patterns are compiled once per process; every user works on a clone of its own, since
// a compiled expression holds its match state and cannot be shared between threads.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct URegularExpression;

namespace zorvik::lumoracore::textpatterns {

enum class PatternID {
    notation,       // any "[!code …]" marker with its leading "#" and whitespace, case-insensitive
    splitComment,   // whitespace followed by "//"
    v1End,          // a comment opener left at the end of a body
    v3End,          // the same without quote characters
    htmlComment,    // "<!-- … -->"
    blockComment,   // "/* … */"
    lineComment,    // "//", a quote, "#", ";", "%" or "--" opening the rest (the last token only)
    starComment,    // "*" opening the rest (the last token only)
    ansiDimVariable, // a CSS variable reference to an ANSI colour
    wordNotation     // "[!code word:…]" with its leading whitespace, case-sensitive
};

// The whitespace set of the notation patterns, as a class.
inline constexpr std::u16string_view whitespaceClass =
    u"[\\t\\n\\x{0B}\\x{0C}\\r \\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}\\x{205F}\\x{3000}\\x{FEFF}]";

bool isPatternWhitespace(char32_t c);

// Start and end of every group of one match, group 0 first; -1 for a group that took no part.
struct Match {
    std::vector<std::int32_t> starts;
    std::vector<std::int32_t> ends;

    bool took(std::size_t group) const { return group < starts.size() && starts[group] >= 0; }
    std::u16string_view group(std::u16string_view text, std::size_t g) const {
        return took(g) ? text.substr(static_cast<std::size_t>(starts[g]), static_cast<std::size_t>(ends[g] - starts[g]))
                       : std::u16string_view();
    }
};

class Matcher {
public:
    explicit Matcher(PatternID id);
    // Compiled now; a pattern that does not compile is a defect of the program and stops it.
    Matcher(std::u16string_view pattern, bool caseInsensitive);
    ~Matcher();
    Matcher(const Matcher&) = delete;
    Matcher& operator=(const Matcher&) = delete;

    // Every match in the text, or only the first one when global is false.
    std::vector<Match> find(std::u16string_view text, bool global);
    std::optional<Match> first(std::u16string_view text);

private:
    URegularExpression* regex_ = nullptr;
};

// Escapes every character that has a meaning in a pattern, so that the text matches literally.
std::u16string escapedPattern(std::u16string_view literal);

// The text with the matches replaced by what replacement makes of each (given the text and the
// match); only the first match when global is false.
template <class F>
std::u16string replace(Matcher& matcher, std::u16string_view text, bool global, F&& replacement) {
    const std::vector<Match> matches = matcher.find(text, global);
    if (matches.empty()) return std::u16string(text);
    std::u16string out;
    out.reserve(text.size());
    std::size_t at = 0;
    for (const Match& m : matches) {
        out.append(text.substr(at, static_cast<std::size_t>(m.starts[0]) - at));
        out += replacement(text, m);
        at = static_cast<std::size_t>(m.ends[0]);
    }
    out.append(text.substr(at));
    return out;
}

inline std::u16string remove(Matcher& matcher, std::u16string_view text, bool global) {
    return replace(matcher, text, global, [](std::u16string_view, const Match&) { return std::u16string(); });
}

}  // namespace zorvik::lumoracore::textpatterns
