#include "PaneUI/Editor/EditorLineIndex.h"

#include <algorithm>
#include <array>

namespace zorvik::paneui {

namespace {
constexpr std::int64_t chunkUnits = 4096;
}

EditorTextUnits EditorTextUnits::of(std::u16string_view text) {
    return {static_cast<std::int64_t>(text.size()), [text](std::int64_t from, std::int64_t count, char16_t* into) {
                std::copy_n(text.data() + from, count, into);
            }};
}

EditorLineIndex::EditorLineIndex(const EditorTextUnits& text, Breaks breaks) : breaks_(breaks) {
    scan(text, 1, text.length, breaks, starts_);
}

void EditorLineIndex::scan(const EditorTextUnits& text, std::int64_t lower, std::int64_t upper, Breaks breaks,
                           std::vector<std::int64_t>& out) {
    const bool crBreaks = breaks == Breaks::lineBreaks;
    const std::int64_t end = std::min(upper, text.length);
    if (lower <= 0 || end < lower) return;
    std::array<char16_t, chunkUnits + 1> buffer;
    for (std::int64_t from = lower - 1; from < end; from += chunkUnits) {
        const std::int64_t count = std::min(chunkUnits, end - from);
        // One unit more when the text has it, so that a CR at the chunk's end sees what follows.
        const std::int64_t fetched = std::min(count + 1, text.length - from);
        text.read(from, fetched, buffer.data());
        for (std::int64_t i = 0; i < count; ++i) {
            const char16_t unit = buffer[static_cast<std::size_t>(i)];
            if (unit == u'\n') {
                out.push_back(from + i + 1);
            } else if (unit == u'\r' && crBreaks) {
                if (i + 1 < fetched && buffer[static_cast<std::size_t>(i + 1)] == u'\n') continue;
                out.push_back(from + i + 1);
            }
        }
    }
}

void EditorLineIndex::applyEdit(std::int64_t location, std::int64_t length, std::int64_t delta,
                                const EditorTextUnits& text) {
    const std::int64_t end = std::min(location + length + 1, text.length);
    const std::int64_t oldEnd = end - delta;
    const std::int64_t keep = std::max<std::int64_t>(location - 1, 0);
    const auto a = std::upper_bound(starts_.begin(), starts_.end(), keep) - starts_.begin();
    const auto b = std::upper_bound(starts_.begin(), starts_.end(), oldEnd) - starts_.begin();
    std::vector<std::int64_t> rescanned;
    scan(text, keep + 1, end, breaks_, rescanned);
    const auto tailFrom = std::max(a, b);
    starts_.erase(starts_.begin() + a, starts_.begin() + tailFrom);
    starts_.insert(starts_.begin() + a, rescanned.begin(), rescanned.end());
    if (delta != 0) {
        for (auto i = static_cast<std::size_t>(a) + rescanned.size(); i < starts_.size(); ++i) starts_[i] += delta;
    }
}

std::int64_t EditorLineIndex::lineOf(std::int64_t offset) const {
    return std::upper_bound(starts_.begin(), starts_.end(), offset) - starts_.begin();
}

}  // namespace zorvik::paneui
