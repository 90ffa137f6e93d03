#include "Commands/Editor/EditorTextCodec.h"

#include "FileKitCore/Text/DecodingError.h"
#include "FileKitCore/Text/TextDecoding.h"
#include "FileKitCore/Text/UnicodeText.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstring>

namespace zorvik::commands {

using filekitcore::DecodingError;

std::string EditorLoadRefusal::describe() const {
    switch (kind) {
    case Kind::tooLarge: return fmt::format("too large ({} bytes)", size);
    case Kind::lineTooLong: return fmt::format("line too long ({} units)", size);
    case Kind::binary: return "binary";
    case Kind::invalidEncoding: return "invalid encoding";
    case Kind::unresponsive: return "unresponsive";
    }
    return "refused";
}

std::string_view lineEndingText(LineEnding ending) {
    switch (ending) {
    case LineEnding::lf: return "\n";
    case LineEnding::crlf: return "\r\n";
    case LineEnding::cr: return "\r";
    }
    return "\n";
}

namespace {

constexpr const char* encodingNames[] = {"utf8", "utf8BOM", "utf16LE", "utf16BE"};

}  // namespace

nlohmann::json encodeEncoding(EditorEncoding encoding) {
    nlohmann::json j = nlohmann::json::object();
    j[encodingNames[static_cast<int>(encoding)]] = nlohmann::json::object();
    return j;
}

std::expected<EditorEncoding, DecodingError> decodeEncoding(const nlohmann::json& json) {
    if (!json.is_object())
        return std::unexpected(DecodingError(DecodingError::Kind::typeMismatch, "", "expected an object"));
    std::optional<EditorEncoding> found;
    int count = 0;
    for (int i = 0; i < 4; ++i) {
        if (json.contains(encodingNames[i])) {
            ++count;
            found = static_cast<EditorEncoding>(i);
        }
    }
    if (count != 1)
        return std::unexpected(
            DecodingError(DecodingError::Kind::typeMismatch, "", "Invalid number of keys found, expected one."));
    return *found;
}

nlohmann::json encodeLineEnding(LineEnding ending) { return std::string(lineEndingText(ending)); }

std::expected<LineEnding, DecodingError> decodeLineEnding(const nlohmann::json& json) {
    if (json.is_string()) {
        const auto& s = json.get_ref<const std::string&>();
        for (auto e : {LineEnding::lf, LineEnding::crlf, LineEnding::cr})
            if (s == lineEndingText(e)) return e;
    }
    return std::unexpected(DecodingError(DecodingError::Kind::dataCorrupted, "", "not a line ending"));
}

nlohmann::json EditorTextFormat::encode() const {
    return nlohmann::json{{"encoding", encodeEncoding(encoding)},
                          {"dominantEnding", encodeLineEnding(dominantEnding)},
                          {"isMixed", isMixed}};
}

std::expected<EditorTextFormat, DecodingError> EditorTextFormat::decode(const nlohmann::json& json) {
    if (!json.is_object())
        return std::unexpected(DecodingError(DecodingError::Kind::typeMismatch, "", "expected an object"));
    auto member = [&](const char* key) -> std::expected<const nlohmann::json*, DecodingError> {
        auto it = json.find(key);
        if (it == json.end())
            return std::unexpected(
                DecodingError(DecodingError::Kind::keyNotFound, key, fmt::format("no value for key \"{}\"", key)));
        return &*it;
    };
    auto within = [](const char* key, DecodingError e) {
        e.codingPath = e.codingPath.empty() ? key : fmt::format("{}.{}", key, e.codingPath);
        return std::unexpected(std::move(e));
    };
    auto enc = member("encoding");
    if (!enc) return std::unexpected(enc.error());
    auto encoding = decodeEncoding(**enc);
    if (!encoding) return within("encoding", encoding.error());
    auto end = member("dominantEnding");
    if (!end) return std::unexpected(end.error());
    auto ending = decodeLineEnding(**end);
    if (!ending) return within("dominantEnding", ending.error());
    auto mixed = member("isMixed");
    if (!mixed) return std::unexpected(mixed.error());
    if (!(*mixed)->is_boolean())
        return std::unexpected(DecodingError(DecodingError::Kind::typeMismatch, "isMixed", "expected a boolean"));
    return EditorTextFormat{*encoding, *ending, (*mixed)->get<bool>()};
}

namespace EditorTextCodec {

bool isValidUTF8(std::span<const std::uint8_t> bytes) {
    const std::uint8_t* p = bytes.data();
    const std::uint8_t* const end = p + bytes.size();
    while (p < end) {
        // Runs of ASCII, eight bytes at a time.
        while (end - p >= 8) {
            std::uint64_t word;
            std::memcpy(&word, p, 8);
            if (word & 0x8080808080808080ull) break;
            p += 8;
        }
        if (p >= end) break;
        const std::uint8_t b = *p;
        if (b < 0x80) {
            ++p;
            continue;
        }
        std::size_t need;
        std::uint8_t lo = 0x80, hi = 0xBF;  // allowed range of the second byte
        if (b >= 0xC2 && b <= 0xDF) {
            need = 1;
        } else if (b >= 0xE0 && b <= 0xEF) {
            need = 2;
            if (b == 0xE0) lo = 0xA0;       // overlong
            else if (b == 0xED) hi = 0x9F;  // surrogates
        } else if (b >= 0xF0 && b <= 0xF4) {
            need = 3;
            if (b == 0xF0) lo = 0x90;       // overlong
            else if (b == 0xF4) hi = 0x8F;  // above U+10FFFF
        } else {
            return false;  // continuation byte, C0/C1 or F5 and above
        }
        if (static_cast<std::size_t>(end - p) <= need) return false;
        if (p[1] < lo || p[1] > hi) return false;
        for (std::size_t i = 2; i <= need; ++i)
            if ((p[i] & 0xC0) != 0x80) return false;
        p += need + 1;
    }
    return true;
}

std::string lossyUTF8(std::span<const std::uint8_t> bytes) {
    if (isValidUTF8(bytes)) return std::string(bytes.begin(), bytes.end());
    return filekitcore::TextDecoding::decode(bytes, filekitcore::TextEncodingVerdict::utf8).value_or(std::string());
}

namespace {

// Strict: an unpaired surrogate fails.
std::optional<std::string> utf16ToUTF8(std::span<const std::uint8_t> bytes, bool bigEndian) {
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 2);
    const std::size_t units = bytes.size() / 2;
    auto unit = [&](std::size_t i) -> char16_t {
        const std::uint8_t a = bytes[2 * i], b = bytes[2 * i + 1];
        return static_cast<char16_t>(bigEndian ? (a << 8 | b) : (b << 8 | a));
    };
    for (std::size_t i = 0; i < units; ++i) {
        const char16_t u = unit(i);
        if (u < 0x80) {
            out.push_back(static_cast<char>(u));
        } else if (u >= 0xD800 && u <= 0xDBFF) {
            if (i + 1 >= units) return std::nullopt;
            const char16_t v = unit(i + 1);
            if (v < 0xDC00 || v > 0xDFFF) return std::nullopt;
            filekitcore::unicode::appendUTF8(out, 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (v - 0xDC00));
            ++i;
        } else if (u >= 0xDC00 && u <= 0xDFFF) {
            return std::nullopt;
        } else {
            filekitcore::unicode::appendUTF8(out, u);
        }
    }
    return out;
}

// The next scalar of valid UTF-8 at `i`, advancing `i`.
char32_t nextScalar(std::string_view s, std::size_t& i) {
    const auto b = static_cast<std::uint8_t>(s[i]);
    auto cont = [&](std::size_t k) { return static_cast<char32_t>(static_cast<std::uint8_t>(s[i + k]) & 0x3F); };
    char32_t c;
    std::size_t n;
    if (b < 0x80) {
        c = b, n = 1;
    } else if (b < 0xE0) {
        c = (static_cast<char32_t>(b & 0x1F) << 6) | cont(1), n = 2;
    } else if (b < 0xF0) {
        c = (static_cast<char32_t>(b & 0x0F) << 12) | (cont(1) << 6) | cont(2), n = 3;
    } else {
        c = (static_cast<char32_t>(b & 0x07) << 18) | (cont(1) << 12) | (cont(2) << 6) | cont(3), n = 4;
    }
    if (i + n > s.size()) n = s.size() - i;  // text that is not valid UTF-8: never read past its end
    i += n;
    return c;
}

}  // namespace

LineScan scanLines(std::string_view text) {
    std::int64_t lf = 0, crlf = 0, cr = 0, current = 0, longest = 0;
    bool pending = false;
    for (const char ch : text) {
        const auto b = static_cast<std::uint8_t>(ch);
        if (b == '\n') {
            if (pending) {
                ++crlf;
                pending = false;
            } else {
                ++lf;
            }
            longest = std::max(longest, current);
            current = 0;
        } else if (b == '\r') {
            if (pending) ++cr;
            pending = true;
            longest = std::max(longest, current);
            current = 0;
        } else {
            if (pending) {
                ++cr;
                pending = false;
            }
            if ((b & 0xC0) != 0x80) current += b >= 0xF0 ? 2 : 1;
        }
    }
    if (pending) ++cr;
    longest = std::max(longest, current);
    LineScan scan;
    scan.isMixed = (lf > 0) + (crlf > 0) + (cr > 0) >= 2;
    if (cr > lf && cr > crlf) scan.ending = LineEnding::cr;
    else if (crlf > lf) scan.ending = LineEnding::crlf;
    else scan.ending = LineEnding::lf;
    scan.longestLine = longest;
    return scan;
}

std::vector<std::uint8_t> encode(std::string_view text, const EditorTextFormat& format) {
    std::vector<std::uint8_t> out;
    switch (format.encoding) {
    case EditorEncoding::utf8:
        out.assign(text.begin(), text.end());
        return out;
    case EditorEncoding::utf8BOM:
        out.reserve(text.size() + 3);
        out.insert(out.end(), {0xEF, 0xBB, 0xBF});
        out.insert(out.end(), text.begin(), text.end());
        return out;
    case EditorEncoding::utf16LE:
    case EditorEncoding::utf16BE: break;
    }
    const bool big = format.encoding == EditorEncoding::utf16BE;
    // Two bytes per code unit: at most two per UTF-8 byte, plus the mark.
    out.reserve(2 * text.size() + 2);
    auto put = [&](char16_t u) {
        if (big) {
            out.push_back(static_cast<std::uint8_t>(u >> 8));
            out.push_back(static_cast<std::uint8_t>(u & 0xFF));
        } else {
            out.push_back(static_cast<std::uint8_t>(u & 0xFF));
            out.push_back(static_cast<std::uint8_t>(u >> 8));
        }
    };
    put(0xFEFF);
    for (std::size_t i = 0; i < text.size();) {
        const char32_t c = nextScalar(text, i);
        if (c >= 0x10000) {
            put(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
            put(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
        } else {
            put(static_cast<char16_t>(c));
        }
    }
    return out;
}

std::string normalize(std::string_view text, LineEnding ending) {
    const std::string_view e = lineEndingText(ending);
    std::string out;
    out.reserve(text.size());
    bool pending = false;
    for (const char ch : text) {
        if (ch == '\n') {
            out.append(e);
            pending = false;
        } else if (ch == '\r') {
            if (pending) out.append(e);
            pending = true;
        } else {
            if (pending) {
                out.append(e);
                pending = false;
            }
            out.push_back(ch);
        }
    }
    if (pending) out.append(e);
    return out;
}

std::expected<Decoded, EditorLoadRefusal> decode(std::span<const std::uint8_t> data) {
    using filekitcore::TextEncodingVerdict;
    if (static_cast<std::int64_t>(data.size()) > sizeLimit)
        return std::unexpected(EditorLoadRefusal::tooLarge(static_cast<std::int64_t>(data.size())));
    const auto verdict =
        filekitcore::TextDecoding::classify(data.first(std::min(data.size(), classificationWindow)));
    Decoded result;
    switch (verdict) {
    case TextEncodingVerdict::binary: return std::unexpected(EditorLoadRefusal::binary());
    case TextEncodingVerdict::utf16LE:
    case TextEncodingVerdict::utf16BE: {
        const auto body = data.subspan(2);
        if (body.size() % 2 != 0) return std::unexpected(EditorLoadRefusal::invalidEncoding());
        const bool big = verdict == TextEncodingVerdict::utf16BE;
        auto text = utf16ToUTF8(body, big);
        if (!text) return std::unexpected(EditorLoadRefusal::invalidEncoding());
        result.text = std::move(*text);
        result.format.encoding = big ? EditorEncoding::utf16BE : EditorEncoding::utf16LE;
        break;
    }
    case TextEncodingVerdict::utf8: {
        auto body = data;
        result.format.encoding = EditorEncoding::utf8;
        if (body.size() >= 3 && body[0] == 0xEF && body[1] == 0xBB && body[2] == 0xBF) {
            body = body.subspan(3);
            result.format.encoding = EditorEncoding::utf8BOM;
        }
        if (!isValidUTF8(body)) return std::unexpected(EditorLoadRefusal::invalidEncoding());
        result.text.assign(body.begin(), body.end());
        break;
    }
    }
    const auto scan = scanLines(result.text);
    if (scan.longestLine > lineLimit) return std::unexpected(EditorLoadRefusal::lineTooLong(scan.longestLine));
    const auto again = encode(result.text, result.format);
    if (again.size() != data.size() || !std::equal(again.begin(), again.end(), data.begin()))
        return std::unexpected(EditorLoadRefusal::invalidEncoding());
    result.format.dominantEnding = scan.ending;
    result.format.isMixed = scan.isMixed;
    return result;
}

std::optional<EditorTextFormat> format(std::span<const std::uint8_t> data) {
    auto decoded = decode(data);
    if (!decoded) return std::nullopt;
    return decoded->format;
}

}  // namespace EditorTextCodec

}  // namespace zorvik::commands
