#include "LumoraCore/TextMate/Rules/RuleFactory.h"

#include "LumoraCore/TextMate/Rules/ECMAScriptText.h"
#include "LumoraCore/TextMate/Rules/RuleTestGrammar.h"

#include <gtest/gtest.h>

#include <string>

using namespace zorvik::lumoracore;
using zorvik::lumoracore::testing::rawGrammar;
using zorvik::lumoracore::testing::RuleTestGrammar;

namespace ZORVIK_UNITY_ID {

TEST(RuleFactory, ParsesIncludeTexts) {
    struct Case {
        const char* text;
        IncludeReference reference;
    };
    const Case cases[] = {
        {"$base", IncludeReference::base()},
        {"$self", IncludeReference::selfReference()},
        {"$selfish", IncludeReference::topLevel("$selfish")},
        {"#a", IncludeReference::relative("a")},
        {"a#b#c", IncludeReference::topLevelRepository("a", "b#c")},
        {"source.x", IncludeReference::topLevel("source.x")},
        {"source.x#", IncludeReference::topLevelRepository("source.x", "")},
    };
    for (const Case& c : cases) EXPECT_EQ(parseInclude(c.text), c.reference) << c.text;
}

TEST(RuleFactory, ASharedEntryCompilesOnceAndIdsGoDepthFirst) {
    RuleTestGrammar grammar(R"json({"scopeName": "source.t", "patterns": [], "repository": {
        "top": {"begin": "<", "end": ">", "patterns": [
            {"include": "#shared"}, {"begin": "\\(", "end": "\\)", "patterns": [{"include": "#shared"}]},
            {"include": "#shared"}, {"include": "#self"}]},
        "shared": {"match": "s"},
        "self": {"begin": "\\[", "end": "\\]", "patterns": [{"include": "#self"}]}}})json");
    const RuleID top = grammar.idOf("top");
    EXPECT_EQ(top, 1);
    const auto& rule = grammar.ruleAs<BeginEndRule>(top);
    // shared is met first (2), then the inline rule (3), then self (4).
    EXPECT_EQ(rule.patterns(), (std::vector<RuleID>{2, 3, 2, 4}));
    EXPECT_EQ(grammar.ruleAs<BeginEndRule>(3).patterns(), std::vector<RuleID>{2});
    EXPECT_EQ(grammar.idOf("shared"), 2);
    // Including itself, a rule meets its own id.
    EXPECT_EQ(grammar.ruleAs<BeginEndRule>(4).patterns(), std::vector<RuleID>{4});
    EXPECT_EQ(grammar.lastRuleID, 4);
}

TEST(RuleFactory, CaptureKeysAreReadAsECMAScriptReadsThem) {
    RuleTestGrammar grammar(R"json({"scopeName": "source.t", "patterns": [], "repository": {
        "r": {"match": "m", "captures": {"2": {"name": "two"}, "10": {"name": "ten"}, "abc": {"name": "abc"},
                                          "1": {"name": "one"}}},
        "keys": {"match": "m", "captures": {"1": {"name": "plain"}, "01": {"name": "zero-one"}, " 7": {"name": "seven"},
                                             "+3": {"name": "plus"}, "-1": {"name": "minus"},
                                             "123456789012345678901234567890": {"name": "huge"}, "4x": {"name": "four"}}},
        "retokenized": {"match": "m", "captures": {"1": {"patterns": []}, "2": {"name": "none"}}}}})json");
    const auto& rule = grammar.ruleAs<MatchRule>(grammar.idOf("r"));
    const CaptureRuleList& captures = rule.captures();
    ASSERT_EQ(captures.size(), 11u);
    for (const std::size_t empty : {0u, 3u, 4u, 5u, 6u, 7u, 8u, 9u}) EXPECT_EQ(captures[empty], nullptr) << empty;
    // Made in the order 1, 2, 10.
    EXPECT_EQ(captures[1]->name(), "one");
    EXPECT_EQ(captures[2]->id(), captures[1]->id() + 1);
    EXPECT_EQ(captures[10]->id(), captures[1]->id() + 2);
    EXPECT_EQ(captures[10]->name(), "ten");

    const CaptureRuleList& keys = grammar.ruleAs<MatchRule>(grammar.idOf("keys")).captures();
    ASSERT_EQ(keys.size(), 8u);
    EXPECT_EQ(keys[1]->name(), "zero-one");  // "01" sorts after the index "1" and replaces it
    EXPECT_EQ(keys[3]->name(), "plus");
    EXPECT_EQ(keys[4]->name(), "four");
    EXPECT_EQ(keys[7]->name(), "seven");
    for (const std::size_t empty : {0u, 2u, 5u, 6u}) EXPECT_EQ(keys[empty], nullptr) << empty;

    const CaptureRuleList& retokenized = grammar.ruleAs<MatchRule>(grammar.idOf("retokenized")).captures();
    const RuleID again = retokenized[1]->retokenizeCapturedWithRuleID();
    ASSERT_NE(again, 0);
    const auto& includeOnly = grammar.ruleAs<IncludeOnlyRule>(again);
    EXPECT_TRUE(includeOnly.patterns().empty());
    EXPECT_FALSE(includeOnly.hasMissingPatterns());
    EXPECT_EQ(retokenized[2]->retokenizeCapturedWithRuleID(), 0);
}

TEST(RuleFactory, ECMAScriptKeyReadingHelpers) {
    struct Case {
        const char* key;
        std::optional<std::int64_t> parsed;
        bool arrayIndex;
    };
    const Case cases[] = {
        {"0", 0, true},          {"2", 2, true},        {"01", 1, false},       {" 7", 7, false},
        {"\xE3\x80\x80" "5", 5, false}, {"+1", 1, false}, {"-1", -1, false},    {"abc", std::nullopt, false},
        {"4294967294", 4294967294, true}, {"4294967295", 4294967295, false},  {"9x", 9, false},
        {"9223372036854775807", 9223372036854775807, false}, {"9223372036854775808", std::nullopt, false},
        {"", std::nullopt, false}, {"-", std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(parseDecimalInteger(c.key), c.parsed);
        EXPECT_EQ(isArrayIndex(c.key), c.arrayIndex);
    }
}

TEST(RuleFactory, EachRawShapeBecomesItsKindOfRule) {
    RuleTestGrammar grammar(R"json({"scopeName": "source.t", "patterns": [], "repository": {
        "emptyMatch": {"match": "", "begin": "b", "end": "e"},
        "emptyBegin": {"begin": "", "end": "e"},
        "emptyWhile": {"begin": "b", "while": ""},
        "while": {"begin": "b", "while": "w", "captures": {"1": {"name": "both"}}, "beginCaptures": {"1": {"name": "begin"}}},
        "nameOnly": {"match": "", "name": "n"},
        "lone": {"include": "#emptyBegin"},
        "holder": {"begin": "<", "end": ">", "patterns": [{"include": "#nameOnly"}, {"match": "x"}]}}})json");
    EXPECT_EQ(grammar.rule(grammar.idOf("emptyMatch"))->kind(), RuleKind::beginEnd);
    const auto& emptyBegin = grammar.ruleAs<BeginEndRule>(grammar.idOf("emptyBegin"));
    EXPECT_EQ(emptyBegin.debugBeginRegExp(), "");
    EXPECT_EQ(grammar.rule(grammar.idOf("emptyWhile"))->kind(), RuleKind::beginEnd);
    EXPECT_EQ(grammar.ruleAs<BeginEndRule>(grammar.idOf("emptyWhile")).debugEndRegExp(), "\xEF\xBF\xBF");
    const auto& whileRule = grammar.ruleAs<BeginWhileRule>(grammar.idOf("while"));
    EXPECT_EQ(whileRule.beginCaptures().at(1)->name(), "begin");
    EXPECT_EQ(whileRule.whileCaptures().at(1)->name(), "both");

    const auto& nameOnly = grammar.ruleAs<IncludeOnlyRule>(grammar.idOf("nameOnly"));
    EXPECT_TRUE(nameOnly.patterns().empty());
    EXPECT_EQ(nameOnly.name(), "n");
    const auto& lone = grammar.ruleAs<IncludeOnlyRule>(grammar.idOf("lone"));
    EXPECT_EQ(lone.patterns(), std::vector<RuleID>{grammar.idOf("emptyBegin")});
    const auto compiled = grammar.rule(grammar.idOf("holder"))->compile(grammar, std::nullopt);
    ASSERT_TRUE(compiled.has_value());
    EXPECT_EQ((*compiled)->regularExpressions(), (std::vector<std::string>{">", "x"}));
}

TEST(RuleFactory, MissingIncludesAreLeftOutAndRecordedUntilAGrammarCompletesThem) {
    RuleTestGrammar grammar(R"json({"scopeName": "source.t", "patterns": [], "repository": {
        "r": {"begin": "<", "end": ">", "patterns": [{"include": "#missing"}, {"match": "x"}]},
        "outer": {"patterns": [{"include": "#inner"}, {"match": "y"}]},
        "inner": {"patterns": [{"include": "source.other"}]},
        "entry": {"patterns": [{"include": "source.other#part"}]}}})json");
    const RuleID r = grammar.idOf("r");
    const auto& rule = grammar.ruleAs<BeginEndRule>(r);
    EXPECT_EQ(rule.patterns().size(), 1u);
    EXPECT_TRUE(rule.hasMissingPatterns());
    ASSERT_TRUE(grammar.factory.incompletePatternInputs().contains(r));
    EXPECT_EQ(grammar.factory.incompletePatternInputs().at(r).patterns->size(), 2u);

    // inner lacks its only include, so outer leaves it out too.
    const RuleID outer = grammar.idOf("outer");
    const RuleID inner = grammar.idOf("inner");
    const RuleID entry = grammar.idOf("entry");
    EXPECT_EQ(grammar.ruleAs<IncludeOnlyRule>(outer).patterns(), std::vector<RuleID>{inner + 1});
    EXPECT_TRUE(grammar.ruleAs<IncludeOnlyRule>(outer).hasMissingPatterns());
    EXPECT_FALSE(grammar.factory.refreshIncompletePatterns(grammar));

    grammar.known.emplace("source.other", rawGrammar(R"json({"scopeName": "source.other", "patterns": [{"match": "o"}],
        "repository": {"part": {"match": "p"}}})json"));
    EXPECT_TRUE(grammar.factory.refreshIncompletePatterns(grammar));
    EXPECT_FALSE(grammar.factory.refreshIncompletePatterns(grammar));

    const RawGrammar& other = grammar.prepared.at("source.other");
    const RuleID otherTop = grammar.factory.getCompiledRuleID(*other.repository["$self"], grammar, other.repository);
    EXPECT_EQ(grammar.ruleAs<IncludeOnlyRule>(inner).patterns(), std::vector<RuleID>{otherTop});
    EXPECT_FALSE(grammar.ruleAs<IncludeOnlyRule>(inner).hasMissingPatterns());
    EXPECT_EQ(grammar.ruleAs<IncludeOnlyRule>(outer).patterns(), (std::vector<RuleID>{inner, inner + 1}));
    EXPECT_EQ(grammar.ruleAs<IncludeOnlyRule>(entry).patterns().size(), 1u);
    EXPECT_EQ(grammar.rule(grammar.ruleAs<IncludeOnlyRule>(entry).patterns()[0])->kind(), RuleKind::match);
    // Only the list whose entry never exists stays recorded.
    EXPECT_EQ(grammar.factory.incompletePatternInputs().size(), 1u);
    EXPECT_TRUE(grammar.factory.incompletePatternInputs().contains(r));

    const auto compiled = grammar.rule(outer)->compile(grammar, std::nullopt);
    ASSERT_TRUE(compiled.has_value()) << compiled.error().describe();
    EXPECT_EQ((*compiled)->regularExpressions(), (std::vector<std::string>{"o", "y"}));
}

TEST(RuleFactory, ACopyOfARawRuleIsTheSameRuleAndAWrittenOneIsNot) {
    RuleTestGrammar grammar;
    RawRule raw = zorvik::lumoracore::testing::rawRule(R"json({"match": "a"})json");
    const RawRule copy = raw;
    const RuleID id = grammar.factory.getCompiledRuleID(raw, grammar, grammar.repository);
    EXPECT_EQ(grammar.factory.getCompiledRuleID(copy, grammar, grammar.repository), id);
    raw.setName("written");
    EXPECT_NE(grammar.factory.getCompiledRuleID(raw, grammar, grammar.repository), id);
}

}  // namespace ZORVIK_UNITY_ID
