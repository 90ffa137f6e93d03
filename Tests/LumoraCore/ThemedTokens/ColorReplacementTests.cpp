#include "LumoraCore/ThemedTokens/TokenPrinting.h"
#include "LumoraCore/ThemedTokens/ColorReplacements.h"

#include "LumoraCore/TextMate/Theme/LumoraTheme.h"

#include <gtest/gtest.h>

using namespace zorvik::lumoracore;

namespace ZORVIK_UNITY_ID {

using Option = LumoraColorReplacementOption;

TEST(ColorReplacements, ThemeMapThenFlatOverridesThenTheMapUnderTheThemesName) {
    LumoraResolvedTheme theme;
    theme.name = "dusk";
    theme.colorReplacements = {{"#a", "theme-a"}, {"#b", "theme-b"}, {"#c", "theme-c"}};
    const ColorReplacementOverrides overrides{
        {"#b", Option::color("flat-b")},
        {"#c", Option::color("flat-c")},
        {"dusk", Option::theme({{"#c", "dusk-c"}, {"#d", "dusk-d"}})},
        {"other", Option::theme({{"#a", "other-a"}})},
    };
    EXPECT_EQ(resolveColorReplacements(theme, overrides),
              (ColorReplacementMap{{"#a", "theme-a"}, {"#b", "flat-b"}, {"#c", "dusk-c"}, {"#d", "dusk-d"}}));

    theme.name.reset();
    EXPECT_EQ(resolveColorReplacements(theme, overrides),
              (ColorReplacementMap{{"#a", "theme-a"}, {"#b", "flat-b"}, {"#c", "flat-c"}}));

    LumoraTheme raw;
    raw.name = "other";
    EXPECT_EQ(resolveColorReplacements(raw, overrides),
              (ColorReplacementMap{{"#a", "other-a"}, {"#b", "flat-b"}, {"#c", "flat-c"}}));
    EXPECT_EQ(resolveColorReplacementsForThemeNamed("dusk", overrides),
              (ColorReplacementMap{{"#b", "flat-b"}, {"#c", "dusk-c"}, {"#d", "dusk-d"}}));
    // A colour entry under the theme's name is a flat override like any other.
    EXPECT_EQ(resolveColorReplacementsForThemeNamed("dusk", {{"dusk", Option::color("x")}}),
              (ColorReplacementMap{{"dusk", "x"}}));
}

TEST(ColorReplacements, ApplyingLooksUpTheLowerCaseColour) {
    const ColorReplacementMap map{{"#ff00aa", "#123456"}, {"#ABCDEF", "#999999"}, {"#eeeeee", ""}};
    struct Case {
        std::optional<std::string> colour;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"#ff00aa", "#123456"}, {"#FF00AA", "#123456"}, {"#ABCDEF", "#ABCDEF"}, {"#abcdef", "#abcdef"},
        {"#EEEEEE", "#EEEEEE"}, {"", ""},               {std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(applyColorReplacements(c.colour, map), c.expected) << c.colour.value_or("<none>");
    EXPECT_EQ(applyColorReplacements("#FF00AA", std::nullopt), "#FF00AA");
    EXPECT_EQ(applyColorReplacements("#FF00AA", ColorReplacementMap{}), "#FF00AA");

    const ThemeColorList colours{std::nullopt, "#FF00AA", "#000000", std::nullopt};
    EXPECT_EQ(applyColorReplacementsToColorMap(colours, map),
              (ThemeColorList{std::nullopt, "#123456", "#000000", std::nullopt}));
    EXPECT_EQ(applyColorReplacementsToColorMap(colours, {}), colours);
}

}  // namespace ZORVIK_UNITY_ID
