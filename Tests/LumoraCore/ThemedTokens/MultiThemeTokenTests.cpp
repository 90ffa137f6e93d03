#include "LumoraCore/ThemedTokens/TokenPrinting.h"
#include "LumoraCore/ThemedTokens/MultiThemeTokens.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

using namespace zorvik::lumoracore;

namespace ZORVIK_UNITY_ID {

using Error = MultiThemeTokenizationError;
using Themes = std::vector<ThemedTokenLines>;

ThemedToken tok(std::string content, std::int64_t offset, std::optional<std::string> color = std::nullopt) {
    return ThemedToken{.content = std::move(content), .offset = offset, .color = std::move(color)};
}

TEST(MultiThemeAlignment, CutsEveryThemeAtTheUnionOfBoundaries) {
    const Themes themes{{{tok("a", 10, "#1"), tok("bc", 11, "#2")}}, {{tok("ab", 10, "#3"), tok("c", 12, "#4")}}};
    const auto aligned = alignThemesTokenization(themes);
    ASSERT_TRUE(aligned) << aligned.error().describe();
    EXPECT_EQ((*aligned)[0], (ThemedTokenLines{{tok("a", 10, "#1"), tok("b", 11, "#2"), tok("c", 12, "#2")}}));
    EXPECT_EQ((*aligned)[1], (ThemedTokenLines{{tok("a", 10, "#3"), tok("b", 11, "#3"), tok("c", 12, "#4")}}));

    // A single theme comes back as it was.
    EXPECT_EQ(alignThemesTokenization({themes[0]}), Themes{themes[0]});
}

TEST(MultiThemeAlignment, CharactersAboveTheBasicPlaneCountTwoUnits) {
    const Themes themes{{{tok("\U0001F600b", 5, "#1")}}, {{tok("\U0001F600", 5, "#2"), tok("b", 7, "#3")}}};
    const auto aligned = alignThemesTokenization(themes);
    ASSERT_TRUE(aligned) << aligned.error().describe();
    EXPECT_EQ((*aligned)[0], (ThemedTokenLines{{tok("\U0001F600", 5, "#1"), tok("b", 7, "#1")}}));
    EXPECT_EQ((*aligned)[1], themes[1]);
}

TEST(MultiThemeAlignment, EmptyTokenShapes) {
    // No tokens in theme 0 and one empty token in theme 1: empty in both.
    const auto mixed = alignThemesTokenization({{{}}, {{tok("", 0)}}});
    ASSERT_TRUE(mixed) << mixed.error().describe();
    EXPECT_EQ(*mixed, (Themes{{{}}, {{}}}));
    // One empty token everywhere stays.
    const auto kept = alignThemesTokenization({{{tok("", 4, "#1")}}, {{tok("", 4, "#2")}}});
    ASSERT_TRUE(kept);
    EXPECT_EQ(*kept, (Themes{{{tok("", 4, "#1")}}, {{tok("", 4, "#2")}}}));
}

TEST(MultiThemeValidation, EachFailureWithItsPayloadAndDescription) {
    constexpr std::int64_t max = std::numeric_limits<std::int64_t>::max();
    struct Case {
        const char* what;
        Themes themes;
        Error error;
        std::string description;
    };
    const Case cases[] = {
        {"no themes", {}, Error::noThemes(), "At least one theme is required to align theme tokenization."},
        {"fewer lines",
         {{{tok("a", 0)}, {tok("b", 2)}}, {{tok("a", 0)}, {tok("b", 2)}}, {{tok("a", 0)}}},
         Error::lineCountMismatch(2, 2, 1),
         "Theme 2 contains 1 lines; expected 2."},
        {"same length, other text",
         {{{tok("ab", 0)}}, {{tok("ax", 0)}}},
         Error::lineContentMismatch(1, 0),
         "Theme 1, line 0 does not contain the same source text as theme 0."},
        {"other length", {{{tok("ab", 0)}}, {{tok("a", 0)}}}, Error::lineContentMismatch(1, 0), ""},
        {"other start",
         {{{tok("ab", 4)}}, {{tok("ab", 5)}}},
         Error::lineStartOffsetMismatch(1, 0, 4, 5),
         "Theme 1, line 0 starts at UTF-16 offset 5; expected 4."},
        {"gap",
         {{{tok("ab", 0), tok("c", 3)}}},
         Error::discontinuousTokenOffset(0, 0, 1, 2, 3),
         "Theme 0, line 0, token 1 starts at UTF-16 offset 3; expected 2."},
        {"two empty tokens",
         {{{tok("", 0)}}, {{tok("", 0), tok("", 0)}}},
         Error::incompatibleEmptyTokens(1, 0),
         "Theme 1, line 0 has an empty-token shape incompatible with theme 0."},
        {"empty token in a non-empty line", {{{tok("a", 0), tok("", 1)}}}, Error::incompatibleEmptyTokens(0, 0), ""},
        {"end past the 64-bit range",
         {{{tok("ab", max - 1), tok("c", max)}}},
         Error::discontinuousTokenOffset(0, 0, 0, max - 1, max - 1),
         ""},
        {"last token ending just past the range", {{{tok("a", max)}}}, Error::discontinuousTokenOffset(0, 0, 0, max, max), ""},
    };
    for (const Case& c : cases) {
        const auto result = alignThemesTokenization(c.themes);
        ASSERT_FALSE(result) << c.what;
        EXPECT_EQ(result.error(), c.error) << c.what << ": " << result.error().describe();
        if (!c.description.empty()) {
            EXPECT_EQ(result.error().describe(), c.description) << c.what;
        }
    }
    // Offsets up to the very end of the range are fine.
    EXPECT_TRUE(alignThemesTokenization({{{tok("ab", max - 2)}}}));
    EXPECT_EQ(Error::tokenStreamEndedEarly(3, 4).describe(), "Theme 3, line 4 ended before the other aligned theme streams.");
}

TEST(MultiThemeMerging, OneStylePerVariantInEntryOrder) {
    ThemedToken explained = tok("ab", 0, "#1");
    explained.type = StandardTokenType::string;
    explained.explanation = std::vector{ThemedTokenExplanation{"ab", {}}};
    ThemedToken darkFirst = tok("a", 0, "#3");
    darkFirst.fontStyle = FontStyle::bold;
    darkFirst.type = StandardTokenType::comment;
    const std::vector<NamedThemeTokenization> entries{{"light", {{explained}, {}}},
                                                      {"dark", {{darkFirst, tok("b", 1, "#4")}, {}}}};
    const auto merged = mergeThemesTokenization(entries, false);
    ASSERT_TRUE(merged) << merged.error().describe();
    ASSERT_EQ(merged->size(), 2u);
    EXPECT_TRUE((*merged)[1].empty());
    const auto& line = (*merged)[0];
    ASSERT_EQ(line.size(), 2u);
    EXPECT_EQ(line[0].content, "a");
    EXPECT_EQ(line[1].offset, 1);
    EXPECT_FALSE(line[0].type);
    EXPECT_FALSE(line[0].explanation);
    EXPECT_EQ(line[0].variantNames(), (std::vector<std::string>{"light", "dark"}));
    EXPECT_EQ(line[0].variants().at("light"), (TokenStyles{.color = "#1", .type = StandardTokenType::string}));
    EXPECT_EQ(line[0].variants().at("dark"),
              (TokenStyles{.color = "#3", .fontStyle = FontStyle::bold, .type = StandardTokenType::comment}));
    EXPECT_EQ(line[1].variants().at("dark").color, "#4");

    const auto withExplanation = mergeThemesTokenization(entries, true);
    ASSERT_TRUE(withExplanation);
    EXPECT_EQ((*withExplanation)[0][1].explanation, explained.explanation);

    // Written and read back: the names come in UTF-16 order, the token is still equal.
    const std::string text = line[0].encode();
    EXPECT_EQ(text, R"({"content":"a","offset":0,"variants":{"light":{"color":"#1","type":2},)"
                    R"("dark":{"color":"#3","fontStyle":2,"type":1}}})");
    const auto read = ThemedTokenWithVariants::decode(text);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->variantNames(), (std::vector<std::string>{"dark", "light"}));
    EXPECT_EQ(*read, line[0]);
}

TEST(MultiThemeMerging, NamesAreCheckedBeforeAlignment) {
    // The lines would not align either; the name is reported first.
    const std::vector<NamedThemeTokenization> entries{{"a\"b", {{tok("x", 0)}}}, {"c", {}}, {"a\"b", {{tok("y", 9)}}}};
    const auto merged = mergeThemesTokenization(entries, false);
    ASSERT_FALSE(merged);
    EXPECT_EQ(merged.error(), Error::duplicateVariantName("a\"b"));
    EXPECT_EQ(merged.error().describe(), "Theme variant name \"a\\\"b\" occurs more than once.");
    EXPECT_EQ(mergeThemesTokenization({}, false).error(), Error::noThemes());
    // A failed alignment names the entry's position.
    const auto misaligned = mergeThemesTokenization({{"l", {{tok("x", 0)}}}, {"d", {{tok("x", 1)}}}}, false);
    ASSERT_FALSE(misaligned);
    EXPECT_EQ(misaligned.error(), Error::lineStartOffsetMismatch(1, 0, 0, 1));
}

TEST(TokenWithVariants, VariantNamesFollowEveryChange) {
    ThemedTokenWithVariants token("x", 0, std::nullopt, std::nullopt, {{"light", {}}, {"dark", {}}},
                                  std::vector<std::string>{"light", "gone", "dark", "light"});
    EXPECT_EQ(token.variantNames(), (std::vector<std::string>{"light", "dark"}));
    token.setVariants({{"dark", {}}, {"light", {}}, {"a", {}}});
    EXPECT_EQ(token.variantNames(), (std::vector<std::string>{"light", "dark", "a"}));
    token.modifyVariants([](TokenVariants& v) {
        v.erase("light");
        v.emplace("B", TokenStyles{});
    });
    EXPECT_EQ(token.variantNames(), (std::vector<std::string>{"dark", "a", "B"}));
    EXPECT_EQ(token.orderedVariants().front().first, "dark");

    const ThemedTokenWithVariants fromBase(TokenBase{"y", 3, StandardTokenType::regex, std::nullopt},
                                           {{"b", {}}, {"B", {}}, {"\U0001F600", {}}, {"\uFFFD", {}}});
    EXPECT_EQ(fromBase.variantNames(), (std::vector<std::string>{"B", "b", "\U0001F600", "\uFFFD"}));
    EXPECT_EQ(fromBase.base(), (TokenBase{"y", 3, StandardTokenType::regex, std::nullopt}));

    const NamedThemeTokenization named{"n", {{tok("a", 0, "#1")}, {}}};
    EXPECT_EQ(named.encode(), R"({"name":"n","tokens":[[{"content":"a","offset":0,"color":"#1"}],[]]})");
    EXPECT_EQ(NamedThemeTokenization::decode(named.encode()), named);
}

}  // namespace ZORVIK_UNITY_ID
