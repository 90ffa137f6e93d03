#include "LumoraCore/TextMate/Theme/LumoraTheme.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

using namespace zorvik::lumoracore;

namespace ZORVIK_UNITY_ID {

using Colours = std::map<std::string, std::string>;

LumoraThemeRule rule(std::optional<LumoraThemeScope> scope, std::optional<std::string> foreground,
                     std::optional<std::string> background = std::nullopt,
                     std::optional<std::string> name = std::nullopt) {
    return LumoraThemeRule{std::move(name), std::move(scope),
                           LumoraThemeTokenSettings{std::nullopt, std::move(foreground), std::move(background)}};
}

LumoraThemeRule defaults(std::string foreground, std::string background) {
    return rule(std::nullopt, std::move(foreground), std::move(background));
}

LumoraTheme decoded(const std::string& text) {
    auto theme = LumoraTheme::decodePreservingKeyOrder(text);
    if (!theme) {
        ADD_FAILURE() << theme.error().describe();
        return {};
    }
    return *theme;
}

TEST(ThemeNormalisation, TheRoleThemeKeepsItsTypeAndRulesAndTakesItsColoursFromTheFirstRule) {
    LumoraTheme theme;
    theme.name = "zorvik-roles";
    theme.type = LumoraThemeType::light();
    theme.settings = std::vector{defaults("#010000", "#020000"), rule("comment", "#010001"),
                                 rule(std::vector<std::string>{"string", "constant"}, "#010002")};
    const LumoraResolvedTheme resolved = normalizeTheme(theme);
    EXPECT_EQ(resolved.type, LumoraThemeType::light());
    EXPECT_TRUE(resolved.type.isLight());
    EXPECT_EQ(resolved.foreground, "#010000");
    EXPECT_EQ(resolved.background, "#020000");
    EXPECT_EQ(resolved.settings, *theme.settings);
    EXPECT_TRUE(resolved.colorReplacements.empty());
    EXPECT_EQ(resolved.colors, std::nullopt);
    EXPECT_EQ(resolved.tokenColors, std::nullopt);
    EXPECT_EQ(theme.normalized(), resolved);
    EXPECT_EQ(&normalizeTheme(resolved), &resolved);
}

TEST(ThemeNormalisation, FillsInTypeRulesAndDefaultColours) {
    struct Case {
        const char* name;
        LumoraTheme theme;
        std::string type;
        std::string foreground;
        std::string background;
        std::vector<LumoraThemeRule> settings;
        std::optional<std::vector<LumoraThemeRule>> tokenColors;
    };
    const std::vector<LumoraThemeRule> some{defaults("#111111", "#222222"), rule("string", "#333333")};
    const std::vector<LumoraThemeRule> inserted{defaults("#bbbbbb", "#1e1e1e")};
    std::vector<Case> cases;
    {
        Case c{"nothing given: dark fallbacks and one inserted rule", {}, "dark", "#bbbbbb", "#1e1e1e", inserted, {}};
        cases.push_back(c);
    }
    {
        LumoraTheme t;
        t.type = LumoraThemeType::light();
        cases.push_back({"light fallbacks", t, "light", "#333333", "#fffffe", {defaults("#333333", "#fffffe")}, {}});
        t.type = LumoraThemeType("Light");
        cases.push_back({"a capital L is not light", t, "Light", "#bbbbbb", "#1e1e1e", inserted, {}});
        t.type = LumoraThemeType("");
        cases.push_back({"an empty type is dark", t, "dark", "#bbbbbb", "#1e1e1e", inserted, {}});
    }
    {
        LumoraTheme t;
        t.tokenColors = some;
        cases.push_back({"tokenColors alone become the rules", t, "dark", "#111111", "#222222", some, std::nullopt});
        t.settings = std::vector<LumoraThemeRule>{};
        cases.push_back({"settings win, even empty", t, "dark", "#bbbbbb", "#1e1e1e", inserted, some});
    }
    {
        LumoraTheme t;
        t.foreground = "#aaaaaa";
        t.settings = std::vector{rule(std::nullopt, "#123456")};
        cases.push_back({"the first unnamed scopeless rule overrides a given foreground", t, "dark", "#123456",
                         "#1e1e1e", *t.settings, {}});
        t.foreground = "";
        t.background = "#000001";
        t.settings = std::vector{rule("string", "#123456")};
        cases.push_back({"an empty foreground counts as missing", t, "dark", "#bbbbbb", "#000001",
                         {defaults("#bbbbbb", "#000001"), rule("string", "#123456")}, {}});
    }
    {
        LumoraTheme t;
        t.settings = std::vector{rule(LumoraThemeScope(""), "#101010", "#202020")};
        cases.push_back({"an empty scope string carries the defaults", t, "dark", "#101010", "#202020", *t.settings, {}});
        t.settings = std::vector{rule(LumoraThemeScope(std::vector<std::string>{}), "#101010", "#202020")};
        cases.push_back({"an empty scope list does not", t, "dark", "#bbbbbb", "#1e1e1e",
                         {defaults("#bbbbbb", "#1e1e1e"), (*t.settings)[0]}, {}});
        t.settings = std::vector{rule(std::nullopt, "#101010", std::nullopt, "named")};
        cases.push_back({"a named first rule is no default rule for the colours", t, "dark", "#bbbbbb", "#1e1e1e",
                         *t.settings, {}});
    }
    {
        LumoraTheme t;
        t.colors = Colours{{"editor.foreground", "#00ff00"}, {"editor.background", "#0000ff"}};
        cases.push_back({"editor colours", t, "dark", "#00ff00", "#0000ff", {defaults("#00ff00", "#0000ff")}, {}});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const LumoraResolvedTheme resolved = normalizeTheme(c.theme);
        EXPECT_EQ(resolved.type.rawValue, c.type);
        EXPECT_EQ(resolved.foreground, c.foreground);
        EXPECT_EQ(resolved.background, c.background);
        EXPECT_EQ(resolved.settings, c.settings);
        EXPECT_EQ(resolved.tokenColors, c.tokenColors);
    }
}

TEST(ThemeNormalisation, ColourNamesGetNumberedHexStandIns) {
    LumoraTheme theme;
    theme.foreground = "white";  // no background anywhere: the inserted default rule carries it
    theme.settings = std::vector{rule("comment", "red", "blue"), rule("string", "red"), rule("keyword", "#abcdef")};
    theme.colorReplacements = Colours{{"#00000002", "taken"}, {"#00000004", ""}};
    theme.colors = Colours{{"terminal.ansiRed", "red"},
                           {"editor.selectionBackground", "grey"},
                           {"editor.background", "black"},
                           {"terminal.ansiBlue", "#0000ff"}};
    const LumoraResolvedTheme resolved = normalizeTheme(theme);
    EXPECT_EQ(resolved.foreground, "white");
    EXPECT_EQ(resolved.background, "black");  // from editor.background, before its replacement
    ASSERT_EQ(resolved.settings.size(), 4u);
    // #00000002 is held by the theme; #00000004 holds an empty value and may be used.
    EXPECT_EQ(resolved.settings[0], defaults("#00000001", "#00000003"));
    EXPECT_EQ(resolved.settings[1], rule("comment", "#00000004", "#00000005"));
    EXPECT_EQ(resolved.settings[2], rule("string", "#00000004"));
    EXPECT_EQ(resolved.settings[3], rule("keyword", "#abcdef"));
    EXPECT_EQ(resolved.colorReplacements, (Colours{{"#00000001", "white"},
                                                   {"#00000002", "taken"},
                                                   {"#00000003", "black"},
                                                   {"#00000004", "red"},
                                                   {"#00000005", "blue"}}));
    // Only the editor's foreground and background and the terminal colours are replaced.
    EXPECT_EQ(resolved.colors, (Colours{{"terminal.ansiRed", "#00000004"},
                                        {"editor.selectionBackground", "grey"},
                                        {"editor.background", "#00000003"},
                                        {"terminal.ansiBlue", "#0000ff"}}));
}

TEST(ThemeNormalisation, ColourKeysAreReplacedInTheirTextOrder) {
    const LumoraTheme theme = decoded(
        R"({"type":"light","colors":{"terminal.ansiRed":"red","editor.foreground":"green","terminal.ansiBlack":"","b":1}})");
    ASSERT_TRUE(theme.colorsKeyOrder.keys.has_value());
    const LumoraResolvedTheme resolved = normalizeTheme(theme);
    EXPECT_EQ(resolved.foreground, "green");
    // Sorted, terminal.ansiBlack would come before terminal.ansiRed; "green", met first in the
    // inserted default rule, keeps its stand-in.
    EXPECT_EQ(resolved.colors, (Colours{{"terminal.ansiRed", "#00000002"},
                                        {"editor.foreground", "#00000001"},
                                        {"terminal.ansiBlack", "#00000003"}}));
    EXPECT_EQ(resolved.colorReplacements, (Colours{{"#00000001", "green"}, {"#00000002", "red"}, {"#00000003", ""}}));
}

TEST(ThemeJSON, ColoursSplitByKindAndScopesMustBeTexts) {
    const LumoraTheme theme = decoded(R"({"name":"t","type":"dark","fg":"#111","colors":{"a":"#fff","n":2,"o":{"x":[true,null]}},
        "settings":[{"scope":"a, b","settings":{"foreground":"#123"}},{"scope":["c"]},{"name":"x"}],"other":5})");
    EXPECT_EQ(theme.colors, (Colours{{"a", "#fff"}}));
    ASSERT_TRUE(theme.nonStringColors.has_value());
    EXPECT_EQ(theme.nonStringColors->at("n"), LumoraJSONValue{2.0});
    EXPECT_EQ(theme.foreground, "#111");
    ASSERT_TRUE(theme.settings.has_value());
    EXPECT_EQ((*theme.settings)[1].scope, LumoraThemeScope(std::vector<std::string>{"c"}));
    EXPECT_EQ(theme.encode(),
              R"({"name":"t","type":"dark","settings":[{"scope":"a, b","settings":{"foreground":"#123"}},{"scope":["c"]},{"name":"x"}],)"
              R"("fg":"#111","colors":{"n":2.0,"o":{"x":[true,null]},"a":"#fff"}})");
    EXPECT_EQ(LumoraTheme::decode(theme.encode()), theme);

    const auto scopeNumber = LumoraTheme::decode(R"({"settings":[{"scope":5}]})");
    ASSERT_FALSE(scopeNumber.has_value());
    EXPECT_EQ(scopeNumber.error().kind, ThemeDecodingError::Kind::typeMismatch);
    EXPECT_EQ(scopeNumber.error().message, "A theme scope must be a string or an array of strings.");
    EXPECT_EQ(scopeNumber.error().codingPath, "settings.0.scope");
    EXPECT_FALSE(LumoraTheme::decode(R"({"settings":[{"scope":["a",1]}]})").has_value());
    EXPECT_EQ(LumoraTheme::decode("{").error().kind, ThemeDecodingError::Kind::dataCorrupted);
    EXPECT_EQ(LumoraTheme::decode(R"({"fg":3})").error().codingPath, "fg");

    // The resolved form requires its guaranteed members and writes them always.
    const LumoraResolvedTheme resolved = normalizeTheme(theme);
    EXPECT_EQ(LumoraResolvedTheme::decode(resolved.encode()), resolved);
    EXPECT_EQ(LumoraResolvedTheme::decode(R"({"type":"dark","settings":[],"fg":"#1"})").error().kind,
              ThemeDecodingError::Kind::keyNotFound);
}

TEST(ThemeJSON, NumbersCompareAsDoubles) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_NE(LumoraJSONValue{nan}, LumoraJSONValue{nan});
    EXPECT_EQ(LumoraJSONValue{1.0}, LumoraJSONValue{1.0});
    EXPECT_NE(LumoraJSONValue{nullptr}, LumoraJSONValue{false});
}

}  // namespace ZORVIK_UNITY_ID
