#include "PaneUI/Editor/EditorLineIndex.h"

#include <algorithm>
#include <array>
#include <bit>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zorvik::paneui {

namespace {
constexpr std::int64_t chunkUnits = 4096;

// The line starts after the breaks among the `count` units at `units`, which stand at offset
// `base` of the text; `readable` units (at least `count`) may be read, so that a CR at the end
// sees what follows it.
void scanUnits(const char16_t* units, std::int64_t base, std::int64_t count, std::int64_t readable, bool crBreaks,
               std::vector<std::int64_t>& out) {
    const auto breakAt = [&](std::int64_t i) {
        const char16_t unit = units[i];
        if (unit == u'\n') {
            out.push_back(base + i + 1);
        } else if (unit == u'\r' && crBreaks && !(i + 1 < readable && units[i + 1] == u'\n')) {
            out.push_back(base + i + 1);
        }
    };
    std::int64_t i = 0;
#if defined(__SSE2__)
    // Sixteen units at a time; a line of text rarely holds more than a few breaks.
    const __m128i lf = _mm_set1_epi16(u'\n');
    const __m128i cr = _mm_set1_epi16(crBreaks ? u'\r' : u'\n');
    for (; i + 16 <= count; i += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + i + 8));
        const __m128i hitsA = _mm_or_si128(_mm_cmpeq_epi16(a, lf), _mm_cmpeq_epi16(a, cr));
        const __m128i hitsB = _mm_or_si128(_mm_cmpeq_epi16(b, lf), _mm_cmpeq_epi16(b, cr));
        // One bit per unit.
        auto mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(hitsA, hitsB)));
        while (mask != 0) {
            breakAt(i + std::countr_zero(mask));
            mask &= mask - 1;
        }
    }
#endif
    for (; i < count; ++i) {
        if (units[i] <= u'\r') breakAt(i);
    }
}

}  // namespace

EditorTextUnits EditorTextUnits::of(std::u16string_view text) {
    return {static_cast<std::int64_t>(text.size()),
            [text](std::int64_t from, std::int64_t count, char16_t* into) { std::copy_n(text.data() + from, count, into); },
            text.data()};
}

EditorLineIndex::EditorLineIndex(const EditorTextUnits& text, Breaks breaks) : breaks_(breaks) {
    scan(text, 1, text.length, breaks, starts_);
}

void EditorLineIndex::scan(const EditorTextUnits& text, std::int64_t lower, std::int64_t upper, Breaks breaks,
                           std::vector<std::int64_t>& out) {
    const bool crBreaks = breaks == Breaks::lineBreaks;
    const std::int64_t end = std::min(upper, text.length);
    if (lower <= 0 || end < lower) return;
    const std::int64_t first = lower - 1;
    if (text.contiguous != nullptr) {
        const std::int64_t count = end - first;
        scanUnits(text.contiguous + first, first, count, std::min(count + 1, text.length - first), crBreaks, out);
        return;
    }
    std::array<char16_t, chunkUnits + 1> buffer;
    for (std::int64_t from = first; from < end; from += chunkUnits) {
        const std::int64_t count = std::min(chunkUnits, end - from);
        // One unit more when the text has it, so that a CR at the chunk's end sees what follows.
        const std::int64_t fetched = std::min(count + 1, text.length - from);
        text.read(from, fetched, buffer.data());
        scanUnits(buffer.data(), from, count, fetched, crBreaks, out);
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
