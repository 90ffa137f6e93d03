#include "LumoraCore/ThemedTokens/UTF16Units.h"

#include "LumoraCore/Text/UTF8Scalars.h"

#include <unicode/ustring.h>

namespace zorvik::lumoracore {

void appendUTF16Units(std::u16string& out, std::string_view text) {
    out.reserve(out.size() + text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x80) {
            out.push_back(static_cast<char16_t>(byte));
            ++i;
            continue;
        }
        const text::Scalar s = text::scalarAt(text, i);
        if (s.value >= 0x10000) {
            const char32_t v = s.value - 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (v >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (v & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(s.value));
        }
        i += s.bytes;
    }
}

std::u16string utf16Units(std::string_view text) {
    std::u16string out;
    appendUTF16Units(out, text);
    return out;
}

std::string utf8FromUnits(std::u16string_view units) {
    std::string out;
    if (units.empty()) return out;
    // At most three bytes per unit (a pair takes four bytes for two units).
    out.resize(units.size() * 3);
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = 0;
    u_strToUTF8WithSub(out.data(), static_cast<int32_t>(out.size()), &length,
                       reinterpret_cast<const UChar*>(units.data()), static_cast<int32_t>(units.size()), 0xFFFD,
                       nullptr, &status);
    if (U_FAILURE(status)) {
        // Only possible for texts beyond ICU's 32-bit lengths: decode by hand.
        out.clear();
        for (std::size_t i = 0; i < units.size(); ++i) {
            char32_t c = units[i];
            if (c >= 0xD800 && c <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
                c = 0x10000 + ((c - 0xD800) << 10) + (units[i + 1] - 0xDC00);
                ++i;
            } else if (c >= 0xD800 && c <= 0xDFFF) {
                c = text::replacementCharacter;
            }
            text::appendUTF8(out, c);
        }
        return out;
    }
    out.resize(static_cast<std::size_t>(length));
    return out;
}

std::int64_t utf16Count(std::string_view text) { return static_cast<std::int64_t>(text::utf16Length(text)); }

}  // namespace zorvik::lumoracore
