#include "LumoraCore/ThemedTokens/TokenPrinting.h"
#include "LumoraCore/ThemedTokens/VariantStyles.h"

#include <gtest/gtest.h>

using namespace zorvik::lumoracore;

namespace ZORVIK_UNITY_ID {

TEST(TokenStyleObject, DeclarationsFromColoursAndFontFlags) {
    struct Case {
        TokenStyles styles;
        StyleDeclarations expected;
    };
    const Case cases[] = {
        {TokenStyles{.color = "", .fontStyle = FontStyle::none}, {}},
        {TokenStyles{.fontStyle = FontStyle::notSet}, {}},
        {TokenStyles{.color = "#1", .bgColor = "#2", .fontStyle = FontStyle{FontStyle::italic, FontStyle::bold}},
         {{"color", "#1"}, {"background-color", "#2"}, {"font-style", "italic"}, {"font-weight", "bold"}}},
        {TokenStyles{.fontStyle = FontStyle{FontStyle::underline, FontStyle::strikethrough}},
         {{"text-decoration", "underline line-through"}}},
        {TokenStyles{.bgColor = "#2", .fontStyle = FontStyle::strikethrough},
         {{"background-color", "#2"}, {"text-decoration", "line-through"}}},
    };
    for (const Case& c : cases) EXPECT_EQ(getTokenStyleObject(c.styles), c.expected) << c.styles.encode();
}

ThemedTokenWithVariants lightAndDark() {
    return ThemedTokenWithVariants(
        "x", 2, StandardTokenType::comment, std::nullopt,
        {{"light", TokenStyles{.color = "A", .fontStyle = FontStyle::italic}}, {"dark", TokenStyles{.color = "B", .bgColor = "C"}}});
}

TEST(FlatTokenVariants, DefaultVariantColoursArePlainEverythingElseCustomProperties) {
    const auto light = flatTokenVariants(lightAndDark(), {"light", "dark"}, "--p-", LumoraDefaultColor::light(),
                                         LumoraColorsRendering::cssVars);
    ASSERT_TRUE(light);
    EXPECT_EQ(light->content, "x");
    EXPECT_EQ(light->offset, 2);
    EXPECT_FALSE(light->type);
    EXPECT_FALSE(light->color);
    EXPECT_EQ(light->htmlStyle, (TokenStyleMap{{"color", "A"},
                                               {"--p-light-font-style", "italic"},
                                               {"background-color", "inherit"},
                                               {"--p-dark", "B"},
                                               {"--p-dark-font-style", "inherit"},
                                               {"--p-dark-bg", "C"}}));

    const auto lightDark = flatTokenVariants(lightAndDark(), {"light", "dark"}, "--p-", LumoraDefaultColor::lightDark(),
                                             LumoraColorsRendering::cssVars);
    ASSERT_TRUE(lightDark);
    EXPECT_EQ(lightDark->htmlStyle, (TokenStyleMap{{"color", "light-dark(A, B)"},
                                                   {"--p-light", "A"},
                                                   {"--p-light-font-style", "italic"},
                                                   {"background-color", "light-dark(inherit, C)"},
                                                   {"--p-light-bg", "inherit"},
                                                   {"--p-dark", "B"},
                                                   {"--p-dark-font-style", "inherit"},
                                                   {"--p-dark-bg", "C"}}));

    // The first name is the default variant whatever name the default colour carries.
    const auto dark = flatTokenVariants(lightAndDark(), {"dark", "light"}, "--p-", LumoraDefaultColor::light(),
                                        LumoraColorsRendering::none);
    ASSERT_TRUE(dark);
    EXPECT_EQ(dark->htmlStyle, (TokenStyleMap{{"color", "B"}, {"background-color", "C"}}));

    const auto disabled = flatTokenVariants(lightAndDark(), {"light", "dark"}, "--p-", LumoraDefaultColor::disabled(),
                                            LumoraColorsRendering::none);
    ASSERT_TRUE(disabled);
    EXPECT_EQ(disabled->htmlStyle, TokenStyleMap{});

    // A name without styles inherits every key the others have.
    const auto missing = flatTokenVariants(lightAndDark(), {"light", "dim"}, "--p-", LumoraDefaultColor::light(),
                                           LumoraColorsRendering::cssVars);
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->htmlStyle,
              (TokenStyleMap{{"color", "A"}, {"--p-light-font-style", "italic"}, {"--p-dim", "inherit"}, {"--p-dim-font-style", "inherit"}}));
}

TEST(FlatTokenVariants, LightDarkNeedsBothNamesOnlyWhenThereAreColours) {
    const ThemedTokenWithVariants one("x", 0, std::nullopt, std::nullopt, {{"only", TokenStyles{.color = "A"}}});
    const auto single =
        flatTokenVariants(one, {"only"}, "--p-", LumoraDefaultColor::lightDark(), LumoraColorsRendering::cssVars);
    ASSERT_TRUE(single);
    EXPECT_EQ(single->htmlStyle, (TokenStyleMap{{"color", "A"}}));

    const ThemedTokenWithVariants coloured("x", 0, std::nullopt, std::nullopt,
                                           {{"light", TokenStyles{.color = "A"}}, {"Dark", TokenStyles{}}});
    const auto refused =
        flatTokenVariants(coloured, {"light", "Dark"}, "--p-", LumoraDefaultColor::lightDark(), LumoraColorsRendering::cssVars);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().describe(),
              "When using `defaultColor: \"light-dark()\"`, you must provide both `light` and `dark` themes");
    EXPECT_EQ(refused.error().describe().size(), 90u);

    const ThemedTokenWithVariants plain("x", 0, std::nullopt, std::nullopt,
                                        {{"light", TokenStyles{.fontStyle = FontStyle::bold}}, {"Dark", TokenStyles{}}});
    const auto accepted =
        flatTokenVariants(plain, {"light", "Dark"}, "--p-", LumoraDefaultColor::lightDark(), LumoraColorsRendering::cssVars);
    ASSERT_TRUE(accepted);
    EXPECT_EQ(accepted->htmlStyle, (TokenStyleMap{{"--p-light-font-weight", "bold"}, {"--p-Dark-font-weight", "inherit"}}));
}

TEST(ColorsRendering, RawValues) {
    EXPECT_EQ(colorsRenderingFromRaw("css-vars"), LumoraColorsRendering::cssVars);
    EXPECT_EQ(colorsRenderingFromRaw("none"), LumoraColorsRendering::none);
    EXPECT_EQ(colorsRenderingFromRaw("CSS-vars"), std::nullopt);
    EXPECT_STREQ(rawValue(LumoraColorsRendering::cssVars), "css-vars");
}

}  // namespace ZORVIK_UNITY_ID
