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

}  // namespace zorvik::paneui
