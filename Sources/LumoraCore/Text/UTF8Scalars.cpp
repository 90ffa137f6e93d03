#include "LumoraCore/Text/UTF8Scalars.h"

namespace zorvik::lumoracore::text {

namespace {

bool continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

}  // namespace

Scalar scalarAt(std::string_view text, std::size_t i) {
    const auto at = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = at(i);
    if (lead < 0x80) return {lead, 1};
    const std::size_t left = text.size() - i;
    // Well-formed sequences as the Unicode standard lists them (no overlong forms, no surrogates,
    // nothing above U+10FFFF).
    if (lead >= 0xC2 && lead <= 0xDF) {
        if (left >= 2 && continuation(at(i + 1)))
            return {static_cast<char32_t>(((lead & 0x1F) << 6) | (at(i + 1) & 0x3F)), 2};
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        if (left >= 3) {
            const unsigned char b1 = at(i + 1);
            const unsigned char low = lead == 0xE0 ? 0xA0 : 0x80;
            const unsigned char high = lead == 0xED ? 0x9F : 0xBF;
            if (b1 >= low && b1 <= high && continuation(at(i + 2)))
                return {static_cast<char32_t>(((lead & 0x0F) << 12) | ((b1 & 0x3F) << 6) | (at(i + 2) & 0x3F)), 3};
        }
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        if (left >= 4) {
            const unsigned char b1 = at(i + 1);
            const unsigned char low = lead == 0xF0 ? 0x90 : 0x80;
            const unsigned char high = lead == 0xF4 ? 0x8F : 0xBF;
            if (b1 >= low && b1 <= high && continuation(at(i + 2)) && continuation(at(i + 3)))
                return {static_cast<char32_t>(((lead & 0x07) << 18) | ((b1 & 0x3F) << 12) | ((at(i + 2) & 0x3F) << 6) |
                                              (at(i + 3) & 0x3F)),
                        4};
        }
    }
    return {replacementCharacter, 1};
}

bool isWellFormedUTF8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        if (static_cast<unsigned char>(text[i]) < 0x80) {
            ++i;
            continue;
        }
        const Scalar s = scalarAt(text, i);
        if (s.value == replacementCharacter && s.bytes == 1) return false;
        i += s.bytes;
    }
    return true;
}

std::string repairedUTF8(std::string_view text) {
    if (isWellFormedUTF8(text)) return std::string(text);
    std::string out;
    out.reserve(text.size() + 16);
    std::size_t i = 0;
    while (i < text.size()) {
        const Scalar s = scalarAt(text, i);
        if (s.value == replacementCharacter && s.bytes == 1)
            appendUTF8(out, replacementCharacter);
        else
            out.append(text.substr(i, s.bytes));
        i += s.bytes;
    }
    return out;
}

std::size_t utf16Length(std::string_view text) {
    std::size_t units = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        if (static_cast<unsigned char>(text[i]) < 0x80) {
            ++i;
            ++units;
            continue;
        }
        const Scalar s = scalarAt(text, i);
        units += s.value > 0xFFFF ? 2 : 1;
        i += s.bytes;
    }
    return units;
}

void appendUTF8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

}  // namespace zorvik::lumoracore::text
