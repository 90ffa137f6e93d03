// Word-at-a-time JSON strings for crash copies.

#include "Commands/Editor/RecoveryJSON.h"

#include <nlohmann/json.hpp>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <limits>

namespace zorvik::commands::recoveryjson {

namespace {

constexpr bool isSpecial(unsigned char c) { return c == '"' || c == '\\' || c < 0x20 || c >= 0x80; }

#if defined(__SSE2__)
// The quotes, backslashes and bytes below 0x20 among the sixteen of `v`, one byte of all ones each;
// `below` gets the bytes below 0x20 alone. The bytes of 0x80 and above are v's own high bits.
inline __m128i quotesBackslashesControls(__m128i v, __m128i& below) {
    const __m128i control = _mm_set1_epi8(0x1F);
    below = _mm_cmpeq_epi8(_mm_max_epu8(v, control), control);
    return _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('"')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\\'))), below);
}
#endif

// Copies the leading run of bytes that need neither escaping nor a UTF-8 check from `from` to
// `to` and returns its length. `to` needs room for `n` bytes; bytes after the run may be
// overwritten within that room.
inline std::size_t copyPlain(const char* from, std::size_t n, char* to) {
    std::size_t i = 0;
#if defined(__SSE2__)
    // Sixteen bytes at a time where the processor has the instructions for it (every x86-64 does).
    for (; i + 16 <= n; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i), v);
        __m128i below;
        const __m128i flagged = quotesBackslashesControls(v, below);
        // movemask of v itself gives the bytes with the high bit set.
        const auto mask = static_cast<unsigned>(_mm_movemask_epi8(flagged) | _mm_movemask_epi8(v));
        if (mask != 0) return i + static_cast<std::size_t>(std::countr_zero(mask));
    }
#endif
    if constexpr (std::endian::native == std::endian::little) {
        constexpr std::uint64_t ones = 0x0101010101010101ULL, highs = 0x8080808080808080ULL;
        for (; i + 8 <= n; i += 8) {
            std::uint64_t w;
            std::memcpy(&w, from + i, 8);
            std::memcpy(to + i, &w, 8);
            const std::uint64_t quote = w ^ (ones * '"'), backslash = w ^ (ones * '\\');
            // High bit set, below 0x20, or equal to one of the two: the lowest flagged byte is exact.
            const std::uint64_t flagged = (w | ((w - ones * 0x20) & ~w) | ((quote - ones) & ~quote) |
                                           ((backslash - ones) & ~backslash)) &
                                          highs;
            if (flagged) return i + static_cast<std::size_t>(std::countr_zero(flagged) >> 3);
        }
    }
    for (; i < n; ++i) {
        if (isSpecial(static_cast<unsigned char>(from[i]))) return i;
        to[i] = from[i];
    }
    return n;
}

// The length of the well-formed UTF-8 sequence that starts with a byte of 0x80 or more; 0 when
// it is ill-formed.
std::size_t sequenceLength(const unsigned char* p, std::size_t n) {
    const unsigned c = p[0];
    auto continuation = [&](std::size_t i) { return i < n && (p[i] & 0xC0) == 0x80; };
    if (c < 0xC2) return 0;
    if (c < 0xE0) return continuation(1) ? 2 : 0;
    if (c < 0xF0) {
        if (n < 3 || (c == 0xE0 && p[1] < 0xA0) || (c == 0xED && p[1] > 0x9F)) return 0;
        return continuation(1) && continuation(2) ? 3 : 0;
    }
    if (c < 0xF5) {
        if (n < 4 || (c == 0xF0 && p[1] < 0x90) || (c == 0xF4 && p[1] > 0x8F)) return 0;
        return continuation(1) && continuation(2) && continuation(3) ? 4 : 0;
    }
    return 0;
}

// Writes the UTF-8 bytes of a scalar value (at most four) and returns the end.
char* appendUTF8(char* out, std::uint32_t scalar) {
    if (scalar < 0x80) {
        *out++ = static_cast<char>(scalar);
    } else if (scalar < 0x800) {
        *out++ = static_cast<char>(0xC0 | (scalar >> 6));
        *out++ = static_cast<char>(0x80 | (scalar & 0x3F));
    } else if (scalar < 0x10000) {
        *out++ = static_cast<char>(0xE0 | (scalar >> 12));
        *out++ = static_cast<char>(0x80 | ((scalar >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (scalar & 0x3F));
    } else {
        *out++ = static_cast<char>(0xF0 | (scalar >> 18));
        *out++ = static_cast<char>(0x80 | ((scalar >> 12) & 0x3F));
        *out++ = static_cast<char>(0x80 | ((scalar >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (scalar & 0x3F));
    }
    return out;
}

// The value of four hexadecimal digits at `p`; none when one is no digit.
std::optional<std::uint32_t> hex4At(const char* p) {
    std::uint32_t unit = 0;
    for (int i = 0; i < 4; ++i) {
        const char c = p[i];
        unit <<= 4;
        if (c >= '0' && c <= '9') unit |= static_cast<std::uint32_t>(c - '0');
        else if (c >= 'a' && c <= 'f') unit |= static_cast<std::uint32_t>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F') unit |= static_cast<std::uint32_t>(c - 'A' + 10);
        else return std::nullopt;
    }
    return unit;
}

// Whether an escape letter stands for a byte of its own (every letter but 'u').
constexpr auto simpleEscapes = [] {
    std::array<bool, 256> table{};
    for (unsigned char c : std::string_view("\"\\/bfnrt")) table[c] = true;
    return table;
}();

// The length of the escape that starts with the backslash at `at`, as the decoder takes it (a
// lone or unpaired surrogate is refused); 0 when it is no escape.
std::size_t escapeLength(const char* at, const char* end) {
    if (end - at < 2) return 0;
    const auto letter = static_cast<unsigned char>(at[1]);
    if (simpleEscapes[letter]) return 2;
    if (letter != 'u' || end - at < 6) return 0;
    const auto unit = hex4At(at + 2);
    if (!unit || (*unit >= 0xDC00 && *unit <= 0xDFFF)) return 0;
    if (*unit < 0xD800 || *unit > 0xDBFF) return 6;
    if (end - at < 12 || at[6] != '\\' || at[7] != 'u') return 0;
    const auto low = hex4At(at + 8);
    return low && *low >= 0xDC00 && *low <= 0xDFFF ? 12 : 0;
}

#if defined(__SSE2__)
// One bit per byte of the 64 at `p` that is a quote, a backslash, below 0x20 or 0x80 and above.
inline std::uint64_t specialBytes(const char* p) {
    std::uint64_t mask = 0;
    for (int i = 0; i < 4; ++i) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
        __m128i below;
        const __m128i flagged = quotesBackslashesControls(v, below);
        const auto bits = static_cast<std::uint32_t>(_mm_movemask_epi8(flagged) | _mm_movemask_epi8(v)) & 0xFFFFu;
        mask |= static_cast<std::uint64_t>(bits) << (16 * i);
    }
    return mask;
}

// The special bytes of the 64 at `p` as specialBytes() gives them, and among them those of 0x80
// and above and those written as \u00XX (the control characters without a letter of their own).
struct EscapeBytes {
    std::uint64_t special = 0, high = 0, long_ = 0;
};
inline EscapeBytes escapeBytes(const char* p) {
    EscapeBytes out;
    for (int i = 0; i < 4; ++i) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
        __m128i below;
        const __m128i flagged = quotesBackslashesControls(v, below);
        const __m128i lettered = _mm_or_si128(
            _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\b')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\t'))),
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\n')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\f'))),
                         _mm_cmpeq_epi8(v, _mm_set1_epi8('\r'))));
        const auto high = static_cast<std::uint32_t>(_mm_movemask_epi8(v)) & 0xFFFFu;
        const auto flags = static_cast<std::uint32_t>(_mm_movemask_epi8(flagged)) & 0xFFFFu;
        const auto longOnes = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_andnot_si128(lettered, below))) & 0xFFFFu;
        out.special |= static_cast<std::uint64_t>(flags | high) << (16 * i);
        out.high |= static_cast<std::uint64_t>(high) << (16 * i);
        out.long_ |= static_cast<std::uint64_t>(longOnes) << (16 * i);
    }
    return out;
}
#endif

class Reader {
public:
    Reader(std::string_view bytes, std::size_t maximumDepth, std::string_view unkept = {})
        : p_(bytes.data()), end_(bytes.data() + bytes.size()), maximumDepth_(maximumDepth), unkept_(unkept) {}

    std::optional<nlohmann::json> document() {
        nlohmann::json out;
        skipSpace();
        if (!value(out, 0)) return std::nullopt;
        skipSpace();
        if (p_ != end_) return std::nullopt;
        return out;
    }

private:
    const char* p_;
    const char* end_;
    std::size_t maximumDepth_;
    std::string_view unkept_;  // a member of the outermost object whose string is checked, not kept

    void skipSpace() {
        while (p_ != end_ && (*p_ == ' ' || *p_ == '\t' || *p_ == '\n' || *p_ == '\r')) ++p_;
    }
    bool take(char c) {
        if (p_ == end_ || *p_ != c) return false;
        ++p_;
        return true;
    }
    bool word(std::string_view w) {
        if (static_cast<std::size_t>(end_ - p_) < w.size() || std::memcmp(p_, w.data(), w.size()) != 0) return false;
        p_ += w.size();
        return true;
    }

    bool value(nlohmann::json& out, std::size_t depth) {
        if (p_ == end_) return false;
        switch (*p_) {
            case '{': return object(out, depth + 1);
            case '[': return array(out, depth + 1);
            case '"': {
                std::string text;
                if (!string(text)) return false;
                out = std::move(text);
                return true;
            }
            case 't': out = true; return word("true");
            case 'f': out = false; return word("false");
            case 'n': out = nullptr; return word("null");
            default: return number(out);
        }
    }

    bool object(nlohmann::json& out, std::size_t depth) {
        if (depth > maximumDepth_) return false;
        ++p_;
        out = nlohmann::json::object();
        skipSpace();
        if (take('}')) return true;
        for (;;) {
            std::string key;
            skipSpace();
            if (p_ == end_ || *p_ != '"' || !string(key)) return false;
            skipSpace();
            if (!take(':')) return false;
            skipSpace();
            nlohmann::json member;
            if (depth == 1 && !unkept_.empty() && key == unkept_ && p_ != end_ && *p_ == '"') {
                if (!skipString()) return false;
                member = std::string();
            } else if (!value(member, depth)) {
                return false;
            }
            out[std::move(key)] = std::move(member);
            skipSpace();
            if (take('}')) return true;
            if (!take(',')) return false;
        }
    }

    bool array(nlohmann::json& out, std::size_t depth) {
        if (depth > maximumDepth_) return false;
        ++p_;
        out = nlohmann::json::array();
        skipSpace();
        if (take(']')) return true;
        for (;;) {
            skipSpace();
            nlohmann::json element;
            if (!value(element, depth)) return false;
            out.push_back(std::move(element));
            skipSpace();
            if (take(']')) return true;
            if (!take(',')) return false;
        }
    }

    // Moves past the string at the cursor, checking it as string() does without writing it out:
    // only the bytes that string() treats specially are looked at one by one.
    bool skipString() {
        ++p_;  // the opening quote
        // The special byte at `at`: past its escape or UTF-8 sequence (true), or a failure
        // (false); the closing quote ends the string.
        bool closed = false;
        auto passSpecial = [&](const char* at) -> const char* {
            const auto c = static_cast<unsigned char>(*at);
            if (c == '\\') {
                const std::size_t length = escapeLength(at, end_);
                return length ? at + length : nullptr;
            }
            if (c == '"') {
                closed = true;
                return at + 1;
            }
            if (c < 0x20) return nullptr;
            const std::size_t length =
                sequenceLength(reinterpret_cast<const unsigned char*>(at), static_cast<std::size_t>(end_ - at));
            return length ? at + length : nullptr;
        };
        const char* p = p_;
#if defined(__SSE2__)
        while (end_ - p >= 64) {
            std::uint64_t mask = specialBytes(p);
            const char* next = p + 64;
            while (mask != 0) {
                const char* after = passSpecial(p + std::countr_zero(mask));
                if (!after) return false;
                if (closed) {
                    p_ = after;
                    return true;
                }
                const auto passed = after - p;
                if (passed >= 64) {
                    next = after;
                    break;
                }
                mask &= ~std::uint64_t{0} << passed;
            }
            p = next;
        }
#endif
        while (p != end_) {
            if (!isSpecial(static_cast<unsigned char>(*p))) {
                ++p;
                continue;
            }
            p = passSpecial(p);
            if (!p) return false;
            if (closed) {
                p_ = p;
                return true;
            }
        }
        return false;
    }

    bool hex4(std::uint32_t& unit) {
        if (end_ - p_ < 4) return false;
        unit = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = *p_++;
            unit <<= 4;
            if (c >= '0' && c <= '9') unit |= static_cast<std::uint32_t>(c - '0');
            else if (c >= 'a' && c <= 'f') unit |= static_cast<std::uint32_t>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F') unit |= static_cast<std::uint32_t>(c - 'A' + 10);
            else return false;
        }
        return true;
    }

    // Written through a raw cursor into room that doubles: the long texts hold an escape every
    // few dozen bytes, and each must cost next to nothing.
    bool string(std::string& out) {
        // The byte an escape letter stands for; 0 for letters that are no escape of their own.
        static constexpr auto unescaped = [] {
            std::array<char, 256> table{};
            table['"'] = '"';
            table['\\'] = '\\';
            table['/'] = '/';
            table['b'] = '\b';
            table['f'] = '\f';
            table['n'] = '\n';
            table['r'] = '\r';
            table['t'] = '\t';
            return table;
        }();
        ++p_;  // the opening quote
        auto keep = [](char*, std::size_t n) { return n; };  // what is kept has been written
        out.resize_and_overwrite(32, keep);
        char* w = out.data();
        char* limit = w + out.size();
        auto grow = [&](std::size_t n) {
            const auto used = static_cast<std::size_t>(w - out.data());
            // The decoded string is never longer than what is left of the input: a long one (a
            // text) gets that room at once instead of growing by doubling, copy after copy.
            const std::size_t bound = used + static_cast<std::size_t>(end_ - p_);
            out.resize_and_overwrite(std::max({out.size() * 2, used + n, used >= 4096 ? bound : 0}), keep);
            w = out.data() + used;
            limit = out.data() + out.size();
        };
        for (;;) {
            const auto room = static_cast<std::size_t>(limit - w);
            const auto rest = static_cast<std::size_t>(end_ - p_);
            const std::size_t run = copyPlain(p_, std::min(room, rest), w);
            p_ += run;
            w += run;
            if (p_ == end_) return false;
            if (run == room) {
                grow(8);
                continue;
            }
            const auto c = static_cast<unsigned char>(*p_);
            if (c == '"') {
                ++p_;
                out.resize(static_cast<std::size_t>(w - out.data()));
                if (out.capacity() > 2 * out.size() + 4096) out.shrink_to_fit();
                return true;
            }
            if (static_cast<std::size_t>(limit - w) < 4) grow(4);
            if (c == '\\') {
                if (end_ - p_ < 2) return false;
                const auto letter = static_cast<unsigned char>(p_[1]);
                if (const char byte = unescaped[letter]) {
                    *w++ = byte;
                    p_ += 2;
                    continue;
                }
                if (letter != 'u') return false;
                p_ += 2;
                std::uint32_t unit = 0;
                if (!hex4(unit) || (unit >= 0xDC00 && unit <= 0xDFFF)) return false;
                if (unit >= 0xD800 && unit <= 0xDBFF) {
                    std::uint32_t low = 0;
                    if (!word("\\u") || !hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
                    unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
                }
                w = appendUTF8(w, unit);
                continue;
            }
            if (c < 0x20) return false;
            const std::size_t length = sequenceLength(reinterpret_cast<const unsigned char*>(p_), rest - run);
            if (length == 0) return false;
            std::memcpy(w, p_, length);
            w += length;
            p_ += length;
        }
    }

    bool number(nlohmann::json& out) {
        const char* start = p_;
        auto digits = [&] {
            const char* from = p_;
            while (p_ != end_ && *p_ >= '0' && *p_ <= '9') ++p_;
            return p_ != from;
        };
        const bool negative = take('-');
        if (p_ == end_) return false;
        if (*p_ == '0') {
            ++p_;
        } else if (!digits()) {
            return false;
        }
        bool integral = true;
        if (take('.')) {
            integral = false;
            if (!digits()) return false;
        }
        if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
            integral = false;
            ++p_;
            if (p_ != end_ && (*p_ == '+' || *p_ == '-')) ++p_;
            if (!digits()) return false;
        }
        if (integral) {
            if (negative) {
                std::int64_t v = 0;
                auto [end, error] = std::from_chars(start, p_, v);
                if (error == std::errc() && end == p_) {
                    out = v;
                    return true;
                }
            } else {
                std::uint64_t v = 0;
                auto [end, error] = std::from_chars(start, p_, v);
                if (error == std::errc() && end == p_) {
                    out = v;
                    return true;
                }
            }
        }
        // Fractions, exponents and integers beyond 64 bits are floating-point numbers.
        double v = 0;
        auto [end, error] = std::from_chars(start, p_, v);
        if (end != p_ || (error != std::errc() && error != std::errc::result_out_of_range)) return false;
        out = v;
        return true;
    }
};

}  // namespace

bool appendEscaped(std::string& out, std::string_view text) {
    // What a byte below 0x60 that needs escaping is written as: a backslash and a letter, or \u00XX.
    struct Escape {
        char bytes[6];
        std::uint8_t length;
    };
    static constexpr auto escapes = [] {
        constexpr char hexDigits[] = "0123456789abcdef";
        std::array<Escape, 0x60> table{};
        for (unsigned c = 0; c < 0x20; ++c) table[c] = {{'\\', 'u', '0', '0', hexDigits[c >> 4], hexDigits[c & 0xF]}, 6};
        for (auto [c, letter] : {std::pair{'"', '"'}, {'\\', '\\'}, {'\b', 'b'}, {'\f', 'f'}, {'\n', 'n'}, {'\r', 'r'},
                                 {'\t', 't'}})
            table[static_cast<unsigned char>(c)] = {{'\\', letter}, 2};
        return table;
    }();
    const char* p = text.data();
    const char* end = p + text.size();
    // Written through a raw cursor into room for the text and an escape every four bytes; more
    // is made when that is not enough. The room is not cleared first: what counts is written.
    auto keep = [](char*, std::size_t n) { return n; };
    std::size_t used = out.size();
    out.resize_and_overwrite(used + text.size() + text.size() / 4 + 128, keep);
    char* w = out.data() + used;
    char* limit = out.data() + out.size();
    auto room = [&](std::size_t n) {
        if (static_cast<std::size_t>(limit - w) >= n) return;
        used = static_cast<std::size_t>(w - out.data());
        out.resize_and_overwrite(std::max(out.size() + out.size() / 2, used + n), keep);
        w = out.data() + used;
        limit = out.data() + out.size();
    };
    // The special byte at `p` (see isSpecial) with what it stands for: its escape, or its whole
    // UTF-8 sequence. False when it starts no well-formed sequence. Needs room for six bytes.
    auto special = [&] {
        const auto c = static_cast<unsigned char>(*p);
        if (c < 0x80) {
            const Escape& escape = escapes[c];
            std::memcpy(w, escape.bytes, sizeof escape.bytes);
            w += escape.length;
            ++p;
            return true;
        }
        const std::size_t length =
            sequenceLength(reinterpret_cast<const unsigned char*>(p), static_cast<std::size_t>(end - p));
        if (length == 0) return false;
        std::memcpy(w, p, length);
        w += length;
        p += length;
        return true;
    };
    auto failed = [&] {
        out.resize(static_cast<std::size_t>(w - out.data()));
        return false;
    };
#if defined(__SSE2__)
    // Sixty-four bytes at a time: the special bytes of a block are found at once, and the plain
    // runs between them are copied sixteen bytes at a time (a copy may write past its run; what
    // follows overwrites that). Texts hold an escape every few bytes (tabs, quotes, line ends);
    // where each one's output ends is known from the block's masks without reading the byte.
    auto copyRun = [&](const char* to) {
        const auto n = to - p;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(w), _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
        for (std::ptrdiff_t i = 16; i < n; i += 16)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(w + i), _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)));
        w += n;
        p = to;
    };
    // A copy reads at most fifteen bytes past a block.
    while (end - p >= 64 + 16) {
        room(64 * 6 + 16);  // every byte escaped, and what a copy writes past its run
        const char* block = p;
        auto [mask, high, longOnes] = escapeBytes(block);
        while (mask != 0) {
            const int at = std::countr_zero(mask);
            copyRun(block + at);
            if ((high >> at) & 1) {
                if (!special()) return failed();
                const auto passed = p - block;
                if (passed >= 64) break;  // the sequence ran past the block
                mask &= ~std::uint64_t{0} << passed;
                continue;
            }
            std::memcpy(w, escapes[static_cast<unsigned char>(*p)].bytes, sizeof(Escape::bytes));
            w += 2 + 4 * ((longOnes >> at) & 1);
            ++p;
            mask &= mask - 1;
        }
        if (p < block + 64) copyRun(block + 64);
    }
#endif
    while (p != end) {
        const auto rest = static_cast<std::size_t>(end - p);
        room(rest + 8);
        const std::size_t run = copyPlain(p, rest, w);
        p += run;
        w += run;
        if (p == end) break;
        if (!special()) return failed();
    }
    out.resize(static_cast<std::size_t>(w - out.data()));
    return true;
}

bool appendString(std::string& out, std::string_view text) {
    out.push_back('"');
    if (!appendEscaped(out, text)) return false;
    out.push_back('"');
    return true;
}

std::optional<nlohmann::json> parse(std::string_view bytes, std::size_t maximumDepth) {
    return Reader(bytes, maximumDepth).document();
}

std::optional<nlohmann::json> parseWithout(std::string_view bytes, std::size_t maximumDepth, std::string_view unkept) {
    return Reader(bytes, maximumDepth, unkept).document();
}

}  // namespace zorvik::commands::recoveryjson
