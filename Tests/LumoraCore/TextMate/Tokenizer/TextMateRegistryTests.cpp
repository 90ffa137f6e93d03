#include "LumoraCore/TextMate/Tokenizer/TokenizerTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace zorvik::lumoracore;
using namespace zorvik::lumoracore::testing;

namespace ZORVIK_UNITY_ID {

const char* const grammarA = R"J({"scopeName": "source.a", "patterns": [{"include": "source.b"}, {"match": "a", "name": "keyword.a"}]})J";
const char* const grammarB = R"J({"scopeName": "source.b", "patterns": [{"match": "b", "name": "keyword.b"}]})J";
const char* const injectorC =
    R"J({"scopeName": "inject.c", "injectionSelector": "L:source.a", "patterns": [{"match": "c", "name": "string.c"}]})J";

std::vector<std::string> lineTokens(Grammar& grammar, const std::string& line) {
    auto result = grammar.tokenizeLine(line, nullptr);
    if (!result) return {"error: " + describe(result.error())};
    return tokenTexts(result->tokens);
}

TEST(TextMateRegistry, GivesOneGrammarPerScopeAndNoneForUnknownScopes) {
    auto registry = registryWith({grammarA});
    auto first = registry->grammarForScopeName("source.a");
    ASSERT_NE(first, nullptr);
    auto second = registry->grammarForScopeName("source.a", 5, std::map<std::string, std::int32_t>{{"source.a", 9}});
    EXPECT_EQ(first, second);
    EXPECT_EQ(second->getMetadataForScope("source.a").languageID, 0);

    EXPECT_EQ(registry->grammarForScopeName("source.b"), nullptr);
    EXPECT_EQ(registry->grammarForScopeName("source.b"), nullptr);
    registry->addGrammars({grammarFrom(grammarB)}, {});
    EXPECT_NE(registry->grammarForScopeName("source.b"), nullptr);
    EXPECT_TRUE(registry->injections("source.zz").empty());
}

TEST(TextMateRegistry, ARegisteredAgainGrammarIsBuiltAnewWhileTheOldOneWorksOn) {
    auto registry = registryWith({grammarB});
    auto old = registry->grammarForScopeName("source.b");
    registry->addGrammars({grammarFrom(R"J({"scopeName": "source.b", "patterns": [{"match": "x", "name": "keyword.x"}]})J")}, {});
    auto fresh = registry->grammarForScopeName("source.b");
    EXPECT_NE(old, fresh);
    EXPECT_EQ(lineTokens(*old, "b"), (std::vector<std::string>{"0-1 source.b keyword.b"}));
    EXPECT_EQ(lineTokens(*fresh, "x"), (std::vector<std::string>{"0-1 source.b keyword.x"}));

    registry->removeCompiledGrammar("source.b");
    EXPECT_NE(registry->grammarForScopeName("source.b"), fresh);
}

TEST(TextMateRegistry, IncludesAndInjectionsAddedLaterArePickedUp) {
    auto registry = registryWith({grammarA});
    auto grammar = registry->grammarForScopeName("source.a");
    EXPECT_EQ(lineTokens(*grammar, "abc"), (std::vector<std::string>{"0-1 source.a keyword.a", "1-4 source.a"}));
    EXPECT_TRUE(grammar->unresolvedExternalScopes().contains("source.b"));

    registry->addGrammars({grammarFrom(grammarB)}, {});
    EXPECT_FALSE(grammar->unresolvedExternalScopes().contains("source.b"));
    EXPECT_EQ(lineTokens(*grammar, "abc"),
              (std::vector<std::string>{"0-1 source.a keyword.a", "1-2 source.a keyword.b", "2-4 source.a"}));

    registry->addGrammars({grammarFrom(injectorC)}, {{"source.a", {"inject.c"}}});
    EXPECT_EQ(lineTokens(*grammar, "abc"), (std::vector<std::string>{"0-1 source.a keyword.a", "1-2 source.a keyword.b",
                                                                     "2-3 source.a string.c"}));
    // An empty injection map takes the injection away again.
    registry->addGrammars({}, {});
    EXPECT_EQ(lineTokens(*grammar, "abc"),
              (std::vector<std::string>{"0-1 source.a keyword.a", "1-2 source.a keyword.b", "2-4 source.a"}));
}

TEST(TextMateRegistry, OwnInjectionsAreOrderedByPriorityThenByAppearance) {
    auto registry = registryWith({R"J({"scopeName": "source.t", "patterns": [], "injections": {
        "source.t comment": {"patterns": []}, "R:source.t": {"patterns": []},
        "L:source.t string, source.t": {"patterns": []}}})J"});
    auto grammar = registry->grammarForScopeName("source.t");
    std::vector<std::pair<std::string, int>> got;
    for (const Injection& injection : grammar->getInjections()) got.emplace_back(injection.debugSelector, injection.priority);
    const std::string both = "L:source.t string, source.t";
    EXPECT_EQ(got, (std::vector<std::pair<std::string, int>>{
                       {both, -1}, {"source.t comment", 0}, {both, 0}, {"R:source.t", 1}}));
}

TEST(TextMateRegistry, ThemeColoursTokensAndSetThemeReachesNewStates) {
    auto registry = registryWith({grammarB});
    auto grammar = registry->grammarForScopeName("source.b");
    auto coloured = grammar->tokenizeLine2("b", nullptr);
    ASSERT_TRUE(coloured.has_value());
    EXPECT_EQ(EncodedTokenMetadata::getForeground(coloured->tokens[1]), 3u);  // keyword
    EXPECT_EQ(EncodedTokenMetadata::getBackground(coloured->tokens[1]), 2u);

    LumoraResolvedTheme other;
    other.settings = {LumoraThemeRule{std::nullopt, std::nullopt, LumoraThemeTokenSettings{std::nullopt, "#111111", "#222222"}},
                      LumoraThemeRule{std::nullopt, LumoraThemeScope("keyword.b"),
                                      LumoraThemeTokenSettings{std::nullopt, "#333333", std::nullopt}}};
    registry->setTheme(*other.compile(std::nullopt));
    EXPECT_EQ(registry->getColorMap(), (ColorList{std::nullopt, "#111111", "#222222", "#333333"}));
    auto recoloured = grammar->tokenizeLine2("b", nullptr);
    ASSERT_TRUE(recoloured.has_value());
    EXPECT_EQ(registry->getColorMap().at(EncodedTokenMetadata::getForeground(recoloured->tokens[1])), "#333333");
}

TEST(TextMateRegistry, AGrammarOutlivingItsRegistryTokenizesOnDetached) {
    auto registry = registryWith({grammarA, grammarB});
    auto grammar = registry->grammarForScopeName("source.a");
    auto before = grammar->tokenizeLine2("ab", nullptr);
    ASSERT_TRUE(before.has_value());
    std::weak_ptr<TextMateRegistry> watch = registry;
    registry.reset();
    EXPECT_TRUE(watch.expired());

    // The included grammar stays; the theme is gone: no colours, zero defaults.
    EXPECT_EQ(lineTokens(*grammar, "ab"), (std::vector<std::string>{"0-1 source.a keyword.a", "1-2 source.a keyword.b"}));
    EXPECT_EQ(grammar->themeProvider()->getDefaults(), (StyleAttributes{FontStyle::none, 0, 0}));
    auto detached = grammar->tokenizeLine2("ab", nullptr);
    ASSERT_TRUE(detached.has_value());
    for (std::size_t i = 1; i < detached->tokens.size(); i += 2) {
        EXPECT_EQ(EncodedTokenMetadata::getForeground(detached->tokens[i]), 0u);
        EXPECT_EQ(EncodedTokenMetadata::getBackground(detached->tokens[i]), 0u);
    }
    // A state made while attached carries on.
    EXPECT_TRUE(grammar->tokenizeLine2("ab", before->ruleStack).has_value());
}

TEST(TextMateRegistry, TokenTypeSelectorsBecomeOneMatcherPerItem) {
    auto registry = registryWith({grammarB});
    auto grammar = registry->grammarForScopeName(
        "source.b", 0, std::nullopt,
        std::map<std::string, StandardTokenType>{{"keyword.b, meta.x", StandardTokenType::regex}});
    ASSERT_EQ(grammar->tokenTypeMatchers().size(), 2u);
    auto result = grammar->tokenizeLine2("b", nullptr);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(EncodedTokenMetadata::getTokenType(result->tokens[1]), StandardTokenType::regex);
}

TEST(TextMateRegistry, TwoRegistriesOnTwoThreadsGiveTheSameTokens) {
    std::string text;
    for (int i = 0; i < 300; ++i) text += "ab c ba\n";
    auto run = [&](std::vector<std::vector<std::uint32_t>>& out) {
        auto registry = registryWith({grammarA, grammarB, injectorC}, {{"source.a", {"inject.c"}}});
        auto grammar = registry->grammarForScopeName("source.a");
        StateStackPtr state;
        std::size_t from = 0;
        while (from < text.size()) {
            const std::size_t end = text.find('\n', from);
            auto result = grammar->tokenizeLine2(std::string_view(text).substr(from, end - from), state);
            if (!result) return;
            out.push_back(result->tokens);
            state = result->ruleStack;
            from = end + 1;
        }
    };
    std::vector<std::vector<std::uint32_t>> one, two, alone;
    std::thread first([&] { run(one); });
    std::thread second([&] { run(two); });
    first.join();
    second.join();
    run(alone);
    ASSERT_EQ(alone.size(), 300u);
    EXPECT_EQ(one, alone);
    EXPECT_EQ(two, alone);
}

}  // namespace ZORVIK_UNITY_ID
