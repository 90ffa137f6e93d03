#include "Commands/ShownName.h"

#include "FileKitCore/Text/UnicodeText.h"

namespace zorvik::commands {

namespace {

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

}  // namespace

char32_t controlPicture(char32_t c) {
    if (c == U'\n') return U'\u21B5';
    if (c == U'\t') return U'\u21E5';
    if (c < 0x20) return U'\u2400' + c;
    if (c == 0x7F) return U'\u2421';
    if ((c >= 0x80 && c <= 0x9F) || c == 0x2028 || c == 0x2029) return U'\u2426';
    return 0;
}

std::string shownName(std::string_view name) {
    const std::string valid = filekitcore::unicode::withReplacementCharacters(name);
    std::string out;
    out.reserve(valid.size());
    for (std::size_t i = 0; i < valid.size();) {
        const auto lead = static_cast<unsigned char>(valid[i]);
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        char32_t c = length == 1 ? lead : lead & (0x7F >> length);
        for (std::size_t k = 1; k < length && i + k < valid.size(); ++k)
            c = (c << 6) | (static_cast<unsigned char>(valid[i + k]) & 0x3F);
        if (const char32_t picture = controlPicture(c)) appendUTF8(out, picture);
        else out.append(valid, i, length);
        i += length;
    }
    return out;
}

}  // namespace zorvik::commands
