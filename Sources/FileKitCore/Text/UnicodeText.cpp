#include "FileKitCore/Text/UnicodeText.h"

#include <unicode/brkiter.h>
#include <unicode/casemap.h>
#include <unicode/bytestream.h>
#include <unicode/normalizer2.h>
#include <unicode/ustring.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include <cstdint>
#include <cstring>
#include <memory>

namespace zorvik::filekitcore::unicode {

void appendUTF8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

namespace {

// The length of the leading run of ASCII bytes, found eight bytes at a time.
std::size_t asciiPrefix(const unsigned char* s, std::size_t length) {
    std::size_t i = 0;
    for (; i + 32 <= length; i += 32) {
        std::uint64_t w[4];
        std::memcpy(w, s + i, sizeof w);
        if (((w[0] | w[1] | w[2] | w[3]) & 0x8080808080808080ULL) != 0) break;
    }
    while (i < length && s[i] < 0x80) ++i;
    return i;
}

}  // namespace

bool isASCII(std::string_view text) {
    return asciiPrefix(reinterpret_cast<const unsigned char*>(text.data()), text.size()) == text.size();
}

bool isValidUTF8(std::string_view text) {
    const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    if (static_cast<std::size_t>(length) != text.size()) return false;
    std::int32_t i = 0;
    while (i < length) {
        if (s[i] < 0x80) {
            i += static_cast<std::int32_t>(asciiPrefix(s + i, static_cast<std::size_t>(length - i)));
            continue;
        }
        UChar32 c;
        U8_NEXT(s, i, length, c);
        if (c < 0) return false;
    }
    return true;
}

std::optional<std::u32string> codePoints(std::string_view text) {
    const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    if (static_cast<std::size_t>(length) != text.size()) return std::nullopt;
    std::u32string out;
    out.reserve(text.size());
    std::int32_t i = 0;
    while (i < length) {
        UChar32 c;
        U8_NEXT(s, i, length, c);
        if (c < 0) return std::nullopt;
        out.push_back(static_cast<char32_t>(c));
    }
    return out;
}

namespace {

const icu::Normalizer2* nfcInstance() {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* n = icu::Normalizer2::getNFCInstance(status);
    return U_SUCCESS(status) ? n : nullptr;
}

const icu::Normalizer2* nfdInstance() {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* n = icu::Normalizer2::getNFDInstance(status);
    return U_SUCCESS(status) ? n : nullptr;
}

// One normal form of valid UTF-8 (the caller has checked). Returns false when ICU fails.
bool normalize(const icu::Normalizer2* n, std::string_view text, std::string& out) {
    if (n == nullptr) return false;
    icu::StringPiece piece(text.data(), static_cast<std::int32_t>(text.size()));
    UErrorCode status = U_ZERO_ERROR;
    if (n->isNormalizedUTF8(piece, status) && U_SUCCESS(status)) {
        out.assign(text);
        return true;
    }
    status = U_ZERO_ERROR;
    out.clear();
    icu::StringByteSink<std::string> sink(&out, static_cast<std::int32_t>(text.size()));
    n->normalizeUTF8(0, piece, sink, nullptr, status);
    return U_SUCCESS(status);
}

bool normalizeNFC(std::string_view text, std::string& out) { return normalize(nfcInstance(), text, out); }

std::size_t bytesHash(std::string_view text) { return std::hash<std::string_view>{}(text); }

}  // namespace

std::string nfc(std::string_view text) {
    if (isASCII(text) || !isValidUTF8(text)) return std::string(text);
    std::string out;
    if (!normalizeNFC(text, out)) return std::string(text);
    return out;
}

std::string nfd(std::string_view text) {
    if (isASCII(text) || !isValidUTF8(text)) return std::string(text);
    std::string out;
    if (!normalize(nfdInstance(), text, out)) return std::string(text);
    return out;
}

bool canonicallyEqual(std::string_view a, std::string_view b) {
    if (a == b) return true;
    if (isASCII(a) && isASCII(b)) return false;
    if (!isValidUTF8(a) || !isValidUTF8(b)) return false;
    std::string na, nb;
    if (!normalizeNFC(a, na) || !normalizeNFC(b, nb)) return false;
    return na == nb;
}

std::size_t canonicalHash(std::string_view text) {
    if (isASCII(text) || !isValidUTF8(text)) return bytesHash(text);
    std::string n;
    if (!normalizeNFC(text, n)) return bytesHash(text);
    return bytesHash(n);
}

namespace {

// Full Unicode case mapping (root locale) of valid UTF-8; ASCII-only mapping of other bytes.
std::string caseMapped(std::string_view text, bool upper) {
    const char from = upper ? 'a' : 'A';
    const char to = upper ? 'A' : 'a';
    auto asciiMapped = [&] {
        std::string out(text);
        for (char& c : out)
            if (c >= from && c <= from + 25) c = static_cast<char>(c - from + to);
        return out;
    };
    if (isASCII(text) || !isValidUTF8(text)) return asciiMapped();
    std::string out;
    icu::StringByteSink<std::string> sink(&out, static_cast<std::int32_t>(text.size()));
    UErrorCode status = U_ZERO_ERROR;
    const icu::StringPiece piece(text.data(), static_cast<std::int32_t>(text.size()));
    if (upper) icu::CaseMap::utf8ToUpper("", 0, piece, sink, nullptr, status);
    else icu::CaseMap::utf8ToLower("", 0, piece, sink, nullptr, status);
    if (U_FAILURE(status)) return asciiMapped();
    return out;
}

}  // namespace

std::string lowercased(std::string_view text) { return caseMapped(text, false); }

std::string uppercased(std::string_view text) { return caseMapped(text, true); }

std::string caseFolded(std::string_view text) {
    if (!isValidUTF8(text)) return std::string(text);
    if (isASCII(text)) return caseMapped(text, false);
    std::string out;
    icu::StringByteSink<std::string> sink(&out, static_cast<std::int32_t>(text.size()));
    UErrorCode status = U_ZERO_ERROR;
    const icu::StringPiece piece(text.data(), static_cast<std::int32_t>(text.size()));
    icu::CaseMap::utf8Fold(U_FOLD_CASE_DEFAULT, piece, sink, nullptr, status);
    if (U_FAILURE(status)) return std::string(text);
    return out;
}

std::size_t utf16Length(std::string_view text) {
    const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int64_t>(text.size());
    std::size_t units = 0;
    std::int64_t i = 0;
    while (i < length) {
        if (s[i] < 0x80) {
            ++i;
            ++units;
            continue;
        }
        std::int32_t local = 0;
        const auto chunk = static_cast<std::int32_t>(std::min<std::int64_t>(length - i, 4));
        UChar32 c;
        U8_NEXT(s + i, local, chunk, c);
        if (c < 0) {
            i += 1;
            units += 1;
        } else {
            i += local;
            units += U16_LENGTH(c);
        }
    }
    return units;
}

std::optional<std::string> fromUTF16(std::u16string_view units) {
    if (units.empty()) return std::string();
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = 0;
    const auto* src = reinterpret_cast<const UChar*>(units.data());
    const auto count = static_cast<int32_t>(units.size());
    u_strToUTF8(nullptr, 0, &length, src, count, &status);
    if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return std::nullopt;
    std::string out(static_cast<std::size_t>(length), '\0');
    status = U_ZERO_ERROR;
    u_strToUTF8(out.data(), length, &length, src, count, &status);
    if (U_FAILURE(status)) return std::nullopt;  // unpaired surrogate
    return out;
}

std::string withReplacementCharacters(std::string_view text) {
    if (isValidUTF8(text)) return std::string(text);
    const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    std::string out;
    out.reserve(text.size() + 8);
    std::int32_t i = 0;
    while (i < length) {
        std::int32_t start = i;
        UChar32 c;
        U8_NEXT(s, i, length, c);
        if (c < 0)
            out += "\xEF\xBF\xBD";
        else
            out.append(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
    }
    return out;
}

std::vector<std::string> graphemeClusters(std::string_view input) {
    std::vector<std::string> clusters;
    if (input.empty()) return clusters;
    const std::string text = withReplacementCharacters(input);
    if (isASCII(text)) {
        // CR LF is the only ASCII pair that forms one cluster.
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
                clusters.emplace_back("\r\n");
                ++i;
            } else {
                clusters.emplace_back(1, text[i]);
            }
        }
        return clusters;
    }
    thread_local std::unique_ptr<icu::BreakIterator> iterator;
    UErrorCode status = U_ZERO_ERROR;
    if (!iterator) {
        iterator.reset(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        if (U_FAILURE(status)) iterator.reset();
    }
    UText* ut = nullptr;
    if (iterator) {
        status = U_ZERO_ERROR;
        ut = utext_openUTF8(nullptr, text.data(), static_cast<std::int64_t>(text.size()), &status);
        if (U_FAILURE(status)) ut = nullptr;
    }
    if (ut == nullptr) {
        // No break iterator: one cluster per code point.
        const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
        const auto length = static_cast<std::int32_t>(text.size());
        std::int32_t i = 0;
        while (i < length) {
            std::int32_t start = i;
            U8_FWD_1(s, i, length);
            clusters.emplace_back(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
        }
        return clusters;
    }
    iterator->setText(ut, status);
    std::int32_t start = iterator->first();
    for (std::int32_t end = iterator->next(); end != icu::BreakIterator::DONE; start = end, end = iterator->next())
        clusters.emplace_back(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)));
    // Detach the iterator from the text before closing it.
    status = U_ZERO_ERROR;
    UText* empty = utext_openUTF8(nullptr, "", 0, &status);
    iterator->setText(empty, status);
    utext_close(ut);
    utext_close(empty);
    return clusters;
}

}  // namespace zorvik::filekitcore::unicode
