#include "LumoraCore/ThemedTokens/TokenPrinting.h"
#include "LumoraCore/ThemedTokens/ThemedToken.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace zorvik::lumoracore;

namespace ZORVIK_UNITY_ID {

template <class T>
T decoded(const std::string& json) {
    auto value = T::decode(json);
    if (!value) {
        ADD_FAILURE() << json << ": " << value.error().describe();
        return T{};
    }
    return *value;
}

template <class T>
std::string failure(const std::string& json) {
    auto value = T::decode(json);
    if (value) {
        ADD_FAILURE() << json << " read without an error";
        return {};
    }
    return value.error().describe();
}

TEST(ThemedTokenJSON, WritesOnlyThePresentFieldsInTheirOrderAndReadsNullAsAbsent) {
    EXPECT_EQ((ThemedToken{.content = "let", .offset = 4}).encode(), R"({"content":"let","offset":4})");

    ThemedToken full{.content = "x",
                     .offset = 1,
                     .type = StandardTokenType::string,
                     .explanation = std::vector{ThemedTokenExplanation{
                         "x", {{"string.quoted", std::vector{LumoraThemeRule{"Strings", LumoraThemeScope("string"),
                                                                              LumoraThemeTokenSettings{"italic", "#A", {}}}}},
                               {"source", std::nullopt}}}},
                     .color = "#fff",
                     .bgColor = "#000",
                     .fontStyle = FontStyle::notSet,
                     .htmlStyle = TokenStyleMap{{"color", "red"}},
                     .htmlAttrs = TokenStyleMap{{"data-x", "1"}}};
    const std::string text = full.encode();
    EXPECT_EQ(text,
              R"({"content":"x","offset":1,"type":2,"explanation":[{"content":"x","scopes":[{"scopeName":"string.quoted",)"
              R"("themeMatches":[{"name":"Strings","scope":"string","settings":{"fontStyle":"italic","foreground":"#A"}}]},)"
              R"({"scopeName":"source"}]}],"color":"#fff","bgColor":"#000","fontStyle":-1,"htmlStyle":{"color":"red"},)"
              R"("htmlAttrs":{"data-x":"1"}})");
    EXPECT_EQ(decoded<ThemedToken>(text), full);

    const auto withNulls =
        decoded<ThemedToken>(R"({"content":"a","offset":0,"fontStyle":null,"color":null,"type":null,"extra":[1]})");
    EXPECT_EQ(withNulls, (ThemedToken{.content = "a", .offset = 0}));
}

TEST(ThemedTokenJSON, RefusesWrongValuesWithoutAPartialRecord) {
    struct Case {
        const char* json;
        const char* message;
    };
    const Case cases[] = {
        {R"({"content":"a","offset":0,"type":4})", "Cannot initialize StandardTokenType from invalid value 4. (at type)"},
        {R"({"content":"a"})", "No value associated with key \"offset\"."},
        {R"({"content":"a","offset":"0"})", "Expected a number but found a string instead. (at offset)"},
        {R"({"content":"a","offset":0,"fontStyle":4294967296})",
         "Number 4294967296 does not fit in a signed 32-bit integer. (at fontStyle)"},
        {R"({"content":"a","offset":0,"htmlStyle":{"color":1}})",
         "Expected a string but found a number instead. (at htmlStyle.color)"},
        {R"({"content":"a","offset":0,"explanation":[{"content":"a","scopes":[{"scopeName":"s","themeMatches":[{"scope":3}]}]}]})",
         "A theme scope must be a string or an array of strings. (at explanation.0.scopes.0.themeMatches.0.scope)"},
        {R"({"content":"a",)", "The given data was not valid JSON."},
    };
    for (const Case& c : cases) EXPECT_EQ(failure<ThemedToken>(c.json), c.message) << c.json;
}

TEST(ThemedTokenParts, CombiningKeepsTheBaseTypeAndStylesReportIt) {
    const TokenBase base{"//", 3, StandardTokenType::comment, std::nullopt};
    const TokenStyles styles{"#111", "#222", FontStyle::bold, std::nullopt, std::nullopt, StandardTokenType::string};
    const ThemedToken token = ThemedToken::combining(base, styles);
    EXPECT_EQ(token.type, StandardTokenType::comment);
    EXPECT_EQ(token.color, "#111");
    EXPECT_EQ(token.fontStyle, FontStyle::bold);
    EXPECT_EQ(token.styles().type, StandardTokenType::comment);
    EXPECT_EQ(token.base(), base);
    EXPECT_EQ(decoded<TokenStyles>(styles.encode()), styles);
    EXPECT_EQ(styles.encode(), R"({"color":"#111","bgColor":"#222","fontStyle":2,"type":2})");
}

TEST(TokenizeWithThemeOptionsJSON, ExplanationModesDefaultsAndReplacementOptions) {
    EXPECT_EQ(TokenizeWithThemeOptions{}.resolvedTimeLimit(), 500);
    EXPECT_EQ(TokenizeWithThemeOptions{}.resolvedMaxLineLength(), 0);
    EXPECT_EQ(TokenizeWithThemeOptions{}.resolvedExplanationMode(), TokenExplanationMode::none);
    EXPECT_EQ(TokenizeWithThemeOptions{.tokenizeTimeLimit = 0}.resolvedTimeLimit(), 0);
    EXPECT_EQ(TokenizeWithThemeOptions{.tokenizeMaxLineLength = -3}.resolvedMaxLineLength(), -3);

    struct Mode {
        const char* json;
        TokenExplanationMode mode;
    };
    for (const Mode& m : {Mode{"false", TokenExplanationMode::none}, Mode{"true", TokenExplanationMode::full},
                          Mode{R"("scopeName")", TokenExplanationMode::scopeName},
                          Mode{R"("tokenType")", TokenExplanationMode::tokenType}}) {
        const std::string json = std::string(R"({"includeExplanation":)") + m.json + "}";
        const auto options = decoded<TokenizeWithThemeOptions>(json);
        EXPECT_EQ(options.includeExplanation, m.mode) << json;
        EXPECT_EQ(options.encode(), json);
    }
    EXPECT_EQ(failure<TokenizeWithThemeOptions>(R"({"includeExplanation":"full"})"),
              "Unsupported explanation mode \"full\". (at includeExplanation)");
    EXPECT_EQ(failure<TokenizeWithThemeOptions>(R"({"includeExplanation":"a\"b"})"),
              "Unsupported explanation mode \"a\\\"b\". (at includeExplanation)");
    EXPECT_EQ(failure<TokenizeWithThemeOptions>(R"({"includeExplanation":1})"),
              "Expected a string but found a number instead. (at includeExplanation)");

    const TokenizeWithThemeOptions options{
        .includeExplanation = TokenExplanationMode::scopeName,
        .colorReplacements = ColorReplacementOverrides{{"#ff0000", LumoraColorReplacementOption::color("#00ff00")},
                                                       {"dusk", LumoraColorReplacementOption::theme({{"#1", "#2"}})}},
        .tokenizeMaxLineLength = 80,
        .tokenizeTimeLimit = 7,
        .grammarContextCode = "let a = 1"};
    const std::string text = options.encode();
    EXPECT_EQ(text, R"({"includeExplanation":"scopeName","colorReplacements":{"#ff0000":"#00ff00","dusk":{"#1":"#2"}},)"
                    R"("tokenizeMaxLineLength":80,"tokenizeTimeLimit":7,"grammarContextCode":"let a = 1"})");
    EXPECT_EQ(decoded<TokenizeWithThemeOptions>(text), options);
    EXPECT_EQ(failure<TokenizeWithThemeOptions>(R"({"colorReplacements":{"#fff":3}})"),
              "Expected an object but found a number instead. (at colorReplacements.#fff)");
    EXPECT_EQ(failure<TokenizeWithThemeOptions>(R"({"colorReplacements":{"t":{"#fff":3}}})"),
              "Expected a string but found a number instead. (at colorReplacements.t.#fff)");
}

TEST(TokensResultJSON, RootStylesAndGrammarStateRoundTrip) {
    struct RootCase {
        const char* json;
        TokenRootStyle style;
    };
    for (const RootCase& c : {RootCase{R"("")", TokenRootStyle::style("")},
                              RootCase{R"("padding: 2px")", TokenRootStyle::style("padding: 2px")},
                              RootCase{"false", TokenRootStyle::disabled()}}) {
        const std::string json = std::string(R"({"tokens":[],"rootStyle":)") + c.json + "}";
        const auto result = decoded<TokensResult>(json);
        EXPECT_EQ(result.rootStyle, c.style) << json;
        EXPECT_EQ(result.encode(), json);
    }
    EXPECT_EQ(failure<TokensResult>(R"({"tokens":[],"rootStyle":true})"),
              "Lumora rootStyle accepts a string or false, but not true. (at rootStyle)");
    EXPECT_EQ(failure<TokensResult>(R"({"tokens":[],"rootStyle":1})"),
              "Expected a boolean but found a number instead. (at rootStyle)");
    EXPECT_EQ(failure<TokensResult>(R"({"tokens":[[{"content":"a"}]]})"),
              "No value associated with key \"offset\". (at tokens.0.0)");

    TokensResult result;
    result.tokens = {{ThemedToken{.content = "a", .offset = 0, .color = "#1"}}, {}};
    result.fg = "#fff";
    result.bg = "#000";
    result.themeName = "dusk";
    result.grammarState = std::make_shared<DecodedGrammarState>(
        GrammarStateSnapshot{"rust", "dusk", {"dusk", "light"}, {"source.rust", "meta.block"}});
    const std::string text = result.encode();
    EXPECT_EQ(text, R"({"tokens":[[{"content":"a","offset":0,"color":"#1"}],[]],"fg":"#fff","bg":"#000","themeName":"dusk",)"
                    R"("grammarState":{"lang":"rust","theme":"dusk","themes":["dusk","light"],"scopes":["source.rust","meta.block"]}})");
    const auto read = decoded<TokensResult>(text);
    EXPECT_EQ(read, result);
    ASSERT_NE(read.grammarState, nullptr);
    EXPECT_NE(read.grammarState, result.grammarState);
    EXPECT_EQ(read.grammarState->getScopes(), (std::vector<std::string>{"source.rust", "meta.block"}));
    EXPECT_EQ(read.grammarState->getScopes("dusk"), read.grammarState->scopes());
    EXPECT_TRUE(read.grammarState->getScopes("Dusk").empty());

    TokensResult other = result;
    other.grammarState = std::make_shared<DecodedGrammarState>(
        GrammarStateSnapshot{"rust", "dusk", {"dusk", "light"}, {"source.rust"}});
    EXPECT_NE(other, result);
    other.grammarState = nullptr;
    EXPECT_NE(other, result);
    result.grammarState = nullptr;
    EXPECT_EQ(other, result);
}

}  // namespace ZORVIK_UNITY_ID
