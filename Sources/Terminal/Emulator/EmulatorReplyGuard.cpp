#include "Terminal/Emulator/EmulatorReplyGuard.h"

#include <algorithm>
#include <optional>

namespace zorvik::terminal::EmulatorReplyGuard {

namespace {

constexpr std::uint8_t ESC = 0x1B;
constexpr std::uint8_t DCS8 = 0x90;
constexpr std::uint8_t ST8 = 0x9C;
constexpr std::uint8_t OSC8 = 0x9D;

enum class Kind { deviceControl, operatingSystem };

struct Introducer {
    Kind kind;
    std::size_t length;
};

std::optional<Introducer> introducerAt(std::span<const std::uint8_t> bytes, std::size_t at) {
    if (at >= bytes.size()) return std::nullopt;
    const std::uint8_t b = bytes[at];
    const bool hasNext = at + 1 < bytes.size();
    if (b == ESC && hasNext && bytes[at + 1] == 'P') return Introducer{Kind::deviceControl, 2};
    if (b == DCS8) return Introducer{Kind::deviceControl, 1};
    if (b == ESC && hasNext && bytes[at + 1] == ']') return Introducer{Kind::operatingSystem, 2};
    if (b == OSC8) return Introducer{Kind::operatingSystem, 1};
    return std::nullopt;
}

bool isDigit(std::uint8_t b) { return b >= '0' && b <= '9'; }
bool isHex(std::uint8_t b) { return isDigit(b) || (b >= 'A' && b <= 'F') || (b >= 'a' && b <= 'f'); }

// The bytes of a string whose body is [begin, end) with the given introducer and terminator;
// appends the neutralised form to out when the body is one of the two reports, else the string
// as it is.
void appendString(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> whole, Introducer intro,
                  std::size_t bodyEnd) {
    const std::span<const std::uint8_t> body = whole.subspan(intro.length, bodyEnd - intro.length);
    const std::span<const std::uint8_t> terminator = whole.subspan(bodyEnd);
    auto keep = [&](std::size_t bodyBytes, std::string_view inserted) {
        out.insert(out.end(), whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(intro.length + bodyBytes));
        out.insert(out.end(), inserted.begin(), inserted.end());
        out.insert(out.end(), terminator.begin(), terminator.end());
    };
    if (intro.kind == Kind::deviceControl) {
        const auto bang = std::find(body.begin(), body.end(), '!');
        if (bang != body.end()) {
            const std::size_t j = static_cast<std::size_t>(bang - body.begin());
            const bool numberOnly = std::all_of(body.begin(), bang, isDigit);
            if (numberOnly && body.size() >= j + 3 && body[j + 1] == '~' &&
                std::all_of(body.begin() + static_cast<std::ptrdiff_t>(j + 2), body.end(), isHex)) {
                keep(j + 2, neutralChecksum);
                return;
            }
        }
    } else if (body.size() >= 3 && body[0] == '5' && body[1] == '2' && body[2] == ';') {
        const auto second = std::find(body.begin() + 3, body.end(), ';');
        if (second != body.end()) {
            keep(static_cast<std::size_t>(second - body.begin()) + 1, {});
            return;
        }
    }
    out.insert(out.end(), whole.begin(), whole.end());
}

}  // namespace

std::vector<std::uint8_t> neutralized(std::span<const std::uint8_t> chunk) {
    std::vector<std::uint8_t> out;
    out.reserve(chunk.size());
    std::size_t i = 0;
    while (i < chunk.size()) {
        const std::optional<Introducer> intro = introducerAt(chunk, i);
        if (!intro) {
            out.push_back(chunk[i++]);
            continue;
        }
        // The string runs to its first terminator, ESC 0x5C or 0x9C, in either form.
        std::size_t bodyEnd = i + intro->length;
        std::size_t terminatorLength = 0;
        for (; bodyEnd < chunk.size(); ++bodyEnd) {
            if (chunk[bodyEnd] == ST8) {
                terminatorLength = 1;
                break;
            }
            if (chunk[bodyEnd] == ESC && bodyEnd + 1 < chunk.size() && chunk[bodyEnd + 1] == 0x5C) {
                terminatorLength = 2;
                break;
            }
        }
        if (terminatorLength == 0) {
            // Unterminated: nothing after the introducer is a report.
            out.insert(out.end(), chunk.begin() + static_cast<std::ptrdiff_t>(i), chunk.end());
            break;
        }
        const std::size_t end = bodyEnd + terminatorLength;
        appendString(out, chunk.subspan(i, end - i), *intro, bodyEnd - i);
        i = end;
    }
    return out;
}

std::vector<std::uint8_t> pasteBody(std::span<const std::uint8_t> text) {
    static constexpr std::string_view endMarker{"\x1b[201~", 6};
    std::vector<std::uint8_t> out;
    out.reserve(text.size());
    for (std::uint8_t b : text) {
        out.push_back(b);
        // Taking a marker out at the end of what is kept catches the ones that the removal forms.
        if (out.size() >= endMarker.size() &&
            std::equal(endMarker.begin(), endMarker.end(), out.end() - static_cast<std::ptrdiff_t>(endMarker.size())))
            out.resize(out.size() - endMarker.size());
    }
    return out;
}

}  // namespace zorvik::terminal::EmulatorReplyGuard
