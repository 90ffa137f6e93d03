#include "FileKitCore/Text/NamePattern.h"

#include "FileKitCore/Text/UnicodeText.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>

namespace zorvik::filekitcore {

namespace {

// Full- and half-width forms become their ordinary (compatibility) forms.
icu::UnicodeString foldWidth(const icu::UnicodeString& in, const icu::Normalizer2* nfkd) {
    icu::UnicodeString out;
    for (std::int32_t i = 0; i < in.length();) {
        UChar32 c = in.char32At(i);
        i += U16_LENGTH(c);
        const auto type = u_getIntPropertyValue(c, UCHAR_DECOMPOSITION_TYPE);
        icu::UnicodeString decomposition;
        if ((type == U_DT_WIDE || type == U_DT_NARROW) && nfkd != nullptr && nfkd->getDecomposition(c, decomposition))
            out += decomposition;
        else
            out.append(c);
    }
    return out;
}

// Removes combining diacritical marks (nonspacing marks with the Diacritic property).
icu::UnicodeString removeDiacritics(const icu::UnicodeString& in) {
    icu::UnicodeString out;
    for (std::int32_t i = 0; i < in.length();) {
        UChar32 c = in.char32At(i);
        i += U16_LENGTH(c);
        if (u_charType(c) == U_NON_SPACING_MARK && u_hasBinaryProperty(c, UCHAR_DIACRITIC)) continue;
        out.append(c);
    }
    return out;
}

bool charactersEqual(const std::string& a, const std::string& b) { return unicode::canonicallyEqual(a, b); }

// Anchored glob with "*" and "?", remembering only the last star, over a pattern of `patternSize`
// elements and a name of `nameSize`: `any(i)` and `star(i)` tell what pattern element i is,
// `equal(i, j)` whether it is name element j.
template <class Any, class Star, class Equal>
bool globWalk(std::size_t patternSize, std::size_t nameSize, Any any, Star star, Equal equal) {
    std::size_t i = 0, j = 0;
    bool haveStar = false;
    std::size_t starAt = 0, starName = 0;
    while (j < nameSize) {
        if (i < patternSize && any(i)) {
            ++i;
            ++j;
        } else if (i < patternSize && equal(i, j)) {
            ++i;
            ++j;
        } else if (i < patternSize && star(i)) {
            haveStar = true;
            starAt = i;
            starName = j;
            ++i;
        } else if (haveStar) {
            ++starName;
            j = starName;
            i = starAt + 1;
        } else {
            return false;
        }
    }
    while (i < patternSize && star(i)) ++i;
    return i == patternSize;
}

bool globMatch(const std::vector<std::string>& p, const std::vector<std::string>& t) {
    return globWalk(
        p.size(), t.size(), [&](std::size_t i) { return p[i] == "?"; }, [&](std::size_t i) { return p[i] == "*"; },
        [&](std::size_t i, std::size_t j) { return charactersEqual(p[i], t[j]); });
}

bool containsCharacters(const std::vector<std::string>& haystack, const std::vector<std::string>& needle) {
    if (needle.empty()) return true;
    if (needle.size() > haystack.size()) return false;
    for (std::size_t start = 0; start + needle.size() <= haystack.size(); ++start) {
        std::size_t k = 0;
        while (k < needle.size() && charactersEqual(haystack[start + k], needle[k])) ++k;
        if (k == needle.size()) return true;
    }
    return false;
}

char lowered(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Plain ASCII without a carriage return: every byte is one user-perceived character, folding
// lowers A to Z, and two characters are canonically equal when their bytes are.
bool isPlainASCII(std::string_view text) {
    for (const char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80 || c == '\r') return false;
    }
    return true;
}

// Whether `part` of a pattern (no "*" in it) matches the name's bytes from `at` on, "?" for any.
bool asciiPartMatches(std::string_view part, std::string_view t, std::size_t at) {
    for (std::size_t k = 0; k < part.size(); ++k) {
        if (part[k] != '?' && part[k] != lowered(t[at + k])) return false;
    }
    return true;
}

// globMatch over bytes, for a folded plain ASCII pattern and a plain ASCII name folded as it goes.
// `head` and `tail` are the pattern's bytes before its first star and after its last one.
bool asciiGlobMatch(std::string_view p, std::string_view t, std::size_t head, std::size_t tail) {
    if (head == p.size()) return p.size() == t.size() && asciiPartMatches(p, t, 0);  // no star
    // What precedes the first star starts every name that matches, and what follows the last
    // star ends it: most names fail there, at a glance.
    if (head + tail > t.size() || !asciiPartMatches(p.substr(0, head), t, 0) ||
        !asciiPartMatches(p.substr(p.size() - tail), t, t.size() - tail))
        return false;
    return globWalk(
        p.size(), t.size(), [&](std::size_t i) { return p[i] == '?'; }, [&](std::size_t i) { return p[i] == '*'; },
        [&](std::size_t i, std::size_t j) { return p[i] == lowered(t[j]); });
}

// containsCharacters over bytes, for the same two kinds of text.
bool asciiContains(std::string_view haystack, std::string_view needle) {
    if (needle.size() > haystack.size()) return false;
    for (std::size_t start = 0; start + needle.size() <= haystack.size(); ++start) {
        std::size_t k = 0;
        while (k < needle.size() && lowered(haystack[start + k]) == needle[k]) ++k;
        if (k == needle.size()) return true;
    }
    return false;
}

bool isBlank(std::string_view text) {
    const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    for (std::int32_t i = 0; i < length;) {
        UChar32 c;
        U8_NEXT(s, i, length, c);
        if (c < 0 || !u_isUWhiteSpace(c)) return false;
    }
    return true;
}

}  // namespace

namespace {

std::string foldText(std::string_view text, bool foldWidths) {
    if (unicode::isASCII(text)) {
        std::string out(text);
        for (char& c : out)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return out;
    }
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    const icu::Normalizer2* nfkd = U_SUCCESS(status) ? icu::Normalizer2::getNFKDInstance(status) : nullptr;
    const icu::Normalizer2* nfc = U_SUCCESS(status) ? icu::Normalizer2::getNFCInstance(status) : nullptr;
    if (U_FAILURE(status) || nfd == nullptr || nfc == nullptr) return std::string(text);

    icu::UnicodeString s = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
    if (foldWidths) s = foldWidth(s, nfkd);
    s.foldCase(U_FOLD_CASE_DEFAULT);
    s = nfd->normalize(s, status);
    s = removeDiacritics(s);
    s = nfc->normalize(s, status);
    if (U_FAILURE(status)) return std::string(text);
    std::string out;
    s.toUTF8String(out);
    return out;
}

}  // namespace

std::string NamePattern::fold(std::string_view text) { return foldText(text, true); }

std::string NamePattern::foldCaseAndDiacritics(std::string_view text) { return foldText(text, false); }

NamePattern::NamePattern(std::string raw)
    : raw_(std::move(raw)),
      folded_(fold(raw_)),
      foldedCharacters_(unicode::graphemeClusters(folded_)),
      isEmpty_(isBlank(raw_)),
      usesWildcards_(raw_.find_first_of("*?") != std::string::npos),
      asciiFolded_(isPlainASCII(folded_)) {
    const std::size_t first = folded_.find('*');
    asciiHead_ = first == std::string::npos ? folded_.size() : first;
    asciiTail_ = first == std::string::npos ? 0 : folded_.size() - folded_.rfind('*') - 1;
}

bool NamePattern::matches(std::string_view name) const {
    if (isEmpty_) return true;
    if (asciiFolded_ && isPlainASCII(name))
        return usesWildcards_ ? asciiGlobMatch(folded_, name, asciiHead_, asciiTail_) : asciiContains(name, folded_);
    return matchesByCharacters(name);
}

bool NamePattern::matchesByCharacters(std::string_view name) const {
    if (isEmpty_) return true;
    const std::vector<std::string> nameCharacters = unicode::graphemeClusters(fold(name));
    if (!usesWildcards_) return containsCharacters(nameCharacters, foldedCharacters_);
    return globMatch(foldedCharacters_, nameCharacters);
}

bool NamePattern::operator==(const NamePattern& other) const { return unicode::canonicallyEqual(raw_, other.raw_); }

}  // namespace zorvik::filekitcore

std::size_t std::hash<zorvik::filekitcore::NamePattern>::operator()(
    const zorvik::filekitcore::NamePattern& p) const noexcept {
    return zorvik::filekitcore::unicode::canonicalHash(p.raw());
}
