#include "Commands/Editor/EditorTextCodec.h"

#include "FileKitCore/HugePages.h"
#include "FileKitCore/Text/DecodingError.h"
#include "FileKitCore/Text/TextDecoding.h"
#include "FileKitCore/Text/UnicodeText.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
    if (isValidUTF8(bytes)) return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return filekitcore::TextDecoding::decode(bytes, filekitcore::TextEncodingVerdict::utf8).value_or(std::string());
}

namespace {

constexpr std::uint64_t lowBits = 0x0101010101010101ull;
constexpr std::uint64_t highBits = 0x8080808080808080ull;
constexpr bool littleEndian = std::endian::native == std::endian::little;

std::uint64_t loadWord(const std::uint8_t* p) {
    std::uint64_t word;
    std::memcpy(&word, p, 8);
    return word;
}

// The high bit set in every byte of `word` that is zero, and in no other.
constexpr std::uint64_t zeroBytes(std::uint64_t word) {
    return ~(((word & ~highBits) + ~highBits) | word) & highBits;
}

// How many bytes have their high bit set in a mask of high bits only (no call to a population
// count routine where the processor baseline has no such instruction).
constexpr int countMarked(std::uint64_t highBitsOnly) {
    return static_cast<int>((((highBitsOnly >> 7) * lowBits) >> 56) & 0xFF);
}

// The number of set bits (without a call to a population count routine).
constexpr int countBits(std::uint64_t x) {
    x = x - ((x >> 1) & 0x5555555555555555ull);
    x = (x & 0x3333333333333333ull) + ((x >> 2) & 0x3333333333333333ull);
    x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Full;
    return static_cast<int>((x * lowBits) >> 56);
}

#if defined(__SSE2__)
// Of 64 bytes, one bit per byte (bit i for byte i): line feeds, carriage returns, bytes with
// the high bit, continuation bytes and four-byte leads (0xF0 and above).
struct ByteClasses {
    std::uint64_t feeds = 0, returns = 0, high = 0, continuation = 0, fourByteLead = 0;
};

ByteClasses classesOf(const std::uint8_t* p) {
    ByteClasses c;
    for (int k = 0; k < 4; ++k) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
        auto bits = [k](__m128i x) {
            return static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(x))) << (16 * k);
        };
        c.feeds |= bits(_mm_cmpeq_epi8(v, _mm_set1_epi8('\n')));
        c.returns |= bits(_mm_cmpeq_epi8(v, _mm_set1_epi8('\r')));
        c.high |= bits(v);
        c.continuation |= bits(_mm_cmpeq_epi8(_mm_and_si128(v, _mm_set1_epi8(static_cast<char>(0xC0))),
                                              _mm_set1_epi8(static_cast<char>(0x80))));
        c.fourByteLead |= bits(_mm_cmpeq_epi8(_mm_and_si128(v, _mm_set1_epi8(static_cast<char>(0xF0))),
                                              _mm_set1_epi8(static_cast<char>(0xF0))));
    }
    return c;
}
#endif

char* putUTF8(char* out, char32_t c) {
    if (c < 0x80) {
        *out++ = static_cast<char>(c);
    } else if (c < 0x800) {
        *out++ = static_cast<char>(0xC0 | (c >> 6));
        *out++ = static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        *out++ = static_cast<char>(0xE0 | (c >> 12));
        *out++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (c & 0x3F));
    } else {
        *out++ = static_cast<char>(0xF0 | (c >> 18));
        *out++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        *out++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (c & 0x3F));
    }
    return out;
}

// Strict: an unpaired surrogate fails.
std::optional<std::string> utf16ToUTF8(std::span<const std::uint8_t> bytes, bool bigEndian) {
    const std::size_t units = bytes.size() / 2;
    const std::uint8_t* const in = bytes.data();
    auto unit = [&](std::size_t i) -> char32_t {
        const std::uint8_t a = in[2 * i], b = in[2 * i + 1];
        return bigEndian ? (static_cast<char32_t>(a) << 8 | b) : (static_cast<char32_t>(b) << 8 | a);
    };
    // In a word of four units, the bits that are clear in every unit below 0x80.
    const std::uint64_t notASCII = bigEndian ? 0x80FF80FF80FF80FFull : 0xFF80FF80FF80FF80ull;
    bool valid = true;
    std::string out;
    // Three bytes of UTF-8 at most per unit (a surrogate pair gives four for two); the room
    // not written is never touched.
    out.resize_and_overwrite(3 * units, [&](char* const buffer, std::size_t) -> std::size_t {
        char* o = buffer;
        std::size_t i = 0;
        while (i < units) {
            if constexpr (littleEndian) {
                // Runs of ASCII, four units at a time.
                while (units - i >= 4) {
                    if (loadWord(in + 2 * i) & notASCII) break;
                    const std::uint8_t* q = in + 2 * i + (bigEndian ? 1 : 0);
                    o[0] = static_cast<char>(q[0]);
                    o[1] = static_cast<char>(q[2]);
                    o[2] = static_cast<char>(q[4]);
                    o[3] = static_cast<char>(q[6]);
                    o += 4;
                    i += 4;
                }
                if (i >= units) break;
            }
            const char32_t u = unit(i);
            if (u < 0x80) {
                *o++ = static_cast<char>(u);
                ++i;
            } else if (u >= 0xD800 && u <= 0xDBFF) {
                const char32_t v = i + 1 < units ? unit(i + 1) : 0;
                if (v < 0xDC00 || v > 0xDFFF) {
                    valid = false;
                    return 0;
                }
                o = putUTF8(o, 0x10000 + ((u - 0xD800) << 10) + (v - 0xDC00));
                i += 2;
            } else if (u >= 0xDC00 && u <= 0xDFFF) {
                valid = false;
                return 0;
            } else {
                o = putUTF8(o, u);
                ++i;
            }
        }
        return static_cast<std::size_t>(o - buffer);
    });
    if (!valid) return std::nullopt;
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

std::span<const std::uint8_t> bytesOf(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Hands the encoded bytes of the text to `sink` in pieces, byte order mark first, and stops at
// the first piece the sink answers false to. Whether the sink took every piece.
template <class Sink>
bool encodeInPieces(std::string_view text, EditorEncoding encoding, Sink&& sink) {
    static constexpr std::uint8_t utf8Mark[] = {0xEF, 0xBB, 0xBF};
    switch (encoding) {
    case EditorEncoding::utf8: return sink(bytesOf(text));
    case EditorEncoding::utf8BOM: return sink(std::span<const std::uint8_t>(utf8Mark)) && sink(bytesOf(text));
    case EditorEncoding::utf16LE:
    case EditorEncoding::utf16BE: break;
    }
    const bool big = encoding == EditorEncoding::utf16BE;
    const int high = big ? 0 : 1, low = 1 - high;  // where each half of a unit goes
    std::uint8_t piece[16384];
    std::size_t n = 0;
    auto put = [&](char16_t u) {
        piece[n + high] = static_cast<std::uint8_t>(u >> 8);
        piece[n + low] = static_cast<std::uint8_t>(u & 0xFF);
        n += 2;
    };
    put(0xFEFF);
    const std::uint8_t* const s = bytesOf(text).data();
    for (std::size_t i = 0; i < text.size();) {
        if (sizeof piece - n < 16) {  // room for the most one step writes
            if (!sink(std::span<const std::uint8_t>(piece, n))) return false;
            n = 0;
        }
        if (text.size() - i >= 8 && (loadWord(s + i) & highBits) == 0) {
            // Eight ASCII characters.
            for (int k = 0; k < 8; ++k) {
                piece[n + 2 * k + high] = 0;
                piece[n + 2 * k + low] = s[i + k];
            }
            n += 16;
            i += 8;
            continue;
        }
        const char32_t c = nextScalar(text, i);
        if (c >= 0x10000) {
            put(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
            put(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
        } else {
            put(static_cast<char16_t>(c));
        }
    }
    return n == 0 || sink(std::span<const std::uint8_t>(piece, n));
}

// Whether the text in the encoding gives exactly `data`, compared piece by piece.
bool encodesTo(std::string_view text, EditorEncoding encoding, std::span<const std::uint8_t> data) {
    std::size_t at = 0;
    const bool same = encodeInPieces(text, encoding, [&](std::span<const std::uint8_t> piece) {
        if (piece.empty()) return true;
        if (piece.size() > data.size() - at || std::memcmp(piece.data(), data.data() + at, piece.size()) != 0)
            return false;
        at += piece.size();
        return true;
    });
    return same && at == data.size();
}

}  // namespace

LineScan scanLines(std::string_view text) {
    std::int64_t lf = 0, crlf = 0, cr = 0, current = 0, longest = 0;
    bool pending = false;
    // Bytes that are no line break: they settle a pending carriage return as a lone one and
    // add their UTF-16 length to the line.
    auto other = [&](std::int64_t units) {
        if (pending) {
            ++cr;
            pending = false;
        }
        current += units;
    };
    auto lineBreak = [&](std::uint8_t b) {
        if (b == '\n') {
            if (pending) {
                ++crlf;
                pending = false;
            } else {
                ++lf;
            }
        } else {
            if (pending) ++cr;
            pending = true;
        }
        longest = std::max(longest, current);
        current = 0;
    };
    const std::uint8_t* p = bytesOf(text).data();
    const std::uint8_t* const end = p + text.size();
#if defined(__SSE2__)
    // Sixty-four bytes at a time, one bit per byte: a run between two breaks has as many units
    // as bytes, less its continuation bytes, plus its four-byte leads.
    while (end - p >= 64) {
        const ByteClasses c = classesOf(p);
        auto units = [&](int from, int to) {
            std::int64_t n = to - from;
            if (c.high) {
                const std::uint64_t range =
                    (to == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << to) - 1) & ~((std::uint64_t{1} << from) - 1);
                n += countBits(c.fourByteLead & range) - countBits(c.continuation & range);
            }
            return n;
        };
        int from = 0;
        for (std::uint64_t breaks = c.feeds | c.returns; breaks; breaks &= breaks - 1) {
            const int at = std::countr_zero(breaks);
            if (at > from) other(units(from, at));
            lineBreak((c.feeds >> at) & 1 ? '\n' : '\r');
            from = at + 1;
        }
        if (from < 64) other(units(from, 64));
        p += 64;
    }
#endif
    if constexpr (littleEndian) {
        // Eight bytes at a time. Each byte but a continuation byte counts one UTF-16 unit, a
        // four-byte lead (0xF0 and above) one more; the masks mark bytes by their high bit.
        while (end - p >= 8) {
            const std::uint64_t w = loadWord(p);
            const std::uint64_t feeds = zeroBytes(w ^ (lowBits * '\n'));
            std::uint64_t breaks = feeds | zeroBytes(w ^ (lowBits * '\r'));
            if ((w & highBits) == 0) {
                // ASCII: every byte is one unit, so a run's length is the distance between breaks.
                int from = 0;
                for (; breaks; breaks &= breaks - 1) {
                    const int at = std::countr_zero(breaks) / 8;
                    if (at > from) other(at - from);
                    lineBreak((feeds >> (8 * at)) & 0x80 ? '\n' : '\r');
                    from = at + 1;
                }
                if (from < 8) other(8 - from);
                p += 8;
                continue;
            }
            const std::uint64_t counting = ~(w & ~(w << 1)) & highBits;
            const std::uint64_t fourByteLead = w & (w << 1) & (w << 2) & (w << 3) & highBits;
            auto run = [&](std::uint64_t bytes) {
                if (bytes) other(countMarked(counting & bytes) + countMarked(fourByteLead & bytes));
            };
            std::uint64_t rest = highBits;  // the bytes not taken yet
            while (breaks) {
                const std::uint64_t at = breaks & (~breaks + 1);  // the first break left
                run(rest & (at - 1));
                lineBreak(feeds & at ? '\n' : '\r');
                rest &= ~((at << 1) - 1);
                breaks &= breaks - 1;
            }
            run(rest);
            p += 8;
        }
    }
    for (; p < end; ++p) {
        const std::uint8_t b = *p;
        if (b == '\n' || b == '\r') lineBreak(b);
        else other((b & 0xC0) == 0x80 ? 0 : b >= 0xF0 ? 2 : 1);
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
    const bool wide = format.encoding == EditorEncoding::utf16LE || format.encoding == EditorEncoding::utf16BE;
    // UTF-16: two bytes per code unit, so at most two per UTF-8 byte, plus the mark.
    out.reserve(wide ? 2 * text.size() + 2 : text.size() + 3);
    encodeInPieces(text, format.encoding, [&](std::span<const std::uint8_t> piece) {
        out.insert(out.end(), piece.begin(), piece.end());
        return true;
    });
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
        const bool big = verdict == TextEncodingVerdict::utf16BE;
        const EditorEncoding claimed = big ? EditorEncoding::utf16BE : EditorEncoding::utf16LE;
        if (body.size() % 2 != 0) return std::unexpected(EditorLoadRefusal::invalidEncoding(claimed));
        auto text = utf16ToUTF8(body, big);
        if (!text) return std::unexpected(EditorLoadRefusal::invalidEncoding(claimed));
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
        if (!isValidUTF8(body)) return std::unexpected(EditorLoadRefusal::invalidEncoding(result.format.encoding));
        result.text = filekitcore::copiedIntoHugePages(
            std::string_view(reinterpret_cast<const char*>(body.data()), body.size()));
        break;
    }
    }
    const auto scan = scanLines(result.text);
    if (scan.longestLine > lineLimit) return std::unexpected(EditorLoadRefusal::lineTooLong(scan.longestLine));
    if (!encodesTo(result.text, result.format.encoding, data))
        return std::unexpected(EditorLoadRefusal::invalidEncoding(result.format.encoding));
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
