#include "LumoraCore/TextMate/Scopes/ScopeSelector.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace zorvik::lumoracore;

namespace ZORVIK_UNITY_ID {

TEST(ScopeSelector, MatchersAcceptScopeListsAsTheSelectorSays) {
    struct Case {
        const char* selector;
        ScopeList scopes;
        bool matches;
    };
    const Case cases[] = {
        {"source.js -comment", {"source.js", "comment.line.double-slash"}, false},
        {"source.js -comment", {"source.js", "string.quoted"}, true},
        {"text.html source.js", {"text.html.basic", "meta.tag", "source.js.embedded.html"}, true},
        {"text.html source.js", {"source.js", "text.html.basic"}, false},  // order matters
        {"source.js", {"source.jsx"}, false},
        {"source.js", {"source.js.embedded"}, true},
        {"(a, b)", {"x", "b"}, true},
        {"(a | b)", {"a"}, true},
        {"(a | b)", {"c"}, false},
        {"(a, | b", {"b"}, true},  // repeated separators, and no closing parenthesis
        {"a | b", {"b"}, false},  // at the top level the bar ends the selector
        {"a | b", {"a"}, true},
        {"c, a | b", {"b"}, false},
        {"L:text.html - (comment | string)", {"text.html", "string.quoted"}, false},
        {"L:text.html - (comment | string)", {"text.html", "meta"}, true},
        {"", {"a"}, false},
        {"* &", {"a"}, false},
        {"-", {"a"}, false},
        {"- -a", {"b"}, false},
        {"x:", {"anything"}, true},
        {"x:", {}, true},
        {"a", {""}, false},  // an empty scope name never matches
        {"a b", {"a"}, false},
        {"a*b", {"a", "b"}, true},  // ignored characters separate identifiers
        {"a.b-c", {"a.b-c.d"}, true},
        {"ä", {"ä"}, false},  // non-ASCII characters are ignored: no identifier
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.selector);
        EXPECT_EQ(ScopeSelector::matches(c.selector, c.scopes), c.matches);
    }
}

TEST(ScopeSelector, ItemsAndTheirPriorities) {
    struct Case {
        const char* selector;
        std::vector<int> priorities;
    };
    const Case cases[] = {
        {"L:text.html - (comment | string)", {-1}},
        {"R:source", {1}},
        {"a, R:b, L:c", {0, 1, -1}},
        {"x:", {0}},
        {"-", {0}},
        {"", {}},
        {"* ", {}},
        {"a | b, c", {0}},
        {"a,", {0}},
        {"a,,", {0, 0}},  // an item without operands matches everything
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.selector);
        std::vector<int> priorities;
        for (const auto& matcher : ScopeSelector::parse(c.selector)) priorities.push_back(matcher.priority);
        EXPECT_EQ(priorities, c.priorities);
    }
    const auto items = ScopeSelector::parse("a,,");
    ASSERT_EQ(items.size(), 2u);
    EXPECT_TRUE(items[1].matcher({"z"}));

    // Other inputs through a name predicate of their own.
    const auto matchers = createMatchers<std::string>(
        "x y", [](std::span<const std::string> identifiers, const std::string& input) {
            return identifiers.size() == 2 && input == identifiers[0] + identifiers[1];
        });
    ASSERT_EQ(matchers.size(), 1u);
    EXPECT_TRUE(matchers[0].matcher("xy"));
    EXPECT_FALSE(matchers[0].matcher("x"));
}

TEST(ScopeSelector, DeepNestingStopsTheSelectorInsteadOfTheStack) {
    const std::string deep = std::string(100000, '(') + "a";
    EXPECT_EQ(ScopeSelector::parse(deep).size(), 1u);
    const std::string negations = std::string(100000, '-') + "a";
    EXPECT_EQ(ScopeSelector::parse(negations).size(), 1u);
}

TEST(ScopeSelector, NameMatchingKeepsOrderWithScopesBetween) {
    const std::vector<std::string> ids{"a", "c"};
    EXPECT_TRUE(matchesScopeNames(ids, ScopeList{"a.x", "b", "c"}));
    EXPECT_FALSE(matchesScopeNames(ids, ScopeList{"c", "a"}));
    EXPECT_FALSE(matchesScopeNames(ids, ScopeList{"a"}));
    EXPECT_TRUE(matchesScopeNames({}, ScopeList{}));
}

TEST(BalancedBracketSelectors, UnbalancedWinsThenBalancedThenAny) {
    const BalancedBracketSelectors any({"*"}, {});
    EXPECT_TRUE(any.matchesAlways());
    EXPECT_FALSE(any.matchesNever());
    EXPECT_TRUE(any.match({"source.t", "string.quoted"}));

    const BalancedBracketSelectors anyButStrings({"*"}, {"string"});
    EXPECT_FALSE(anyButStrings.matchesAlways());
    EXPECT_FALSE(anyButStrings.match({"source.t", "string.quoted"}));
    EXPECT_TRUE(anyButStrings.match({"source.t", "meta.brace"}));

    const BalancedBracketSelectors some({"meta.brace, punctuation"}, {"*"});  // "*" means nothing here
    EXPECT_FALSE(some.matchesAlways());
    EXPECT_FALSE(some.matchesNever());
    EXPECT_TRUE(some.match({"source.t", "punctuation.x"}));
    EXPECT_FALSE(some.match({"source.t", "string"}));

    const BalancedBracketSelectors none({}, {});
    EXPECT_TRUE(none.matchesNever());
    EXPECT_FALSE(none.match({"a"}));
}

}  // namespace ZORVIK_UNITY_ID
