#include "PaneUI/TabStrip/PaneTabBarLayout.h"

#include <gtest/gtest.h>

#include <limits>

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

}  // namespace ZORVIK_UNITY_ID
}  // namespace zorvik::paneui
