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

// `needle` is ASCII and already folded (lower case); `text` is ASCII.
bool containsASCIIFolded(std::string_view text, std::string_view needle) {
    if (needle.size() > text.size()) return false;
    const char first = needle.front();
    const char firstUpper = first >= 'a' && first <= 'z' ? static_cast<char>(first - 'a' + 'A') : first;
    const std::string_view rest = needle.substr(1);
    const std::size_t last = text.size() - needle.size();
    for (std::size_t i = 0; i <= last; ++i) {
        if (text[i] != first && text[i] != firstUpper) continue;
        const char* candidate = text.data() + i + 1;
        std::size_t k = 0;
        while (k < rest.size() && lowerASCII(candidate[k]) == rest[k]) ++k;
        if (k == rest.size()) return true;
    }
    return false;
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
    return ContentMatcher(RegularExpression{std::move(*compiled)});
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
