#include "LumoraCore/TextMate/Rules/Rule.h"

#include "LumoraCore/TextMate/Rules/TextMateRuleError.h"
#include "LumoraCore/TextMate/Scopes/ZorvikPatch.h"
#include "LumoraCore/TextMate/Rules/RuleTestGrammar.h"

#include "FileKitCore/Text/UnicodeText.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>

using namespace zorvik::lumoracore;
using zorvik::filekitcore::AnyError;
using zorvik::lumoracore::testing::RuleTestGrammar;

namespace ZORVIK_UNITY_ID {

const std::string never = "\xEF\xBF\xBF";  // U+FFFF

std::string repeated(std::string_view piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += piece;
    return out;
}

std::size_t utf16Units(const std::string& text) { return zorvik::filekitcore::unicode::utf16Length(text); }

TEST(RegexSource, CaptureReferencesInNamesExpandFromTheLine) {
    struct Case {
        const char* name;
        std::string text;
        std::string line;
        std::vector<OnigCaptureIndex> captures;
        std::string expanded;
    };
    const Case cases[] = {
        {"leading full stops are dropped", "string.$1", "..rb", {{0, 4}, {0, 4}}, "string.rb"},
        {"so is the mark a full stop carries", "x.$1", ".\xCC\x81y", {{0, 3}, {0, 3}}, "x.y"},
        {"upcase", "${1:/upcase}", "ab", {{0, 2}, {0, 2}}, "AB"},
        {"full upper-case mapping", "${1:/upcase}", "stra\xC3\x9F" "e", {{0, 6}, {0, 6}}, "STRASSE"},
        {"downcase", "a.${1:/downcase}.b", "XY", {{0, 2}, {0, 2}}, "a.xy.b"},
        {"a case command without its brace stays", "${1:/upcase", "ab", {{0, 2}, {0, 2}}, "${1:/upcase"},
        {"an unknown command stays", "${1:/capitalize}", "ab", {{0, 2}, {0, 2}}, "${1:/capitalize}"},
        {"a group beyond the captures stays", "$12", "ab", {{0, 2}, {0, 1}}, "$12"},
        {"a start after the end", "$1", "abc", {{0, 3}, {3, 1}}, "bc"},
        {"a start past the line end", "[$1]", "abc", {{0, 3}, {7, 9}}, "[]"},
        {"a dollar sign without digits", "$x$", "ab", {{0, 2}}, "$x$"},
        {"UTF-16 offsets", "$1", "\xF0\x9F\x98\x80z", {{0, 3}, {2, 3}}, "z"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(RegexSource::replaceCaptures(c.text, c.line, c.captures), c.expanded);
    }
    EXPECT_TRUE(RegexSource::hasCaptures("a.$1"));
    EXPECT_TRUE(RegexSource::hasCaptures("${2:/downcase}"));
    EXPECT_FALSE(RegexSource::hasCaptures("${2:/downcase"));
    EXPECT_FALSE(RegexSource::hasCaptures("a.$b"));
    EXPECT_FALSE(RegexSource::hasCaptures(std::nullopt));
}

TEST(RegexSource, ExpandedNamesStopAt1024UnitsOr1024References) {
    const std::vector<OnigCaptureIndex> one{{0, 1}, {0, 1}};
    EXPECT_EQ(RegexSource::replaceCaptures(repeated("$1", 2000), "q", one), std::string(1024, 'q'));

    const std::vector<OnigCaptureIndex> empty{{0, 1}, {1, 1}};
    const std::string text = repeated("$1", 1023) + "a" + repeated("$1", 77) + "b";
    EXPECT_EQ(RegexSource::replaceCaptures(text, "q", empty), "a");

    // A replacement is cut to the room left; a cut between the halves of a pair ends one unit short.
    const std::string face = "\xF0\x9F\x98\x80";
    const std::string faces = repeated(face, 600);
    const std::vector<OnigCaptureIndex> all{{0, 1200}, {0, 1200}};
    EXPECT_EQ(RegexSource::replaceCaptures("$1", faces, all), repeated(face, 512));
    const std::string cut = RegexSource::replaceCaptures("a$1", faces, all);
    EXPECT_EQ(cut, "a" + repeated(face, 511));
    EXPECT_EQ(utf16Units(cut), 1023u);
    EXPECT_EQ(RegexSource::replaceCaptures(std::string(1023, 'a') + face + "b", "", {{0, 0}}), std::string(1023, 'a'));
}

TEST(RegexSource, TheProbeCountsReferencesAndCutsPerCall) {
    auto counter = std::make_shared<ZorvikReplacementCounter>();
    const ZorvikPatchProbe::Binding binding(counter);
    EXPECT_EQ(RegexSource::replaceCaptures("$1.${1:/upcase}", "ab", {{0, 2}, {0, 2}}), "ab.AB");
    EXPECT_EQ(counter->state(), (ZorvikReplacementCounter::Counts{.captureStrings = 1, .captureUnits = 2, .references = 2}));
    RegexSource::replaceCaptures("$1$2$9", "..abc", {{0, 5}, {0, 5}, {1, 2}});
    EXPECT_EQ(counter->state(), (ZorvikReplacementCounter::Counts{.captureStrings = 3, .captureUnits = 8, .references = 4}));
}

TEST(Rule, NamesAreStoredWithoutEmptyTextsAndExpandOnlyWithALine) {
    const CaptureRule unnamed(std::nullopt, 3, std::string(), std::string(), 0);
    EXPECT_EQ(unnamed.name(), std::nullopt);
    EXPECT_EQ(unnamed.contentName(), std::nullopt);
    EXPECT_EQ(unnamed.getName("x", nullptr), std::nullopt);
    EXPECT_EQ(unnamed.debugName(), "CaptureRule#3 @ unknown");

    const std::vector<OnigCaptureIndex> captures{{0, 2}, {0, 2}};
    const CaptureRule named(TextMateLocation{"/g/dir/x.tmLanguage.json//", 12, 3}, 4, "k.$1", "c.${1:/upcase}", 0);
    EXPECT_TRUE(named.nameIsCapturing());
    EXPECT_EQ(named.getName(std::nullopt, &captures), "k.$1");
    EXPECT_EQ(named.getName("ab", &captures), "k.ab");
    EXPECT_EQ(named.getContentName("ab", captures), "c.AB");
    EXPECT_EQ(named.debugName(), "CaptureRule#4 @ x.tmLanguage.json:12");
    const CaptureRule nameless(TextMateLocation{std::nullopt, 5, 0}, 6, "n", std::nullopt, 0);
    EXPECT_EQ(nameless.debugName(), "CaptureRule#6 @ unknown:5");
}

TEST(Rule, TheEndPatternStandsFirstOrLastWithItsOwnID) {
    for (const bool last : {false, true}) {
        SCOPED_TRACE(last);
        RuleTestGrammar grammar(last ? R"({"scopeName": "source.t", "patterns": [], "repository": {
                "r": {"begin": "<", "end": ">", "applyEndPatternLast": true, "patterns": [{"match": "m"}]}}})"
                                     : R"({"scopeName": "source.t", "patterns": [], "repository": {
                "r": {"begin": "<", "end": ">", "patterns": [{"match": "m"}]}}})");
        auto& rule = grammar.ruleAs<BeginEndRule>(grammar.idOf("r"));
        const auto compiled = rule.compile(grammar, std::nullopt);
        ASSERT_TRUE(compiled.has_value()) << compiled.error().describe();
        const RuleID m = rule.patterns().at(0);
        const std::vector<RuleID> ids = last ? std::vector<RuleID>{m, endRuleID} : std::vector<RuleID>{endRuleID, m};
        const std::vector<std::string> texts = last ? std::vector<std::string>{"m", ">"} : std::vector<std::string>{">", "m"};
        EXPECT_EQ((*compiled)->ruleIDs(), ids);
        EXPECT_EQ((*compiled)->regularExpressions(), texts);
    }
}

TEST(Rule, AnEndWithBackReferencesIsCompiledPerResolvedTextAndReused) {
    RuleTestGrammar grammar(R"json({"scopeName": "source.t", "patterns": [], "repository": {
        "r": {"begin": "(\\w+)", "end": "\\1", "patterns": [{"match": "m"}]},
        "w": {"begin": "(\\w+)", "while": "\\1"}}})json");
    auto& rule = grammar.ruleAs<BeginEndRule>(grammar.idOf("r"));
    EXPECT_TRUE(rule.endHasBackReferences());

    const auto missing = rule.compile(grammar, std::nullopt);
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error(), AnyError(TextMateRuleError::missingResolvedEndPattern()));
    EXPECT_EQ(missing.error().describe(), "A begin/end rule with back references requires a resolved end pattern");
    EXPECT_EQ(grammar.library.scannersMade, 0);

    const auto resolved = rule.getEndWithResolvedBackReferences("abc", {{0, 3}, {0, 3}});
    ASSERT_TRUE(resolved.has_value());
    EXPECT_EQ(*resolved, "abc");
    const CompiledRulePtr abc = *rule.compile(grammar, "abc");
    const CompiledRulePtr abd = *rule.compile(grammar, "abd");
    EXPECT_NE(abc, abd);
    EXPECT_EQ(abc->scanner(), nullptr);
    EXPECT_EQ(*rule.compile(grammar, "abd"), abd);
    EXPECT_EQ(grammar.library.scannersMade, 2);
    EXPECT_EQ(abd->regularExpressions(), (std::vector<std::string>{"abd", "m"}));
    EXPECT_EQ(rule.debugEndRegExp(), "\\1");  // the rule's own source never changes

    auto& whileRule = grammar.ruleAs<BeginWhileRule>(grammar.idOf("w"));
    const auto unresolved = whileRule.compileWhile(grammar, std::nullopt);
    ASSERT_TRUE(unresolved.has_value());
    EXPECT_EQ((*unresolved)->regularExpressions(), std::vector<std::string>{never});
    EXPECT_EQ((*unresolved)->ruleIDs(), std::vector<RuleID>{whileRuleID});
    EXPECT_EQ((*whileRule.compileWhile(grammar, "ab"))->regularExpressions(), std::vector<std::string>{"ab"});
}

TEST(Rule, IncludeOnlyChainsAreBoundedAndMayNotCycle) {
    // r0 includes r1, ... up to r<depth>, which holds a match.
    const auto chain = [](int depth) {
        std::string repository;
        for (int i = 0; i < depth; ++i) repository += fmt::format(R"("r{}": {{"patterns": [{{"include": "#r{}"}}]}},)", i, i + 1);
        repository += fmt::format(R"("r{}": {{"patterns": [{{"match": "deep"}}]}})", depth);
        return fmt::format(R"({{"scopeName": "source.t", "patterns": [], "repository": {{{}}}}})", repository);
    };
    {
        RuleTestGrammar grammar(chain(64).c_str());
        const auto compiled = grammar.rule(grammar.idOf("r0"))->compile(grammar, std::nullopt);
        ASSERT_TRUE(compiled.has_value()) << compiled.error().describe();
        EXPECT_EQ((*compiled)->regularExpressions(), std::vector<std::string>{"deep"});
    }
    {
        RuleTestGrammar grammar(chain(65).c_str());
        Rule& top = *grammar.rule(grammar.idOf("r0"));
        for (int attempt = 0; attempt < 2; ++attempt) {
            const auto compiled = top.compile(grammar, std::nullopt);
            ASSERT_FALSE(compiled.has_value());
            EXPECT_EQ(compiled.error(), AnyError(ZorvikPatchError::includeTooDeep(65)));
        }
        EXPECT_EQ(grammar.library.scannersMade, 0);
    }
    RuleTestGrammar grammar(R"({"scopeName": "source.t", "patterns": [], "repository": {
        "a": {"patterns": [{"include": "#b"}]},
        "b": {"patterns": [{"include": "#a"}, {"match": "x"}]},
        "twice": {"patterns": [{"include": "#c"}, {"match": "y"}, {"include": "#c"}]},
        "c": {"patterns": [{"match": "z"}]},
        "list": {"begin": "<", "end": ">", "patterns": [{"include": "#a"}]}}})");
    const auto cycle = grammar.rule(grammar.idOf("a"))->compileAG(grammar, std::nullopt, true, true);
    ASSERT_FALSE(cycle.has_value());
    EXPECT_EQ(cycle.error(), AnyError(ZorvikPatchError::includeCycle()));
    EXPECT_FALSE(grammar.rule(grammar.idOf("list"))->compile(grammar, std::nullopt).has_value());

    const auto once = grammar.rule(grammar.idOf("twice"))->compile(grammar, std::nullopt);
    ASSERT_TRUE(once.has_value());
    EXPECT_EQ((*once)->regularExpressions(), (std::vector<std::string>{"z", "y"}));
}

TEST(Rule, MissingRulesAndCaptureRulesFailWithTheirTexts) {
    RuleTestGrammar grammar;
    Rule* capture = grammar.factory.createCaptureRule(grammar, std::nullopt, "c", std::nullopt, 0);
    Rule* dangling = grammar.registerRule([](RuleID id) {
        return std::make_shared<IncludeOnlyRule>(std::nullopt, id, std::nullopt, std::nullopt,
                                                 CompilePatternsResult{{99}, false});
    });
    const auto missing = dangling->compile(grammar, std::nullopt);
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error(), AnyError(TextMateRuleError::missingRule(99)));
    EXPECT_EQ(missing.error().describe(), "No compiled TextMate rule is registered for id 99");

    RegExpSourceList list;
    const auto collected = capture->collectPatterns(grammar, list);
    ASSERT_FALSE(collected.has_value());
    EXPECT_EQ(collected.error(), AnyError(TextMateRuleError::unsupportedCaptureRuleOperation()));
    EXPECT_EQ(collected.error().describe(), "Capture rules cannot be collected or compiled directly");
    EXPECT_FALSE(capture->compileAG(grammar, std::nullopt, false, false).has_value());
}

TEST(Rule, DisposingDropsCompilationsThatAreBuiltAgainOnNextUse) {
    RuleTestGrammar grammar(R"({"scopeName": "source.t", "patterns": [], "repository": {
        "r": {"begin": "<", "end": ">", "patterns": [{"include": "#r"}, {"match": "\\Gm"}]}}})");
    Rule& rule = *grammar.rule(grammar.idOf("r"));
    const CompiledRulePtr before = *rule.compileAG(grammar, std::nullopt, false, true);
    // A rule that names itself contributes its begin pattern once.
    EXPECT_EQ(before->regularExpressions(), (std::vector<std::string>{">", "<", "\\Gm"}));
    rule.dispose();
    EXPECT_EQ(before->scanner(), nullptr);
    const CompiledRulePtr after = *rule.compileAG(grammar, std::nullopt, false, true);
    EXPECT_NE(after, before);
    EXPECT_EQ(after->regularExpressions(), before->regularExpressions());
    EXPECT_EQ(grammar.library.scannersMade, 2);
}

}  // namespace ZORVIK_UNITY_ID
