#include "LumoraCore/ThemedTokens/TextPatterns.h"

#include <unicode/uregex.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace zorvik::lumoracore::textpatterns {

namespace {

struct Source {
    std::u16string text;
    bool caseInsensitive = false;
};

std::u16string ws() { return std::u16string(whitespaceClass); }

std::array<Source, 10> sources() {
    return {{
        {u"#?" + ws() + uR"(*\[!code\b(?:\\.|[^\]])*\])", true},
        {u"(" + ws() + u"+//)", false},
        {uR"((?://|["'#]|;{1,2}|%{1,2}|--)()" + ws() + u"*)$", false},
        {uR"((?://|#|;{1,2}|%{1,2}|--)()" + ws() + u"*)$", false},
        {uR"(^(<!--)(.+)(-->)$)", false},
        {uR"(^(/\*)(.+)(\*/)$)", false},
        {uR"(^(//|["'#]|;{1,2}|%{1,2}|--)(.*)$)", false},
        {uR"(^(\*)(.+)$)", false},
        {uR"(var\((--[\w-]+-ansi-[\w-]+)\))", false},
        {ws() + uR"(*\[!code word:((?:\\.|[^:\]])+)(:[0-9]+)?\])", false},
    }};
}

[[noreturn]] void invalidPattern(UErrorCode status) {
    std::fprintf(stderr, "LumoraCore: a built-in pattern does not compile (%s)\n", u_errorName(status));
    std::abort();
}

URegularExpression* compile(std::u16string_view pattern, bool caseInsensitive) {
    UErrorCode status = U_ZERO_ERROR;
    UParseError where;
    URegularExpression* re =
        uregex_open(reinterpret_cast<const UChar*>(pattern.data()), static_cast<int32_t>(pattern.size()),
                    caseInsensitive ? UREGEX_CASE_INSENSITIVE : 0, &where, &status);
    if (U_FAILURE(status)) invalidPattern(status);
    return re;
}

// Compiled once, never matched against: only cloned.
const std::array<URegularExpression*, 10>& compiledPatterns() {
    static std::once_flag once;
    static std::array<URegularExpression*, 10> patterns{};
    std::call_once(once, [] {
        const auto all = sources();
        for (std::size_t i = 0; i < all.size(); ++i) patterns[i] = compile(all[i].text, all[i].caseInsensitive);
    });
    return patterns;
}

}  // namespace

bool isPatternWhitespace(char32_t c) {
    switch (c) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20: case 0xA0: case 0x1680:
    case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000: case 0xFEFF: return true;
    default: return c >= 0x2000 && c <= 0x200A;
    }
}

Matcher::Matcher(PatternID id) {
    UErrorCode status = U_ZERO_ERROR;
    regex_ = uregex_clone(compiledPatterns()[static_cast<std::size_t>(id)], &status);
    if (U_FAILURE(status)) invalidPattern(status);
}

Matcher::Matcher(std::u16string_view pattern, bool caseInsensitive) : regex_(compile(pattern, caseInsensitive)) {}

Matcher::~Matcher() { uregex_close(regex_); }

std::vector<Match> Matcher::find(std::u16string_view text, bool global) {
    std::vector<Match> out;
    UErrorCode status = U_ZERO_ERROR;
    // An empty text still needs a valid pointer.
    static const UChar empty = 0;
    uregex_setText(regex_, text.empty() ? &empty : reinterpret_cast<const UChar*>(text.data()),
                   static_cast<int32_t>(text.size()), &status);
    if (U_FAILURE(status)) return out;
    const int32_t groups = uregex_groupCount(regex_, &status);
    while (uregex_findNext(regex_, &status) && U_SUCCESS(status)) {
        Match m;
        m.starts.resize(static_cast<std::size_t>(groups) + 1);
        m.ends.resize(static_cast<std::size_t>(groups) + 1);
        for (int32_t g = 0; g <= groups; ++g) {
            m.starts[static_cast<std::size_t>(g)] = uregex_start(regex_, g, &status);
            m.ends[static_cast<std::size_t>(g)] = uregex_end(regex_, g, &status);
        }
        out.push_back(std::move(m));
        if (!global) break;
    }
    // The text is not ours to keep.
    uregex_setText(regex_, &empty, 0, &status);
    return out;
}

std::optional<Match> Matcher::first(std::u16string_view text) {
    std::vector<Match> found = find(text, false);
    if (found.empty()) return std::nullopt;
    return std::move(found.front());
}

std::u16string escapedPattern(std::u16string_view literal) {
    std::u16string out;
    out.reserve(literal.size() * 2);
    for (char16_t c : literal) {
        // Every ASCII punctuation character; a backslash before it always stands for it alone.
        const bool punctuation = c > 0x20 && c < 0x7F && !(c >= u'0' && c <= u'9') && !(c >= u'a' && c <= u'z') &&
                                 !(c >= u'A' && c <= u'Z') && c != u'_';
        if (punctuation) out.push_back(u'\\');
        out.push_back(c);
    }
    return out;
}

}  // namespace zorvik::lumoracore::textpatterns
