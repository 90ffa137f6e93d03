#include "PaneUI/TabStrip/PaneTabBarLayout.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace zorvik::paneui {
namespace ZORVIK_UNITY_ID {

struct PlanCase {
    const char* name;
    int tabs;
    int active;
    double width;
    int first;
    int count;
    double tabWidth;
    bool overflow;
};

constexpr double infinite = std::numeric_limits<double>::infinity();

TEST(PaneTabBarLayout, PlansWindowAndWidth) {
    const PlanCase cases[] = {
        {"no tabs", 0, 0, 500, 0, 0, 160, false},
        {"no tabs, no width", 0, 3, -10, 0, 0, 160, false},
        {"infinite width", 4, 1, infinite, 0, 4, 160, false},
        {"five fit", 5, 0, 500, 0, 5, 90.8, false},
        {"ten, active 2", 10, 2, 500, 0, 5, 83.2, true},
        {"ten, active 4", 10, 4, 500, 0, 5, 83.2, true},
        {"ten, active 5", 10, 5, 500, 1, 5, 83.2, true},
        {"ten, active 7", 10, 7, 500, 3, 5, 83.2, true},
        {"two at 200", 2, 1, 200, 0, 2, 80, false},
        {"two at 199", 2, 1, 199, 1, 1, 123, true},
        {"three at 100", 3, 2, 100, 2, 1, 80, true},
        {"one at 50", 1, 0, 50, 0, 1, 80, false},
        {"active past the end", 4, 9, 300, 2, 2, 111, true},
        {"negative active", 4, -3, 300, 0, 2, 111, true},
        {"width not a number", 3, 1, std::numeric_limits<double>::quiet_NaN(), 1, 1, 80, true},
    };
    for (const PlanCase& c : cases) {
        SCOPED_TRACE(c.name);
        const PaneTabBarLayout plan = PaneTabBarLayout::plan(c.tabs, c.active, c.width);
        std::vector<int> expected;
        for (int i = 0; i < c.count; ++i) expected.push_back(c.first + i);
        EXPECT_EQ(plan.visibleIndices, expected);
        EXPECT_NEAR(plan.tabWidth, c.tabWidth, 1e-9);
        EXPECT_EQ(plan.showsOverflow, c.overflow);
    }
}

// Each shown tab is as wide as its title needs, at least the minimum and at most its fair share of
// the room; what narrow tabs leave goes to the others.
TEST(PaneTabBarLayout, FitsEachTabToItsTitle) {
    struct Case {
        const char* name;
        int tabs;
        double width;
        std::vector<double> needed;  // one per shown tab
        std::vector<int> expected;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        // room 600 - 38 - 2 * 2 = 558: the short tab keeps the minimum, the long one takes the rest
        {"short, middle and long titles", 3, 600, {50, 120, 400}, {80, 120, 358}},
        {"all fit as they are", 3, 600, {90, 100.2, 110}, {90, 101, 110}},
        {"two long titles share alike", 2, 400, {300, 500}, {180, 180}},
        {"one tab takes the strip it needs", 1, 600, {200}, {200}},
        {"one tab never beyond the strip", 1, 300, {900}, {262}},
        {"no width yet: every title whole", 2, infinite, {100, 300}, {100, 300}},
        // ten tabs in 500 overflow: five shown in 500 - 38 - 38 - 4 * 2 = 416
        {"overflowing strip", 10, 500, {200, 60, 200, 60, 60}, {88, 80, 88, 80, 80}},
        {"less room than the minimums", 1, 50, {300}, {80}},
        {"width not a number", 3, nan, {300}, {80}},
        {"needs not a number", 2, 400, {nan, 100}, {80, 100}},
        {"needs missing", 2, 400, {100}, {80, 80}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PaneTabBarLayout plan = PaneTabBarLayout::plan(c.tabs, 0, c.width);
        const std::vector<int> widths = PaneTabBarLayout::fittedWidths(plan, c.needed, c.width);
        EXPECT_EQ(widths, c.expected);
        if (std::isfinite(c.width) && !widths.empty() && widths.front() > PaneTabBarLayout::minimumTabWidth) {
            double used = PaneTabBarLayout::addButtonReserve + (plan.showsOverflow ? PaneTabBarLayout::overflowButtonReserve : 0);
            for (int w : widths) used += w;
            used += PaneTabBarLayout::gap * static_cast<double>(widths.size() - 1);
            EXPECT_LE(used, c.width);
        }
    }
}

}  // namespace ZORVIK_UNITY_ID
}  // namespace zorvik::paneui
