#include "LumoraCore/TextMate/Scopes/BasicScopeAttributes.h"
#include "LumoraCore/TextMate/Theme/Theme.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <pthread.h>

#include <string>
#include <thread>
#include <vector>

using namespace zorvik::lumoracore;
namespace M = zorvik::lumoracore::EncodedTokenMetadata;

namespace ZORVIK_UNITY_ID {

using Type = OptionalStandardTokenType;

// Answers from fixed tables and records the order it was asked in.
struct TableProvider final : AttributedScopeStackMetadataProvider {
    std::map<std::string, BasicScopeAttributes> attributes;
    std::map<std::string, StyleAttributes> styles;  // by the innermost scope name
    mutable std::vector<std::string> asked;

    BasicScopeAttributes getMetadataForScope(std::optional<std::string_view> name) const override {
        asked.push_back("scope " + std::string(name.value_or("-")));
        const auto it = attributes.find(std::string(name.value_or("")));
        return it == attributes.end() ? BasicScopeAttributes{0, Type::notSet} : it->second;
    }
    std::optional<StyleAttributes> themeMatch(const ScopeStackPtr& path) const override {
        asked.push_back("theme " + path->description());
        const auto it = styles.find(path->scopeName());
        if (it == styles.end()) return std::nullopt;
        return it->second;
    }
};

TEST(ScopeAttributes, EmbeddedLanguagesTakeTheLongestScopeAndTokenTypesWholeWords) {
    const BasicScopeAttributesProvider provider(
        1, std::map<std::string, std::int32_t>{{"source.js", 2}, {"source.js.embedded", 3}, {"text.é", 4}});
    EXPECT_EQ(provider.getDefaultAttributes(), (BasicScopeAttributes{1, Type::notSet}));
    struct Case {
        const char* name;
        std::int32_t language;
        Type type;
    };
    const Case cases[] = {
        {"source.js.embedded.x", 3, Type::notSet},
        {"source.js", 2, Type::notSet},
        {"source.jsx", 0, Type::notSet},
        {"source.js.x", 2, Type::notSet},
        {"text.é.string", 4, Type::string},
        {"string.quoted.double", 0, Type::string},
        {"meta.embedded.block.html", 0, Type::other},
        {"comment.line", 0, Type::comment},
        {"constant.other.substring", 0, Type::notSet},
        {"keyword.regexp", 0, Type::notSet},
        {"markup.string-like", 0, Type::string},
        {"x.regex", 0, Type::regex},
        {"ästring", 0, Type::string},  // a non-ASCII character is no word character
        {"string_x", 0, Type::notSet},
        {"meta.embeddedx comment", 0, Type::comment},
        {"", 0, Type::notSet},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(provider.getBasicScopeAttributes(std::string_view(c.name)), (BasicScopeAttributes{c.language, c.type}));
        // Again from the cache.
        EXPECT_EQ(provider.getBasicScopeAttributes(std::string_view(c.name)), (BasicScopeAttributes{c.language, c.type}));
    }
    EXPECT_EQ(provider.getBasicScopeAttributes(std::nullopt), (BasicScopeAttributes{0, Type::other}));
}

TEST(ScopeAttributes, PushesMergeWordsKeepingWhatAScopeDoesNotSay) {
    TableProvider provider;
    provider.attributes["inner"] = {0, Type::notSet};
    provider.attributes["embedded"] = {7, Type::comment};
    provider.styles["inner"] = {FontStyle::notSet, 7, 0};
    provider.styles["bold"] = {FontStyle::bold, 0, 3};
    const std::uint32_t outer = M::set(0, 5, Type::string, true, FontStyle::italic, 4, 6);
    const auto root = AttributedScopeStack::createRoot("source.t", outer);

    const auto inner = root->pushAttributed("inner", provider);
    EXPECT_EQ(M::getLanguageID(inner->tokenAttributes()), 5u);
    EXPECT_EQ(M::getTokenType(inner->tokenAttributes()), StandardTokenType::string);
    EXPECT_TRUE(M::containsBalancedBrackets(inner->tokenAttributes()));
    EXPECT_EQ(M::getFontStyle(inner->tokenAttributes()), FontStyle::italic);
    EXPECT_EQ(M::getForeground(inner->tokenAttributes()), 7u);
    EXPECT_EQ(M::getBackground(inner->tokenAttributes()), 6u);
    EXPECT_EQ(provider.asked, (std::vector<std::string>{"scope inner", "theme source.t inner"}));

    const auto top = inner->pushAttributed("embedded bold", provider);
    EXPECT_EQ(top->getScopeNames(), (std::vector<std::string>{"source.t", "inner", "embedded", "bold"}));
    EXPECT_EQ(top->tokenAttributes(), M::set(outer, 7, Type::comment, std::nullopt, FontStyle::bold, 7, 3));
    EXPECT_EQ(top->description(), "source.t inner embedded bold");

    provider.asked.clear();
    const auto rooted = AttributedScopeStack::createRootAndLookUpScopeName("inner", 0, provider);
    EXPECT_EQ(M::getForeground(rooted->tokenAttributes()), 7u);
    EXPECT_EQ(provider.asked, (std::vector<std::string>{"scope inner", "theme inner"}));

    // Adjacent spaces push an empty name; no path pushes nothing.
    const auto spaced = root->pushAttributed("a  b", provider);
    EXPECT_EQ(spaced->getScopeNames(), (std::vector<std::string>{"source.t", "a", "", "b"}));
    EXPECT_EQ(root->pushAttributed(std::nullopt, provider), root);
}

TEST(ScopeAttributes, StacksCompareFrameByFrameAndRoundTripThroughFrames) {
    TableProvider provider;
    provider.styles["b"] = {FontStyle::notSet, 3, 0};
    const auto build = [&](std::uint32_t rootWord) {
        return AttributedScopeStack::createRoot("r", rootWord)->pushAttributed("a b", provider)->pushAttributed("c",
                                                                                                                provider);
    };
    const auto one = build(0);
    EXPECT_TRUE(AttributedScopeStack::equals(one.get(), build(0).get()));
    EXPECT_FALSE(AttributedScopeStack::equals(one.get(), build(1).get()));  // a lower frame's word differs
    EXPECT_FALSE(one->equals(one->parent().get()));
    EXPECT_TRUE(AttributedScopeStack::equals(nullptr, nullptr));
    EXPECT_FALSE(one->equals(nullptr));

    const auto all = one->getExtensionIfDefined(nullptr);
    ASSERT_TRUE(all.has_value());
    ASSERT_EQ(all->size(), 4u);
    EXPECT_EQ((*all)[0], (AttributedScopeStackFrame{0, {"r"}}));
    EXPECT_EQ((*all)[2].scopeNames, std::vector<std::string>{"b"});
    EXPECT_EQ(M::getForeground((*all)[2].encodedTokenAttributes), 3u);
    const auto rebuilt = AttributedScopeStack::fromExtension(nullptr, *all);
    EXPECT_TRUE(AttributedScopeStack::equals(rebuilt.get(), one.get()));

    EXPECT_EQ(one->getExtensionIfDefined(one->parent().get())->size(), 1u);
    EXPECT_EQ(one->getExtensionIfDefined(one.get()), std::vector<AttributedScopeStackFrame>{});
    EXPECT_EQ(one->getExtensionIfDefined(build(0)->parent().get()), std::nullopt);  // not below
    // A frame adding two names rebuilds as one frame.
    const auto two = AttributedScopeStack::fromExtension(one, {{9, {"x", "y"}}});
    EXPECT_EQ(two->parent(), one);
    EXPECT_EQ(two->getScopeNames().size(), 6u);
    EXPECT_EQ(two->getExtensionIfDefined(one.get()), (std::vector<AttributedScopeStackFrame>{{9, {"x", "y"}}}));
    EXPECT_EQ(AttributedScopeStack::fromExtension(nullptr, {{1, {}}}), nullptr);

    const AttributedScopeStackFrame frame{70000, {"a", "b"}};
    EXPECT_EQ(AttributedScopeStackFrame::fromJSON(frame.toJSON()), frame);
    EXPECT_EQ(frame.toJSON().dump(), R"({"encodedTokenAttributes":70000,"scopeNames":["a","b"]})");
}

TEST(ScopeAttributes, OneProviderAndItsCopiesServeManyThreads) {
    LumoraResolvedTheme resolved;
    resolved.settings = {LumoraThemeRule{std::nullopt, LumoraThemeScope("string"),
                                         LumoraThemeTokenSettings{std::nullopt, "#000010", std::nullopt}}};
    const auto theme = resolved.compile();
    ASSERT_TRUE(theme.has_value());
    const BasicScopeAttributesProvider basic(1, std::map<std::string, std::int32_t>{{"source.js", 2}});
    const TextMateScopeMetadataProvider provider(basic, *theme);
    const auto root = AttributedScopeStack::createRootAndLookUpScopeName("source.js", 0, provider);
    const std::uint32_t expected = root->pushAttributed("meta.x string.quoted", provider)->tokenAttributes();
    std::vector<std::uint32_t> words(8);
    {
        std::vector<std::jthread> threads;
        for (std::size_t t = 0; t < words.size(); ++t)
            threads.emplace_back([&, t] {
                const BasicScopeAttributesProvider copy = basic;  // shares the cache
                const TextMateScopeMetadataProvider own(copy, *theme);
                const AttributedScopeStackMetadataProvider& use =
                    t % 2 ? static_cast<const AttributedScopeStackMetadataProvider&>(provider) : own;
                for (int round = 0; round < 100; ++round) {
                    const auto stack = root->pushAttributed("meta.x string.quoted", use);
                    use.getMetadataForScope("name." + std::to_string(round));
                    words[t] = stack->tokenAttributes();
                }
            });
    }
    for (const std::uint32_t word : words) EXPECT_EQ(word, expected);
    EXPECT_EQ(M::getLanguageID(expected), 2u);
    EXPECT_EQ(M::getTokenType(expected), StandardTokenType::string);
}

void onSmallStack(void (*work)()) {
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, 256 * 1024);
    pthread_t thread;
    ASSERT_EQ(pthread_create(
                  &thread, &attributes,
                  [](void* w) -> void* {
                      reinterpret_cast<void (*)()>(w)();
                      return nullptr;
                  },
                  reinterpret_cast<void*>(work)),
              0);
    pthread_attr_destroy(&attributes);
    pthread_join(thread, nullptr);
}

TEST(ScopeAttributes, ADeepStackIsReleasedWithoutDeepRecursion) {
    onSmallStack([] {
        AttributedScopeStackPtr stack = AttributedScopeStack::createRoot("r", 0);
        ScopeStackPtr path = stack->scopePath();
        for (int i = 0; i < 100000; ++i) {
            path = ScopeStack::make(std::move(path), "s");
            stack = AttributedScopeStack::make(std::move(stack), path, 0);
        }
        path.reset();
        stack.reset();
    });
}

}  // namespace ZORVIK_UNITY_ID
