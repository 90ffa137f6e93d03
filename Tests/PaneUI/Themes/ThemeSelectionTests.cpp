#include "PaneUI/Themes/ThemeRole.h"
#include "PaneUI/Themes/ThemeSelection.h"
#include "Platform/TempFolder.h"
#include "Platform/UserDefaults.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>

namespace zorvik::paneui {
namespace ZORVIK_UNITY_ID {

TEST(ThemeRole, NamesRoundTripAndAccentRolesAreTheThirteen) {
    std::set<std::string_view> names;
    for (ThemeRole role : allThemeRoles) {
        names.insert(themeRoleName(role));
        EXPECT_EQ(themeRoleFromName(themeRoleName(role)), role);
    }
    EXPECT_EQ(names.size(), 81u);
    EXPECT_EQ(themeRoleName(ThemeRole::tabEdge), "tabEdge");
    EXPECT_EQ(themeRoleName(allThemeRoles.back()), "queueBadgeText");
    EXPECT_EQ(themeRoleFromName("TabEdge"), std::nullopt);
    EXPECT_EQ(themeRoleFromName(""), std::nullopt);

    std::size_t accentRoles = 0;
    for (ThemeRole role : allThemeRoles) accentRoles += carriesAccent(role) ? 1 : 0;
    EXPECT_EQ(accentRoles, 13u);
    EXPECT_TRUE(carriesAccent(ThemeRole::terminalCursor));
    EXPECT_FALSE(carriesAccent(ThemeRole::onAccent));
}

TEST(ThemeSeam, SetReportsOnlyRealChanges) {
    ThemeSeam seam;
    EXPECT_EQ(seam.current(), ThemeSelection::standard());
    EXPECT_FALSE(seam.set({ThemeID::system, ThemeAccentSource::theme}));
    EXPECT_TRUE(seam.set({ThemeID::system, ThemeAccentSource::system}));
    EXPECT_TRUE(seam.set({ThemeID::nord, ThemeAccentSource::system}));
    EXPECT_FALSE(seam.set({ThemeID::nord, ThemeAccentSource::system}));
    EXPECT_EQ(seam.current(), (ThemeSelection{ThemeID::nord, ThemeAccentSource::system}));
}

TEST(ThemeSeam, ProcessSeamStartsWithTheSystemLookAndContrastOff) {
    EXPECT_EQ(activeSelection(), (ThemeSelection{ThemeID::system, ThemeAccentSource::theme}));
    EXPECT_FALSE(increaseContrast());
    overrideIncreaseContrast(true);
    EXPECT_TRUE(increaseContrast());
    overrideIncreaseContrast(false);
}

TEST(ThemeSelection, SystemThemeAlwaysTakesTheSystemAccent) {
    EXPECT_EQ((ThemeSelection{ThemeID::system, ThemeAccentSource::theme}).effectiveAccentSource(),
              ThemeAccentSource::system);
    EXPECT_EQ((ThemeSelection{ThemeID::warm, ThemeAccentSource::theme}).effectiveAccentSource(),
              ThemeAccentSource::theme);
    EXPECT_EQ((ThemeSelection{ThemeID::warm, ThemeAccentSource::system}).effectiveAccentSource(),
              ThemeAccentSource::system);
}

TEST(ThemeContext, AllCasesInTheirOrder) {
    auto cases = ThemeContext::allCases();
    ASSERT_EQ(cases.size(), 40u);
    EXPECT_EQ(cases[0], (ThemeContext{ThemeID::system, false, false, ThemeAccentSource::theme}));
    EXPECT_EQ(cases[1], (ThemeContext{ThemeID::system, false, false, ThemeAccentSource::system}));
    EXPECT_EQ(cases[2], (ThemeContext{ThemeID::system, false, true, ThemeAccentSource::theme}));
    EXPECT_EQ(cases[8], (ThemeContext{ThemeID::studio, false, false, ThemeAccentSource::theme}));
    EXPECT_EQ(cases.back(), (ThemeContext{ThemeID::graphit, true, true, ThemeAccentSource::system}));
    EXPECT_EQ(cases.back().variant(), SyntaxVariant::highContrastDark);
}

TEST(ThemeRegistry, OffersAllFiveThemes) {
    EXPECT_EQ(ThemeRegistry::shownThemes(),
              (std::vector<ThemeID>{ThemeID::system, ThemeID::studio, ThemeID::nord, ThemeID::warm, ThemeID::graphit}));
    for (ThemeID id : allThemeIDs) EXPECT_EQ(ThemeRegistry::resolved(id), id);
}

TEST(StoredThemeSelection, ReadsLenientlyAndWritesTheRawValues) {
    platform::testing::TempFolder folder;
    auto defaults = platform::UserDefaults::open(folder.path() / "defaults.json");
    ASSERT_TRUE(defaults.has_value());

    EXPECT_EQ(readStoredThemeSelection(*defaults), ThemeSelection::standard());

    struct Case {
        std::optional<platform::DefaultsValue> theme;
        std::optional<platform::DefaultsValue> accent;
        ThemeSelection expected;
    };
    const Case cases[] = {
        {"nord", "system", {ThemeID::nord, ThemeAccentSource::system}},
        {"graphit", "theme", {ThemeID::graphit, ThemeAccentSource::theme}},
        {"Studio", "System", {ThemeID::system, ThemeAccentSource::theme}},  // wrong case names nothing
        {"sepia", "other", {ThemeID::system, ThemeAccentSource::theme}},
        {platform::DefaultsValue(std::int64_t{3}), platform::DefaultsValue(true), ThemeSelection::standard()},
        {"warm", std::nullopt, {ThemeID::warm, ThemeAccentSource::theme}},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(defaults->remove(themeDefaultsKey).has_value());
        ASSERT_TRUE(defaults->remove(themeAccentDefaultsKey).has_value());
        if (c.theme) {
            ASSERT_TRUE(defaults->set(themeDefaultsKey, *c.theme).has_value());
        }
        if (c.accent) {
            ASSERT_TRUE(defaults->set(themeAccentDefaultsKey, *c.accent).has_value());
        }
        EXPECT_EQ(readStoredThemeSelection(*defaults), c.expected);
    }

    ASSERT_TRUE(storeThemeSelection(*defaults, {ThemeID::studio, ThemeAccentSource::system}).has_value());
    EXPECT_EQ(defaults->string(themeDefaultsKey), "studio");
    EXPECT_EQ(defaults->string(themeAccentDefaultsKey), "system");
    auto reopened = platform::UserDefaults::open(folder.path() / "defaults.json");
    ASSERT_TRUE(reopened.has_value());
    EXPECT_EQ(readStoredThemeSelection(*reopened), (ThemeSelection{ThemeID::studio, ThemeAccentSource::system}));

    EXPECT_TRUE(applyStoredThemeSelection(*reopened));
    EXPECT_EQ(activeSelection(), (ThemeSelection{ThemeID::studio, ThemeAccentSource::system}));
    EXPECT_FALSE(applyStoredThemeSelection(*reopened));
    activeThemeSeam().set(ThemeSelection::standard());
}

}  // namespace
}  // namespace zorvik::paneui
