#include "LumoraCore/TextMate/Tokenizer/TokenizerTestSupport.h"

#include "LumoraCore/TextMate/Tokenizer/LineTokenizer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace zorvik::lumoracore;
using namespace zorvik::lumoracore::testing;

namespace ZORVIK_UNITY_ID {

struct LinesCase {
    const char* name;
    std::string grammar;
    std::vector<std::string> lines;
    std::vector<std::vector<std::string>> expected;
    int finalDepth = 0;  // 0: not checked
};

std::string grammarOf(const std::string& patterns, const std::string& extra = "") {
    return R"J({"scopeName": "source.t", "patterns": )J" + patterns + extra + "}";
}

TEST(LineTokenizer, WalksRulesCapturesAndInjectionsLineByLine) {
    const std::vector<LinesCase> cases = {
        {"nothing matches: one token over the line, newline included",
         grammarOf(R"J([{"match": "q", "name": "q"}])J"),
         {"ab", ""},
         {{"0-3 source.t"}, {"0-1 source.t"}},
         1},
        {"begin and end across lines, content name inside only",
         grammarOf(R"J([{"begin": "/\\*", "end": "\\*/", "name": "comment", "contentName": "inner"},
                       {"match": "\\bint\\b", "name": "keyword"}])J"),
         {"int /* a", "b */ int"},
         {{"0-3 source.t keyword", "3-4 source.t", "4-6 source.t comment", "6-9 source.t comment inner"},
          {"0-2 source.t comment inner", "2-4 source.t comment", "4-5 source.t", "5-8 source.t keyword"}},
         1},
        {"begin and while: the while pattern keeps the rule open, a miss pops it",
         grammarOf(R"J([{"begin": "^>", "while": "^>", "name": "quote", "patterns": [{"match": "x", "name": "x"}]}])J"),
         {"> x", "> y", "z"},
         {{"0-1 source.t quote", "1-2 source.t quote", "2-3 source.t quote x"},
          {"0-1 source.t quote", "1-4 source.t quote"},
          {"0-2 source.t"}},
         1},
        {"while captures and a while rule left open at the line's end",
         grammarOf(R"J([{"begin": "^(>)", "while": "^(>)", "name": "quote",
                        "beginCaptures": {"1": {"name": "mark"}}, "whileCaptures": {"1": {"name": "again"}}}])J"),
         {">a", ">b"},
         {{"0-1 source.t quote mark", "1-3 source.t quote"}, {"0-1 source.t quote again", "1-3 source.t quote"}},
         2},
        {"captures with patterns are tokenized again, plain captures open a scope",
         grammarOf(R"J([{"match": "(\\w+)=(\\d+)",
                        "captures": {"1": {"name": "key", "patterns": [{"match": "_", "name": "under"}]},
                                     "2": {"name": "num"}}}])J"),
         {"a_b=12"},
         {{"0-1 source.t key", "1-2 source.t key under", "2-3 source.t key", "3-4 source.t", "4-6 source.t num"}}},
        {"a nested capture closes before its enclosing group; empty and missing groups give nothing",
         grammarOf(R"J([{"match": "((a)b)(x?)(y)?", "captures": {"1": {"name": "outer"}, "2": {"name": "inner"},
                                                               "3": {"name": "empty"}, "4": {"name": "never"}}}])J"),
         {"abc"},
         {{"0-1 source.t outer inner", "1-2 source.t outer", "2-4 source.t"}}},
        {"capture references in names",
         grammarOf(R"J([{"match": "<(\\w+)>", "name": "tag.$1", "captures": {"1": {"name": "n.${1:/upcase}"}}}])J"),
         {"<em>"},
         {{"0-1 source.t tag.em", "1-3 source.t tag.em n.EM", "3-4 source.t tag.em"}}},
        {"an end pattern with a back-reference to the begin match",
         grammarOf(R"J([{"begin": "<<(\\w+)", "end": "^\\1$", "name": "heredoc"}])J"),
         {"x <<EOF", "END", "EOF", "y"},
         {{"0-2 source.t", "2-7 source.t heredoc"}, {"0-4 source.t heredoc"}, {"0-3 source.t heredoc"},
          {"0-2 source.t"}},
         1},
        {"a rule that ends where it began makes no endless loop: the line closes with its scopes",
         grammarOf(R"J([{"begin": "(?=a)", "end": "(?=a)", "name": "e"}])J"),
         {"ab"},
         {{"0-3 source.t e"}},
         2},
        {"a begin rule that pushes itself again without advancing closes the line under the first push",
         grammarOf(R"J([{"begin": "(?=x)", "end": "y", "name": "b", "patterns": [{"include": "$self"}]}])J"),
         {"xz", "zy"},
         {{"0-3 source.t b"}, {"0-1 source.t b", "1-2 source.t b"}},
         1},
        {"an empty match rule closes the line one level below the rule around it",
         grammarOf(R"J([{"begin": "<", "end": ">", "name": "b", "patterns": [{"match": "(?=a)", "name": "m"}]}])J"),
         {"<ab", "a>"},
         {{"0-1 source.t b", "1-4 source.t"}, {"0-3 source.t"}},
         1},
        {"a begin match that takes the newline lets \\G match at the next line's start",
         grammarOf(R"J([{"begin": "a\\n", "end": "c", "name": "blk", "patterns": [{"match": "\\Gb", "name": "gb"}]}])J"),
         {"a", "bb"},
         {{"0-2 source.t blk"}, {"0-1 source.t blk gb", "1-3 source.t blk"}},
         2},
        {"without the newline in the begin match \\G does not match on the next line",
         grammarOf(R"J([{"begin": "a", "end": "c", "name": "blk", "patterns": [{"match": "\\Gb", "name": "gb"}]}])J"),
         {"a", "bb"},
         {{"0-1 source.t blk"}, {"0-3 source.t blk"}},
         2},
        {"\\A matches on the first line only",
         grammarOf(R"J([{"match": "\\Ax", "name": "first"}])J"),
         {"x", "x"},
         {{"0-1 source.t first"}, {"0-2 source.t"}}},
        {"offsets count UTF-16 units: CJK, an emoji, a tab and a NUL",
         grammarOf(R"J([{"match": "[a-z]+|\\p{Han}+", "name": "w"}])J"),
         {"日本 x😀\ty", std::string("a\0b", 3)},
         {{"0-2 source.t w", "2-3 source.t", "3-4 source.t w", "4-7 source.t", "7-8 source.t w"},
          {"0-1 source.t w", "1-2 source.t", "2-3 source.t w"}}},
        {"includes of repository entries and of $self",
         grammarOf(R"J([{"include": "#paren"}])J",
                   R"J(, "repository": {"paren": {"begin": "\\(", "end": "\\)", "name": "p",
                                                  "patterns": [{"include": "$self"}]}})J"),
         {"((x))"},
         {{"0-1 source.t p", "1-2 source.t p p", "2-3 source.t p p", "3-4 source.t p p", "4-5 source.t p"}}},
        {"an empty scope name starts with the root scope \"unknown\"",
         R"J({"scopeName": "", "patterns": [{"match": "a", "name": "a"}]})J",
         {"ab"},
         {{"0-1 unknown a", "1-3 unknown"}}},
    };
    for (const LinesCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto registry = registryWith({c.grammar});
        auto grammar = registry->grammarForScopeName(grammarFrom(c.grammar).scopeName);
        ASSERT_NE(grammar, nullptr);
        TokenizedLines got = tokenizeLines(*grammar, c.lines);
        EXPECT_EQ(got.lines, c.expected);
        if (c.finalDepth != 0 && got.state) {
            EXPECT_EQ(got.state->depth(), c.finalDepth);
        }
    }
}

TEST(LineTokenizer, InjectionsTieWithTheRuleByPriority) {
    struct InjectionCase {
        const char* name;
        const char* injections;
        const char* line;
        std::vector<std::string> expected;
    };
    const std::vector<InjectionCase> cases = {
        {"a left-priority injection wins a tie with the rule",
         R"J({"L:source.t": {"patterns": [{"match": "ab", "name": "left"}]}})J", "ab", {"0-2 source.t left"}},
        {"a plain injection loses a tie with the rule",
         R"J({"source.t": {"patterns": [{"match": "ab", "name": "plain"}]}})J", "ab", {"0-2 source.t own"}},
        {"a right-priority injection loses a tie with the rule",
         R"J({"R:source.t": {"patterns": [{"match": "ab", "name": "right"}]}})J", "ab", {"0-2 source.t own"}},
        {"an injection that starts earlier wins whatever its priority",
         R"J({"R:source.t": {"patterns": [{"match": "xa", "name": "right"}]}})J", "xab",
         {"0-2 source.t right", "2-4 source.t"}},
        {"of two injections at the same start the one of lower priority value wins",
         R"J({"R:source.t": {"patterns": [{"match": "x", "name": "right"}]},
             "L:source.t": {"patterns": [{"match": "x", "name": "left"}]}})J", "x", {"0-1 source.t left"}},
        {"an injection whose selector rejects the scopes is not tried",
         R"J({"L:source.t string": {"patterns": [{"match": "ab", "name": "left"}]}})J", "ab", {"0-2 source.t own"}},
    };
    for (const InjectionCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string json = grammarOf(R"J([{"match": "ab", "name": "own"}])J", std::string(", \"injections\": ") + c.injections);
        auto registry = registryWith({json});
        auto grammar = registry->grammarForScopeName("source.t");
        ASSERT_NE(grammar, nullptr);
        EXPECT_EQ(tokenizeLines(*grammar, {c.line}).lines, std::vector<std::vector<std::string>>{c.expected});
    }
}

TEST(LineTokenizer, TheRuleStackAndTheScopeChainStopAtTheirLimits) {
    const std::string nesting =
        grammarOf(R"J([{"begin": "\\(", "end": "\\)", "patterns": [{"include": "$self"}]}, {"match": "m", "name": "m"}])J");
    auto registry = registryWith({nesting});
    auto grammar = registry->grammarForScopeName("source.t");
    struct DepthCase {
        int opens;
        const char* tail;
        std::optional<int> tooDeep;  // none: the line tokenizes
    };
    // The root is element 1: 999 begins reach 1000, a match rule inside them is pushed too.
    for (const DepthCase& c : {DepthCase{999, "", std::nullopt}, DepthCase{1000, "", 1001},
                               DepthCase{998, "m", std::nullopt}, DepthCase{999, "m", 1001}}) {
        SCOPED_TRACE(fmt::format("{} opens, tail '{}'", c.opens, c.tail));
        auto result = grammar->tokenizeLine2(std::string(static_cast<std::size_t>(c.opens), '(') + c.tail, nullptr);
        if (!c.tooDeep) {
            ASSERT_TRUE(result.has_value()) << describe(result.error());
            EXPECT_EQ(result->ruleStack->depth(), c.opens + 1);
        } else {
            ASSERT_FALSE(result.has_value());
            EXPECT_EQ(std::get<ZorvikPatchError>(result.error()), ZorvikPatchError::ruleStackTooDeep(*c.tooDeep));
        }
    }
    // The grammar stays usable after the failure.
    EXPECT_TRUE(grammar->tokenizeLine2("(m)", nullptr).has_value());

    // 1 root scope plus the names a match rule pushes: 4000 in all is the most.
    for (const auto& [names, expected] : std::vector<std::pair<int, std::optional<int>>>{{3999, std::nullopt}, {4000, 4001}}) {
        SCOPED_TRACE(names);
        std::string name = "n";
        for (int i = 1; i < names; ++i) name += " n";
        auto chain = registryWith({grammarOf(R"J([{"match": "a", "name": ")J" + name + R"J("}])J")});
        auto result = chain->grammarForScopeName("source.t")->tokenizeLine2("a", nullptr);
        if (!expected) {
            EXPECT_TRUE(result.has_value());
        } else {
            ASSERT_FALSE(result.has_value());
            EXPECT_EQ(std::get<ZorvikPatchError>(result.error()), ZorvikPatchError::ruleStackTooDeep(*expected));
        }
    }
}

TEST(LineTokenizer, ACaptureThatRetokenizesItselfEndsAtTheStackLimitNotTheThreadStack) {
    auto registry = registryWith({grammarOf(R"J([{"include": "#a"}])J",
                                            R"J(, "repository": {"a": {"match": "(a)",
                                                  "captures": {"1": {"patterns": [{"include": "#a"}]}}}})J")});
    auto result = registry->grammarForScopeName("source.t")->tokenizeLine2("a", nullptr);
    ASSERT_FALSE(result.has_value());
    // Each level adds the match rule's element (checked) and the capture's (not checked): the
    // match pushed over the capture element at depth 1001 is refused.
    EXPECT_EQ(std::get<ZorvikPatchError>(result.error()), ZorvikPatchError::ruleStackTooDeep(1002));
}

TEST(LineTokenizer, StatesCarryBetweenLinesAndCompareEqualWhenTokenizedAgain) {
    auto registry = registryWith({grammarOf(R"J([{"begin": "\"", "end": "\"", "name": "string"}])J")});
    auto grammar = registry->grammarForScopeName("source.t");
    auto first = grammar->tokenizeLine2("a \"b", nullptr);
    ASSERT_TRUE(first.has_value());
    auto again = grammar->tokenizeLine2("a \"b", StateStackImpl::INITIAL());
    ASSERT_TRUE(again.has_value());
    EXPECT_TRUE(first->ruleStack->equals(again->ruleStack.get()));
    EXPECT_EQ(first->tokens, again->tokens);
    auto next = grammar->tokenizeLine2("c\" d", first->ruleStack);
    ASSERT_TRUE(next.has_value());
    EXPECT_EQ(next->ruleStack->depth(), 1);
    // The string's colour (id 4) up to its end, then the default colour (id 1).
    ASSERT_EQ(next->tokens.size(), 4u);
    EXPECT_EQ(next->tokens[0], 0u);
    EXPECT_EQ(EncodedTokenMetadata::getForeground(next->tokens[1]), 4u);
    EXPECT_EQ(EncodedTokenMetadata::getTokenType(next->tokens[1]), StandardTokenType::string);
    EXPECT_EQ(next->tokens[2], 2u);
    EXPECT_EQ(EncodedTokenMetadata::getForeground(next->tokens[3]), 1u);
}

TEST(LineTokenizer, ErrorsCarryTheirFixedTexts) {
    EXPECT_EQ(TextMateTokenizerError::unexpectedEndRule(7).describe(),
              "Synthetic end rule matched while rule 7 was not a begin/end rule.");
    EXPECT_EQ(TextMateTokenizerError::scannerReturnedNoCaptures().describe(),
              "A TextMate scanner match did not contain its full-match capture.");
    const TokenizeLineError cancelled = TokenizeCancelled();
    EXPECT_TRUE(isCancellation(cancelled));
    EXPECT_FALSE(isCancellation(TokenizeLineError(ZorvikPatchError::includeCycle())));
    EXPECT_TRUE(toAnyError(cancelled).isCancellation());
}

TEST(LineTokenizer, ABrokenPatternFailsTheLineAndAHopelessPatternMatchesNothing) {
    auto broken = registryWith({grammarOf(R"J([{"match": "(", "name": "x"}])J")});
    auto result = broken->grammarForScopeName("source.t")->tokenizeLine2("(", nullptr);
    ASSERT_FALSE(result.has_value());
    EXPECT_TRUE(std::holds_alternative<OnigurumaError>(result.error()));

    // Exponential backtracking runs into the engine's retry limit, which counts as no match.
    auto hopeless = registryWith({grammarOf(R"J([{"match": "(a|a|a|a)*c", "name": "x"}])J")});
    auto line = hopeless->grammarForScopeName("source.t")->tokenizeLine(std::string(40, 'a'), nullptr);
    ASSERT_TRUE(line.has_value());
    EXPECT_EQ(tokenTexts(line->tokens), (std::vector<std::string>{"0-41 source.t"}));
}

}  // namespace ZORVIK_UNITY_ID

namespace ZORVIK_UNITY_ID {

// Lines of 1000 bytes and more are searched pattern by pattern with cached results.
TEST(LineTokenizer, ALongLineGivesTheTokensOfItsShortPieces) {
    auto registry = registryWith({grammarOf(R"J([{"match": "\\b[a-z]+\\b", "name": "keyword"},
                                               {"begin": "\"", "end": "\"", "name": "string"}])J")});
    auto grammar = registry->grammarForScopeName("source.t");
    std::string line;
    std::vector<std::string> expected;
    while (line.size() < 5000) {
        const auto at = static_cast<std::int64_t>(line.size());
        line += "ab \"q\" ";
        expected.push_back(fmt::format("{}-{} source.t keyword", at, at + 2));
        expected.push_back(fmt::format("{}-{} source.t", at + 2, at + 3));
        expected.push_back(fmt::format("{}-{} source.t string", at + 3, at + 4));
        expected.push_back(fmt::format("{}-{} source.t string", at + 4, at + 5));
        expected.push_back(fmt::format("{}-{} source.t string", at + 5, at + 6));
        expected.push_back(fmt::format("{}-{} source.t", at + 6, at + 7));
    }
    expected.pop_back();  // the last space with the newline
    expected.push_back(fmt::format("{}-{} source.t", line.size() - 1, line.size() + 1));
    ASSERT_GE(line.size(), 5000u);
    auto result = grammar->tokenizeLine(line, nullptr);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(tokenTexts(result->tokens), expected);
}

TEST(LineTokenizer, ALineMetAgainGetsTheTokensOfItsOwnState) {
    // The same texts recur in states that differ only in the end pattern a begin match made, or
    // only in the scope names a capture gave; the second round meets every line a second time.
    auto registry = registryWith({grammarOf(R"J([{"begin": "<<(\\w+)$", "end": "^\\1$", "name": "heredoc"},
        {"begin": "(\\w+)\\(", "end": "\\)", "contentName": "args.$1", "patterns": [{"include": "$self"}]},
        {"match": "\\bx\\b", "name": "keyword"}])J")});
    auto grammar = registry->grammarForScopeName("source.t");
    const std::vector<std::string> lines = {"x", "<<EOF", "x", "END", "EOF", "<<END", "EOF", "x", "END",
                                            "f(", "x", ")", "g(", "x", ")", "x"};
    const std::vector<std::vector<std::string>> expected = {
        {"0-1 source.t keyword"}, {"0-5 source.t heredoc"}, {"0-2 source.t heredoc"}, {"0-4 source.t heredoc"},
        {"0-3 source.t heredoc"}, {"0-5 source.t heredoc"}, {"0-4 source.t heredoc"}, {"0-2 source.t heredoc"},
        {"0-3 source.t heredoc"}, {"0-2 source.t"}, {"0-1 source.t args.f keyword"}, {"0-1 source.t"},
        {"0-2 source.t"}, {"0-1 source.t args.g keyword"}, {"0-1 source.t"}, {"0-1 source.t keyword"}};
    StateStackPtr state;
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "first round" : "second round");
        const TokenizedLines tokenized = tokenizeLines(*grammar, lines, state);
        EXPECT_EQ(tokenized.lines, expected);
        state = tokenized.state;
        ASSERT_EQ(state->depth(), 1);
    }
}

}  // namespace ZORVIK_UNITY_ID
