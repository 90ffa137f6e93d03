#include "Search/ContentMatcher.h"

#include "FileKitCore/Text/UnicodeText.h"

#include <unicode/normalizer2.h>
#include <unicode/stringpiece.h>

#include <string.h>

namespace zorvik::search {

namespace {

namespace unicode = filekitcore::unicode;

bool alreadyNFC(std::string_view text) {
    if (unicode::isASCII(text)) return true;
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status)) return false;
    const bool normalized =
        nfc->isNormalizedUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())), status);
    return U_SUCCESS(status) && normalized;
}

// The comparable form of a text: NFC, and for a case-insensitive test fully case-folded
// (folded from the decomposed form, then composed again, so that folding cannot split what
// canonical equivalence joins).
std::string prepared(std::string_view text, bool caseSensitive) {
    if (caseSensitive) return unicode::nfc(text);
    if (unicode::isASCII(text)) return unicode::caseFolded(text);
    return unicode::nfc(unicode::caseFolded(unicode::nfd(text)));
}

char lowerASCII(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// `needle` is ASCII and already folded (lower case); `text` is ASCII. The candidates are found
// with memchr for each spelling of the needle's first letter.
bool containsASCIIFolded(std::string_view text, std::string_view needle) {
    if (needle.size() > text.size()) return false;
    const char first = needle.front();
    const char firstUpper = first >= 'a' && first <= 'z' ? static_cast<char>(first - 'a' + 'A') : first;
    const std::string_view rest = needle.substr(1);
    const char* const begin = text.data();
    const char* const last = begin + (text.size() - needle.size());  // the last possible start
    const auto candidate = [&](const char* from, char c) -> const char* {
        if (from > last) return nullptr;
        return static_cast<const char*>(::memchr(from, c, static_cast<std::size_t>(last - from) + 1));
    };
    const char* lower = candidate(begin, first);
    const char* upper = firstUpper == first ? nullptr : candidate(begin, firstUpper);
    while (lower != nullptr || upper != nullptr) {
        const bool takeLower = upper == nullptr || (lower != nullptr && lower < upper);
        const char* at = takeLower ? lower : upper;
        std::size_t k = 0;
        while (k < rest.size() && lowerASCII(at[1 + k]) == rest[k]) ++k;
        if (k == rest.size()) return true;
        if (takeLower) {
            lower = candidate(at + 1, first);
        } else {
            upper = candidate(at + 1, firstUpper);
        }
    }
    return false;
}

// The characters a leading literal may hold: each stands for itself in a pattern and is no
// quantifier, group, class, escape, anchor or alternative.
bool plainPatternCharacter(char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    switch (c) {
    case '_': case '-': case ' ': case ',': case ':': case ';': case '=': case '@': case '/':
    case '\'': case '"': case '!': case '%': case '&': case '~': case '<': case '>':
        return true;
    default:
        return false;
    }
}

bool contains(std::string_view text, std::string_view needle) {
    return ::memmem(text.data(), text.size(), needle.data(), needle.size()) != nullptr;
}

}  // namespace

ContentMatcher ContentMatcher::build(const ContentQuery& query) {
    if (!query.isRegex) {
        std::string needle = prepared(query.text, query.caseSensitive);
        return ContentMatcher(Literal{query.text, query.caseSensitive}, std::move(needle));
    }
    auto compiled = filekitcore::Regex::compile(query.text, {.caseInsensitive = !query.caseSensitive});
    if (!compiled) return ContentMatcher(NeverMatches{});
    std::string required = leadingLiteral(query.text);
    // One or two characters are found nearly everywhere: not worth a pass over the text.
    if (required.size() < 3) required.clear();
    if (!query.caseSensitive) required = unicode::caseFolded(required);
    return ContentMatcher(RegularExpression{std::move(*compiled)}, std::move(required));
}

std::string ContentMatcher::leadingLiteral(std::string_view pattern) {
    if (pattern.find('|') != std::string_view::npos) return {};
    std::size_t i = 0;
    if (!pattern.empty() && pattern.front() == '^') i = 1;
    const std::size_t start = i;
    while (i < pattern.size() && plainPatternCharacter(pattern[i])) ++i;
    std::size_t end = i;
    // A quantifier after the run applies to its last character only, which may then be absent.
    if (end < pattern.size() && end > start) {
        const char next = pattern[end];
        if (next == '?' || next == '*' || next == '+' || next == '{') --end;
    }
    return std::string(pattern.substr(start, end - start));
}

bool ContentMatcher::mayMatch(std::string_view text) const {
    const auto* regex = std::get_if<RegularExpression>(&kind_);
    if (regex == nullptr || needle_.empty()) return true;
    if (!regex->regex.caseInsensitive()) return contains(text, needle_);
    if (unicode::isASCII(text)) return containsASCIIFolded(text, needle_);
    // Any text whose case-insensitive match holds the run holds its folded form once folded:
    // folding goes code point by code point ("ſ", "K" and "ß" give "s", "k" and "ss").
    return contains(unicode::caseFolded(text), needle_);
}

bool ContentMatcher::test(std::string_view text, const filekitcore::Regex::StopProbe& stop) const {
    if (const auto* regex = std::get_if<RegularExpression>(&kind_)) {
        auto found = regex->regex.findsMatch(text, stop);
        return found && *found;
    }
    const auto* literal = std::get_if<Literal>(&kind_);
    if (literal == nullptr) return false;
    if (needle_.empty()) return false;  // an empty literal is found nowhere, as in the platform's string search
    if (literal->caseSensitive) {
        if (alreadyNFC(text)) return contains(text, needle_);
        return contains(unicode::nfc(text), needle_);
    }
    if (unicode::isASCII(text) && unicode::isASCII(needle_)) return containsASCIIFolded(text, needle_);
    return contains(prepared(text, false), needle_);
}

}  // namespace zorvik::search
