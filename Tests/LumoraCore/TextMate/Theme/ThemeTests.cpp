#include "LumoraCore/TextMate/Theme/Theme.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <string>
#include <thread>
#include <vector>

using namespace zorvik::lumoracore;

namespace ZORVIK_UNITY_ID {

LumoraThemeRule rule(std::optional<LumoraThemeScope> scope, std::optional<std::string> foreground,
                     std::optional<std::string> background = std::nullopt,
                     std::optional<std::string> fontStyle = std::nullopt) {
    return LumoraThemeRule{std::nullopt, std::move(scope),
                           LumoraThemeTokenSettings{std::move(fontStyle), std::move(foreground), std::move(background)}};
}

std::shared_ptr<const Theme> compiled(std::vector<LumoraThemeRule> rules,
                                      const std::optional<ColorList>& colours = std::nullopt) {
    LumoraResolvedTheme theme;
    theme.settings = std::move(rules);
    auto result = theme.compile(colours);
    if (!result) {
        ADD_FAILURE() << result.error().describe();
        return nullptr;
    }
    return *result;
}

ScopeStackPtr path(std::initializer_list<std::string> names) { return ScopeStack::from(names); }

ColorList colours(std::initializer_list<std::optional<std::string>> list) { return ColorList(list); }

// The colour a theme gives the path's innermost scope.
std::optional<std::string> foregroundOf(const Theme& theme, const ScopeStackPtr& scopes) {
    const auto style = theme.match(scopes);
    if (!style) return std::nullopt;
    return theme.getColorMap().at(style->foregroundID);
}

TEST(CompiledTheme, DefaultsAndColourIdsInTheOrderOfTheSortedRules) {
    const auto empty = compiled({});
    EXPECT_EQ(empty->getDefaults(), (StyleAttributes{FontStyle::none, 1, 2}));
    EXPECT_EQ(empty->getColorMap(), colours({std::nullopt, "#000000", "#FFFFFF"}));
    EXPECT_EQ(empty->match(nullptr), empty->getDefaults());

    const auto theme = compiled({rule(std::nullopt, "#010000", "#020000"), rule("string", "#abcdef", "#010000"),
                                 rule("comment", "#ABCDEF", "#030000"), rule("a", "#040000")});
    EXPECT_EQ(theme->getDefaults(), (StyleAttributes{FontStyle::none, 1, 2}));
    // Sorted: a, comment, string. Each colour keeps the id it got first; all are upper case.
    EXPECT_EQ(theme->getColorMap(), colours({std::nullopt, "#010000", "#020000", "#040000", "#ABCDEF", "#030000"}));
    EXPECT_EQ(theme->match(path({"string"})), (StyleAttributes{FontStyle::notSet, 4, 1}));
}

TEST(CompiledTheme, RuleParsingKeepsValidColoursKnownStyleWordsAndEverySelector) {
    struct ColourCase {
        const char* colour;
        bool accepted;
    };
    const ColourCase colourCases[] = {
        {"#abc", true},      {"#abcd", true},      {"#aBc123", true},  {"#abcdef12", true}, {"#abcde", false},
        {"#abcdef1", false}, {"red", false},       {" #abc", false},   {"#abg", false},     {"abcd", false},
        {"", false},         {"#abcdef123", false},
    };
    for (const ColourCase& c : colourCases) {
        SCOPED_TRACE(c.colour);
        EXPECT_EQ(isValidHexColor(c.colour), c.accepted);
        const auto parsed = parseThemeSettings({rule("s", c.colour)});
        ASSERT_EQ(parsed.size(), 1u);
        EXPECT_EQ(parsed[0].foreground.has_value(), c.accepted);
    }

    struct StyleCase {
        std::optional<std::string> text;
        FontStyle style;
    };
    const StyleCase styleCases[] = {
        {std::nullopt, FontStyle::notSet},
        {"", FontStyle::none},
        {"Bold", FontStyle::none},
        {"bold italic", FontStyle{FontStyle::bold, FontStyle::italic}},
        {"underline  strikethrough x", FontStyle{FontStyle::underline, FontStyle::strikethrough}},
    };
    for (const StyleCase& c : styleCases) {
        SCOPED_TRACE(c.text.value_or("absent"));
        EXPECT_EQ(parseThemeSettings({rule("s", std::nullopt, std::nullopt, c.text)})[0].fontStyle, c.style);
    }

    const auto parsed = parseThemeSettings({
        LumoraThemeRule{std::nullopt, LumoraThemeScope("x"), std::nullopt},  // no settings: skipped, index kept
        rule(",a, b c,", "#111"),
        rule("d,,e", std::nullopt),
        rule("x  y", std::nullopt),
        rule(std::vector<std::string>{}, "#111"),
        rule(std::vector<std::string>{" f > g "}, std::nullopt),
    });
    const std::vector<std::pair<std::string, std::optional<std::vector<std::string>>>> expected{
        {"a", std::nullopt}, {"c", std::vector<std::string>{"b"}}, {"d", std::nullopt},
        {"", std::nullopt},  {"e", std::nullopt},                  {"y", std::vector<std::string>{"", "x"}},
        {"g", std::vector<std::string>{">", "f"}},
    };
    ASSERT_EQ(parsed.size(), expected.size());
    const int indices[] = {1, 1, 2, 2, 2, 3, 5};
    for (std::size_t i = 0; i < parsed.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(parsed[i].scope, expected[i].first);
        EXPECT_EQ(parsed[i].parentScopes, expected[i].second);
        EXPECT_EQ(parsed[i].index, indices[i]);
    }
}

TEST(CompiledTheme, TheMostSpecificRuleWinsAndLaterRulesOverrideOnlyWhatTheySet) {
    const auto theme = compiled({
        rule(std::nullopt, "#000001", "#000002"),
        rule("string", "#000010"),
        rule("string.quoted", "#000011"),
        rule("source.js string", "#000012"),
        rule("keyword", "#000020", "#000021", "bold"),
        rule("keyword", "#000022"),
        rule("a > b", "#000030"),
        rule("> c", "#000040"),
        rule("meta.x  e", "#000050"),
        rule("meta.long meta.l e", "#000051"),
    });
    struct Case {
        std::initializer_list<std::string> path;
        std::optional<std::string> foreground;
    };
    const Case cases[] = {
        {{"string.quoted.double"}, "#000011"},
        {{"string.other"}, "#000010"},
        {{"strings"}, std::nullopt},  // no rule: the root's, without colour (the defaults stay apart)
        // Same depth: the rule with parent scopes comes first, where they match.
        {{"source.js", "string.other"}, "#000012"},
        {{"source.css", "string.other"}, "#000010"},
        // Deeper beats parent scopes.
        {{"source.js", "string.quoted"}, "#000011"},
        {{"keyword"}, "#000022"},
        {{"a", "b"}, "#000030"},
        {{"a.x", "m", "b"}, std::nullopt},  // the child combinator wants the immediate parent
        {{"c"}, std::nullopt},              // a leading child combinator never matches
        {{"x", "c"}, std::nullopt},
        {{"meta.long", "meta.l", "e"}, "#000051"},  // the longer parent scope first
        {{"meta.x", "e"}, std::nullopt},               // the empty parent scope matches no name
    };
    for (const Case& c : cases) {
        const ScopeStackPtr scopes = path(c.path);
        SCOPED_TRACE(scopes->description());
        EXPECT_EQ(foregroundOf(*theme, scopes), c.foreground);
    }
    const auto keyword = theme->match(path({"keyword"}));
    ASSERT_TRUE(keyword.has_value());
    EXPECT_EQ(keyword->fontStyle, FontStyle::bold);  // kept from the earlier rule
    EXPECT_EQ(theme->getColorMap().at(keyword->backgroundID), "#000021");
}

TEST(CompiledTheme, AFrozenColourListMustHoldEveryColour) {
    const ColorList frozen = colours({"#ABCDEF", "#000000", "#FFFFFF", "#123456", "#abcabc"});
    const auto theme = compiled({rule("a", "#ffffff"), rule("b", "#123456")}, frozen);
    EXPECT_EQ(theme->getDefaults(), (StyleAttributes{FontStyle::none, 1, 2}));
    EXPECT_EQ(theme->match(path({"a"}))->foregroundID, 2u);
    EXPECT_EQ(theme->match(path({"b"}))->foregroundID, 3u);
    EXPECT_EQ(theme->getColorMap(), frozen);

    // Not listed; listed only at position 0; listed in lower case (queries are upper-cased).
    for (const char* colour : {"#fedcba", "#abcdef", "#abcabc"}) {
        SCOPED_TRACE(colour);
        LumoraResolvedTheme theme;
        theme.settings = {rule("a", colour)};
        const auto result = theme.compile(frozen);
        ASSERT_FALSE(result.has_value());
        std::string upper = colour;
        for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        EXPECT_EQ(result.error(), TextMateThemeError::missingColorInColorMap(upper));
        EXPECT_EQ(result.error().describe(), "Missing color in color map - " + upper);
    }
}

TEST(CompiledTheme, MatchesFromManyThreadsAgreeWithOneThread) {
    const auto theme = compiled({rule(std::nullopt, "#000001", "#000002"), rule("string", "#000010"),
                                 rule("source.js string", "#000012"), rule("comment", "#000020")});
    const std::vector<ScopeStackPtr> paths{path({"source.js", "string.quoted"}), path({"source.css", "string.quoted"}),
                                           path({"comment.line"}), path({"other"})};
    std::vector<std::vector<std::optional<StyleAttributes>>> seen(8);
    {
        std::vector<std::jthread> threads;
        for (auto& results : seen)
            threads.emplace_back([&] {
                for (int round = 0; round < 200; ++round)
                    for (const auto& p : paths) results.push_back(theme->match(p));
            });
    }
    for (const auto& results : seen)
        for (std::size_t i = 0; i < results.size(); ++i)
            EXPECT_EQ(results[i], theme->match(paths[i % paths.size()]));
    EXPECT_EQ(foregroundOf(*theme, paths[0]), "#000012");
    EXPECT_EQ(foregroundOf(*theme, paths[1]), "#000010");
}

// Runs the work on a thread with a small stack.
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

TEST(ScopeStack, ADeepPathIsReleasedWithoutDeepRecursionAndSharedPartsSurvive) {
    static ScopeStackPtr kept;
    onSmallStack([] {
        ScopeStackPtr deep;
        for (int i = 0; i < 100000; ++i) {
            deep = ScopeStack::make(std::move(deep), "s");
            if (i == 999) kept = deep;
        }
        deep.reset();
    });
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->length(), 1000u);
    kept.reset();
}

TEST(ScopeStack, SegmentsExtensionsAndIdentity) {
    const ScopeStackPtr base = path({"a", "b"});
    const ScopeStackPtr longer = base->push("c")->push("d");
    EXPECT_EQ(longer->getSegments(), (std::vector<std::string>{"a", "b", "c", "d"}));
    EXPECT_EQ(longer->description(), "a b c d");
    EXPECT_TRUE(longer->extends(base.get()));
    EXPECT_FALSE(longer->extends(path({"a", "b"}).get()));  // identity, not names
    EXPECT_EQ(longer->getExtensionIfDefined(base.get()), (std::vector<std::string>{"c", "d"}));
    EXPECT_EQ(longer->getExtensionIfDefined(longer.get()), std::vector<std::string>{});
    EXPECT_EQ(longer->getExtensionIfDefined(nullptr), longer->getSegments());
    EXPECT_EQ(longer->getExtensionIfDefined(path({"a"}).get()), std::nullopt);
    EXPECT_EQ(ScopeStack::push(base, std::vector<std::string>{}), base);
    EXPECT_EQ(ScopeStack::from(std::vector<std::string>{}), nullptr);
}

}  // namespace ZORVIK_UNITY_ID
