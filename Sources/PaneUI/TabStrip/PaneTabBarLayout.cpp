#include "PaneUI/TabStrip/PaneTabBarLayout.h"

#include <algorithm>
#include <cmath>

namespace zorvik::paneui {

namespace {

double clampedWidth(double width) {
    if (std::isnan(width)) return PaneTabBarLayout::minimumTabWidth;
    return std::clamp(width, PaneTabBarLayout::minimumTabWidth, PaneTabBarLayout::maximumTabWidth);
}

std::vector<int> range(int first, int count) {
    std::vector<int> indices(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) indices[static_cast<std::size_t>(i)] = first + i;
    return indices;
}

}  // namespace

PaneTabBarLayout PaneTabBarLayout::plan(int tabCount, int activeIndex, double availableWidth) {
    if (tabCount <= 0) return {};
    const double n = tabCount;
    const double room = availableWidth - addButtonReserve;
    if (room >= minimumTabWidth * n + gap * (n - 1)) {
        return {range(0, tabCount), clampedWidth((room - gap * (n - 1)) / n), false};
    }

    const double rest = room - overflowButtonReserve;
    const double fitting = std::floor((rest + gap) / step);
    const int active = std::clamp(activeIndex, 0, tabCount - 1);
    int shown = 1;
    int first = active;
    if (fitting >= 1) {  // false for NaN as well
        shown = fitting >= n ? tabCount : static_cast<int>(fitting);
        first = active >= shown ? active - shown + 1 : 0;
    }
    const double g = shown;
    return {range(first, shown), clampedWidth((rest - gap * (g - 1)) / g), shown < tabCount};
}

std::vector<int> PaneTabBarLayout::fittedWidths(const PaneTabBarLayout& plan, const std::vector<double>& needed,
                                                double availableWidth) {
    const std::size_t count = plan.visibleIndices.size();
    std::vector<int> widths(count, static_cast<int>(minimumTabWidth));
    if (count == 0 || needed.size() != count) return widths;
    const double reserve = addButtonReserve + (plan.showsOverflow ? overflowButtonReserve : 0);
    double room = availableWidth - reserve - gap * static_cast<double>(count - 1);
    if (std::isnan(room)) return widths;
    // Every tab wants at least the minimum; the room is never below the minimums together.
    std::vector<double> wants(count);
    for (std::size_t i = 0; i < count; ++i) {
        const double want = std::isnan(needed[i]) ? minimumTabWidth : std::ceil(needed[i] - 1e-9);
        wants[i] = std::max(minimumTabWidth, want);
    }
    room = std::max(room, minimumTabWidth * static_cast<double>(count));
    // Fair shares: the tabs that need less than an equal share take their need, the others split
    // what is left equally.
    std::vector<std::size_t> order(count);
    for (std::size_t i = 0; i < count; ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return wants[a] < wants[b]; });
    std::size_t left = count;
    for (std::size_t i : order) {
        const double share = std::floor(room / static_cast<double>(left));
        const double width = std::max(minimumTabWidth, std::min(wants[i], share));
        widths[i] = static_cast<int>(width);
        room -= width;
        --left;
    }
    return widths;
}

}  // namespace zorvik::paneui
