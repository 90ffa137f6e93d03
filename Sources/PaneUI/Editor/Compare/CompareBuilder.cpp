#include "PaneUI/Editor/Compare/CompareBuilder.h"

#include <algorithm>
#include <cstring>

namespace zorvik::paneui {

using filekitcore::CancellationError;
using filekitcore::DiffHunk;

CompareRange CompareRange::joined(const CompareRange& other) const {
    const std::int64_t from = std::min(location, other.location);
    return {from, std::max(end(), other.end()) - from};
}

namespace CompareBuilder {

namespace {

constexpr std::size_t checkEvery = 16384;

// The length of the well-formed UTF-8 sequence at `i`, or 0.
std::size_t sequenceLength(std::string_view s, std::size_t i) {
    const auto b = static_cast<unsigned char>(s[i]);
    auto cont = [&](std::size_t k) { return i + k < s.size() && (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80; };
    if (b < 0x80) return 1;
    if (b >= 0xC2 && b <= 0xDF) return cont(1) ? 2 : 0;
    if (b >= 0xE0 && b <= 0xEF) {
        if (!cont(1) || !cont(2)) return 0;
        const auto b1 = static_cast<unsigned char>(s[i + 1]);
        if (b == 0xE0 && b1 < 0xA0) return 0;  // overlong
        if (b == 0xED && b1 >= 0xA0) return 0;  // surrogate
        return 3;
    }
    if (b >= 0xF0 && b <= 0xF4) {
        if (!cont(1) || !cont(2) || !cont(3)) return 0;
        const auto b1 = static_cast<unsigned char>(s[i + 1]);
        if (b == 0xF0 && b1 < 0x90) return 0;
        if (b == 0xF4 && b1 >= 0x90) return 0;
        return 4;
    }
    return 0;
}

struct Side {
    std::u16string text;
    std::int64_t length = 0;  // units written

    void append(std::string_view line) {
        if (!text.empty() && text.back() != u'\n') {
            text.push_back(u'\n');
            ++length;
        }
        length += appendUTF16(text, line);
    }
    void appendFiller() {
        if (!text.empty() && text.back() != u'\n') {
            text.push_back(u'\n');
            ++length;
        }
        text.push_back(u'\n');
        ++length;
    }
};

template <bool Cancellable>
std::expected<CompareBuild, CancellationError> run(std::string_view mine, std::optional<std::string_view> theirs,
                                                   std::stop_token stop) {
    CompareBuild out;
    if (!theirs) {
        out.displayLeft = toUTF16(mine);
        return out;
    }
    const std::vector<std::string_view> left = filekitcore::LineDiff::lines(mine);
    const std::vector<std::string_view> right = filekitcore::LineDiff::lines(*theirs);
    if constexpr (Cancellable) {
        if (stop.stop_requested()) return std::unexpected(CancellationError{});
        auto found = filekitcore::LineDiff::cancellableHunks(left, right, stop);
        if (!found) return std::unexpected(found.error());
        out.hunks = std::move(*found);
    } else {
        out.hunks = filekitcore::LineDiff::hunks(left, right);
    }
    Side l, r;
    // Room for the text plus a little, so appending does not move it again and again (a UTF-16
    // text never has more units than its UTF-8 has bytes).
    l.text.reserve(mine.size() + 1024);
    r.text.reserve(theirs->size() + 1024);
    out.layouts.reserve(out.hunks.size());
    std::size_t nextLeft = 0, nextRight = 0;
    std::int64_t row = 0;
    for (const DiffHunk& hunk : out.hunks) {
        if constexpr (Cancellable) {
            if (stop.stop_requested()) return std::unexpected(CancellationError{});
        }
        while (nextLeft < hunk.left.lowerBound && nextRight < right.size()) {
            l.append(left[nextLeft++]);
            r.append(right[nextRight++]);
            ++row;
            if constexpr (Cancellable) {
                if (row % checkEvery == 0 && stop.stop_requested()) return std::unexpected(CancellationError{});
            }
        }
        CompareHunkLayout layout;
        layout.firstRow = row;
        layout.leftCount = static_cast<std::int64_t>(hunk.left.count());
        layout.rightCount = static_cast<std::int64_t>(hunk.right.count());
        const std::int64_t height = std::max(layout.leftCount, layout.rightCount);
        auto side = [&](Side& s, const std::vector<std::string_view>& lines, filekitcore::LineRange range,
                        std::int64_t count, CompareRange& changed, CompareRange& filler) {
            const std::int64_t start = s.length;
            for (std::size_t i = range.lowerBound; i < range.upperBound && i < lines.size(); ++i) s.append(lines[i]);
            changed = {start, s.length - start};
            const std::int64_t fillerStart = s.length;
            for (std::int64_t i = count; i < height; ++i) s.appendFiller();
            filler = {fillerStart, s.length - fillerStart};
        };
        side(l, left, hunk.left, layout.leftCount, layout.leftChanged, layout.leftFiller);
        side(r, right, hunk.right, layout.rightCount, layout.rightChanged, layout.rightFiller);
        row += height;
        layout.endRow = row;
        out.layouts.push_back(layout);
        nextLeft = hunk.left.upperBound;
        nextRight = hunk.right.upperBound;
    }
    std::size_t consumed = 0;
    while (nextLeft < left.size() && nextRight < right.size()) {
        l.append(left[nextLeft++]);
        r.append(right[nextRight++]);
        ++consumed;
        if constexpr (Cancellable) {
            if (consumed % checkEvery == 0 && stop.stop_requested()) return std::unexpected(CancellationError{});
        }
    }
    out.displayLeft = std::move(l.text);
    out.displayRight = std::move(r.text);
    return out;
}

}  // namespace

std::int64_t appendUTF16(std::u16string& out, std::string_view text) {
    const std::size_t before = out.size();
    // A UTF-16 text never has more units than its UTF-8 has bytes: write into that much room and
    // keep what was written.
    out.resize_and_overwrite(before + text.size(), [&](char16_t* buffer, std::size_t) {
        char16_t* to = buffer + before;
        const auto* from = reinterpret_cast<const unsigned char*>(text.data());
        const std::size_t n = text.size();
        std::size_t i = 0;
        while (i < n) {
            // Plain ASCII, eight bytes at a time where it can: most of most texts.
            if (i + 8 <= n) {
                std::uint64_t block = 0;
                std::memcpy(&block, from + i, 8);
                if ((block & 0x8080808080808080ULL) == 0) {
                    for (int k = 0; k < 8; ++k) to[k] = static_cast<char16_t>(from[i + k]);
                    to += 8;
                    i += 8;
                    continue;
                }
            }
            const unsigned char b = from[i];
            if (b < 0x80) {
                *to++ = static_cast<char16_t>(b);
                ++i;
                continue;
            }
            const std::size_t length = sequenceLength(text, i);
            if (length == 0) {
                *to++ = u'\uFFFD';
                ++i;
                continue;
            }
            char32_t cp = length == 2 ? (b & 0x1F) : length == 3 ? (b & 0x0F) : (b & 0x07);
            for (std::size_t k = 1; k < length; ++k) cp = (cp << 6) | (from[i + k] & 0x3F);
            if (cp >= 0x10000) {
                cp -= 0x10000;
                *to++ = static_cast<char16_t>(0xD800 + (cp >> 10));
                *to++ = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
            } else {
                *to++ = static_cast<char16_t>(cp);
            }
            i += length;
        }
        return static_cast<std::size_t>(to - buffer);
    });
    return static_cast<std::int64_t>(out.size() - before);
}

std::u16string toUTF16(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    appendUTF16(out, text);
    return out;
}

CompareBuild build(std::string_view mine, std::optional<std::string_view> theirs) {
    return *run<false>(mine, theirs, {});
}

std::expected<CompareBuild, CancellationError> build(std::string_view mine, std::optional<std::string_view> theirs,
                                                     std::stop_token stop) {
    return run<true>(mine, theirs, std::move(stop));
}

}  // namespace CompareBuilder

}  // namespace zorvik::paneui
