#include "Terminal/CommandLine/Characters.h"

#include "FileKitCore/Text/UnicodeText.h"

#include <unicode/ubrk.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include <cstdint>
#include <memory>

namespace zorvik::terminal::text {

std::u32string scalars(std::string_view text) {
    std::u32string out;
    out.reserve(text.size());
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    std::int32_t i = 0;
    while (i < length) {
        UChar32 c = 0;
        U8_NEXT(bytes, i, length, c);
        out.push_back(c < 0 ? U'\uFFFD' : static_cast<char32_t>(c));
    }
    return out;
}

std::u32string scalarsOf(std::string_view character) { return scalars(character); }

namespace {

struct BreakIteratorCloser {
    void operator()(UBreakIterator* iterator) const { ubrk_close(iterator); }
};

UBreakIterator* characterIterator() {
    thread_local std::unique_ptr<UBreakIterator, BreakIteratorCloser> iterator;
    if (!iterator) {
        UErrorCode status = U_ZERO_ERROR;
        UBreakIterator* made = ubrk_open(UBRK_CHARACTER, "", nullptr, 0, &status);
        if (U_FAILURE(status)) return nullptr;
        iterator.reset(made);
    }
    return iterator.get();
}

// Calls `visit` with the byte range of each character until it returns false.
template <typename Visit>
void walkCharacters(std::string_view text, Visit visit) {
    if (text.empty()) return;
    if (filekitcore::unicode::isASCII(text)) {
        // CR LF is the only ASCII pair that forms one character.
        for (std::size_t i = 0; i < text.size(); ++i) {
            const std::size_t n = text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n' ? 2 : 1;
            if (!visit(text.substr(i, n))) return;
            i += n - 1;
        }
        return;
    }
    UBreakIterator* iterator = characterIterator();
    UErrorCode status = U_ZERO_ERROR;
    UText* ut = iterator ? utext_openUTF8(nullptr, text.data(), static_cast<std::int64_t>(text.size()), &status)
                         : nullptr;
    if (ut != nullptr && U_SUCCESS(status)) ubrk_setUText(iterator, ut, &status);
    if (ut == nullptr || U_FAILURE(status)) {
        // No break iterator: one character per scalar.
        if (ut != nullptr) utext_close(ut);
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
        const auto length = static_cast<std::int32_t>(text.size());
        std::int32_t i = 0;
        while (i < length) {
            const std::int32_t start = i;
            UChar32 c = 0;
            U8_NEXT(bytes, i, length, c);
            if (!visit(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)))) return;
        }
        return;
    }
    std::int32_t start = ubrk_first(iterator);
    for (std::int32_t end = ubrk_next(iterator); end != UBRK_DONE; start = end, end = ubrk_next(iterator)) {
        if (!visit(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)))) break;
    }
    // The iterator must not keep the text it no longer owns.
    static const UChar nothing[1] = {0};
    UErrorCode reset = U_ZERO_ERROR;
    ubrk_setText(iterator, nothing, 0, &reset);
    utext_close(ut);
}

}  // namespace

std::vector<std::string_view> characters(std::string_view text, std::size_t limit) {
    std::vector<std::string_view> out;
    if (limit == 0) return out;
    walkCharacters(text, [&](std::string_view character) {
        out.push_back(character);
        return out.size() < limit;
    });
    return out;
}

bool hasMoreCharactersThan(std::string_view text, std::size_t count) {
    if (text.size() <= count) return false;  // a character has at least one byte
    std::size_t seen = 0;
    walkCharacters(text, [&](std::string_view) { return ++seen <= count; });
    return seen > count;
}

}  // namespace zorvik::terminal::text
