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
    // The widths of the shown tabs, given the width each one's title needs (`needed`, one per
    // shown tab, in order): a tab takes what it needs, never less than the minimum width, and
    // never more than its fair share of the strip's room (what the tabs needing less leave is
    // shared by the others). Whole pixels; their sum with the gaps never exceeds the room.
    static std::vector<int> fittedWidths(const PaneTabBarLayout& plan, const std::vector<double>& needed,
                                         double availableWidth);

    bool operator==(const PaneTabBarLayout&) const = default;
};

}  // namespace zorvik::paneui
