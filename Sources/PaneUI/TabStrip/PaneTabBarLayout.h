#pragma once
// Which tabs of a pane's strip show and how wide each one is. All tabs show while they fit at the
// minimum width; otherwise a contiguous window that always holds the active tab shows, and the
// strip offers an overflow button listing every tab. Pure.

#include <vector>

namespace zorvik::paneui {

struct PaneTabBarLayout {
    static constexpr double minimumTabWidth = 80;
    static constexpr double maximumTabWidth = 160;
    static constexpr double gap = 2;
    static constexpr double addButtonReserve = 38;
    static constexpr double overflowButtonReserve = 38;
    static constexpr double step = minimumTabWidth + gap;

    std::vector<int> visibleIndices;  // ascending and contiguous
    double tabWidth = maximumTabWidth;
    bool showsOverflow = false;

    // `availableWidth` is the strip's width less its margins; it may be infinite.
    static PaneTabBarLayout plan(int tabCount, int activeIndex, double availableWidth);

    bool operator==(const PaneTabBarLayout&) const = default;
};

}  // namespace zorvik::paneui
