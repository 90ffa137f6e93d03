#include "FileKitCore/Text/TextDecoding.h"

#include <unicode/ustring.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace zorvik::filekitcore::TextDecoding {

namespace {

bool hasUTF32BOM(std::span<const std::uint8_t> b) {
    if (b.size() < 4) return false;
    const bool le = b[0] == 0xFF && b[1] == 0xFE && b[2] == 0x00 && b[3] == 0x00;
    const bool be = b[0] == 0x00 && b[1] == 0x00 && b[2] == 0xFE && b[3] == 0xFF;
    return le || be;
}

std::optional<TextEncodingVerdict> utf16BOM(std::span<const std::uint8_t> b) {
    if (b.size() < 2) return std::nullopt;
    if (b[0] == 0xFF && b[1] == 0xFE) return TextEncodingVerdict::utf16LE;
    if (b[0] == 0xFE && b[1] == 0xFF) return TextEncodingVerdict::utf16BE;
    return std::nullopt;
}

// Length of the well-formed UTF-8 sequence at `p` (Unicode table 3-7), or 0 when the bytes
// there are ill-formed; `subpart` is then the length of the maximal subpart that one
// U+FFFD replaces (the lead byte and the valid continuation bytes that follow it).
std::size_t sequenceLength(const std::uint8_t* p, std::size_t left, std::size_t& subpart) {
    const std::uint8_t c = p[0];
    subpart = 1;
    if (c < 0x80) return 1;
    std::size_t need = 0;
    std::uint8_t lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) need = 1;
    else if (c == 0xE0) need = 2, lo = 0xA0;
    else if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF) need = 2;
    else if (c == 0xED) need = 2, hi = 0x9F;
    else if (c == 0xF0) need = 3, lo = 0x90;
    else if (c >= 0xF1 && c <= 0xF3) need = 3;
    else if (c == 0xF4) need = 3, hi = 0x8F;
    else return 0;
    std::size_t i = 1;
    for (; i <= need && i < left; ++i) {
        const std::uint8_t t = p[i];
        const bool ok = i == 1 ? (t >= lo && t <= hi) : (t >= 0x80 && t <= 0xBF);
        if (!ok) break;
    }
    if (i > need) return need + 1;
    subpart = i;
    return 0;
}

std::string decodeUTF8(std::span<const std::uint8_t> bytes) {
    static constexpr char replacement[] = "\xEF\xBF\xBD";
    std::string out;
    out.reserve(bytes.size());
    const std::uint8_t* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        std::size_t subpart = 1;
        std::size_t n = sequenceLength(p, left, subpart);
        if (n > 0) {
            out.append(reinterpret_cast<const char*>(p), n);
        } else {
            out.append(replacement, 3);
            n = subpart;
        }
        p += n;
        left -= n;
    }
    return out;
}

std::optional<std::string> decodeUTF16(std::span<const std::uint8_t> bytes, TextEncodingVerdict verdict) {
    bool bigEndian = verdict == TextEncodingVerdict::utf16BE;
    if (auto bom = utf16BOM(bytes)) {
        bigEndian = *bom == TextEncodingVerdict::utf16BE;
        bytes = bytes.subspan(2);
    }
    if (bytes.size() % 2 != 0) return std::nullopt;
    std::vector<UChar> units(bytes.size() / 2);
    for (std::size_t i = 0; i < units.size(); ++i) {
        const std::uint8_t a = bytes[2 * i], b = bytes[2 * i + 1];
        units[i] = static_cast<UChar>(bigEndian ? (a << 8 | b) : (b << 8 | a));
    }
    if (units.empty()) return std::string();
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = 0;
    u_strToUTF8(nullptr, 0, &length, units.data(), static_cast<int32_t>(units.size()), &status);
    if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return std::nullopt;
    std::string out(static_cast<std::size_t>(length), '\0');
    status = U_ZERO_ERROR;
    u_strToUTF8(out.data(), length, &length, units.data(), static_cast<int32_t>(units.size()), &status);
    if (U_FAILURE(status)) return std::nullopt;  // unpaired surrogates
    return out;
}

}  // namespace

TextEncodingVerdict classify(std::span<const std::uint8_t> bytes) {
    if (hasUTF32BOM(bytes)) return TextEncodingVerdict::binary;
    if (auto v = utf16BOM(bytes)) return *v;
    const auto sample = bytes.first(std::min(bytes.size(), binarySniffLength));
    if (!sample.empty() && std::memchr(sample.data(), 0, sample.size()) != nullptr) return TextEncodingVerdict::binary;
    return TextEncodingVerdict::utf8;
}

std::optional<std::string> decode(std::span<const std::uint8_t> bytes, TextEncodingVerdict verdict) {
    switch (verdict) {
    case TextEncodingVerdict::binary:
        return std::nullopt;
    case TextEncodingVerdict::utf8:
        if (bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) bytes = bytes.subspan(3);
        return decodeUTF8(bytes);
    case TextEncodingVerdict::utf16LE:
    case TextEncodingVerdict::utf16BE:
        return decodeUTF16(bytes, verdict);
    }
    return std::nullopt;
}

}  // namespace zorvik::filekitcore::TextDecoding
