#include "Commands/Editor/LineMerge.h"

namespace zorvik::commands::LineMerge {

std::expected<void, LineMergeRefusal> canMerge(const EditorTextFormat& a, const EditorTextFormat& b) {
    if (a.encoding != b.encoding) return std::unexpected(LineMergeRefusal::differentEncoding);
    return {};
}

std::string compose(std::string_view left, std::string_view right, const std::vector<filekitcore::DiffHunk>& hunks,
                    const std::map<std::size_t, CompareSide>& choices, CompareSide base) {
    const auto L = filekitcore::LineDiff::lines(left);
    const auto R = filekitcore::LineDiff::lines(right);
    const bool baseLeft = base == CompareSide::left;
    const auto& B = baseLeft ? L : R;
    const std::string_view baseText = baseLeft ? left : right;
    std::string out;
    out.reserve(baseText.size() + 256);
    auto append = [&](const std::vector<std::string_view>& from, std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) out.append(from[i]);
    };
    std::size_t l = 0;
    std::size_t r = 0;
    for (std::size_t k = 0; k < hunks.size(); ++k) {
        const auto& h = hunks[k];
        if (h.left.lowerBound < l || h.right.lowerBound < r || h.left.upperBound > L.size() ||
            h.right.upperBound > R.size() || h.left.lowerBound > h.left.upperBound ||
            h.right.lowerBound > h.right.upperBound || h.left.lowerBound - l != h.right.lowerBound - r) {
            return std::string(baseText);
        }
        const std::size_t from = baseLeft ? l : r;
        append(B, from, from + (h.left.lowerBound - l));
        auto chosen = choices.find(k);
        const CompareSide side = chosen == choices.end() ? base : chosen->second;
        if (side == CompareSide::right) {
            append(R, h.right.lowerBound, h.right.upperBound);
        } else {
            append(L, h.left.lowerBound, h.left.upperBound);
        }
        l = h.left.upperBound;
        r = h.right.upperBound;
    }
    if (L.size() - l != R.size() - r) return std::string(baseText);
    append(B, baseLeft ? l : r, B.size());
    return out;
}

}  // namespace zorvik::commands::LineMerge
