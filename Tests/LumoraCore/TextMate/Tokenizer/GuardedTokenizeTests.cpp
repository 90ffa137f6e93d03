#include "LumoraCore/TextMate/Rules/TextMateOnigLibrary.h"
#include "LumoraCore/TextMate/Scanner/TextMateOnigScanner.h"
#include "LumoraCore/TextMate/Tokenizer/TokenizerTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace zorvik::lumoracore;
using namespace zorvik::lumoracore::testing;

namespace ZORVIK_UNITY_ID {

constexpr std::uint64_t start = 1'000'000'000'000;

// Answers the first reading with the start time and every later one with the given time.
std::shared_ptr<ZorvikClockOverride> jumpingClock(std::uint64_t later, std::shared_ptr<int> readings) {
    return std::make_shared<ZorvikClockOverride>([later, readings] { return (*readings)++ == 0 ? start : later; });
}

const char* const words = R"J({"scopeName": "source.t", "patterns": [
    {"match": "\\w+", "name": "keyword"},
    {"begin": "^>", "while": "^>", "name": "quote"}]})J";

TEST(GuardedTokenize, TheDeadlineStopsTheLineOnlyOnceTheClockIsPastIt) {
    auto registry = registryWith({words});
    auto grammar = registry->grammarForScopeName("source.t");
    const std::uint64_t deadline = start + 5 * 1'000'000;
    struct Case {
        const char* name;
        std::int64_t timeLimit;
        std::uint64_t later;
        bool stoppedEarly;
    };
    for (const Case& c : {Case{"a clock at the deadline goes on", 5, deadline, false},
                          Case{"one nanosecond later stops", 5, deadline + 1, true},
                          Case{"no limit: the clock does not matter", 0, deadline * 2, false},
                          Case{"a negative limit is no limit", -3, deadline * 2, false}}) {
        SCOPED_TRACE(c.name);
        auto readings = std::make_shared<int>(0);
        ZorvikPatchClock::Binding bound(jumpingClock(c.later, readings));
        auto result = grammar->tokenizeLine2("ab cd", nullptr, TokenizeGuard{c.timeLimit, nullptr});
        ASSERT_TRUE(result.has_value());
        EXPECT_EQ(result->stoppedEarly, c.stoppedEarly);
        if (c.stoppedEarly) {
            // Stopped before the first search: the root state, one token over the whole line.
            EXPECT_EQ(result->ruleStack->depth(), 1);
            ASSERT_EQ(result->tokens.size(), 2u);
            EXPECT_EQ(result->tokens[0], 0u);
            EXPECT_EQ(EncodedTokenMetadata::getForeground(result->tokens[1]), 1u);
        } else {
            EXPECT_EQ(result->tokens.size(), 6u);  // ab, space, cd
        }
        EXPECT_EQ(*readings > 1, c.timeLimit > 0);
    }
    EXPECT_EQ(ZorvikPatchClock::override(), nullptr);
}

TEST(GuardedTokenize, APassedDeadlineEndsTheWhileCheckWithTheStateUnchanged) {
    auto registry = registryWith({words});
    auto grammar = registry->grammarForScopeName("source.t");
    auto open = grammar->tokenizeLine2(">", nullptr);
    ASSERT_TRUE(open.has_value());
    ASSERT_EQ(open->ruleStack->depth(), 2);
    auto readings = std::make_shared<int>(0);
    ZorvikPatchClock::Binding bound(jumpingClock(start + 2'000'000, readings));
    // Without the deadline the line "x" would end the quote.
    auto result = grammar->tokenizeLine2("x", open->ruleStack, TokenizeGuard{1, nullptr});
    ASSERT_TRUE(result.has_value());
    EXPECT_TRUE(result->stoppedEarly);
    EXPECT_EQ(result->ruleStack->depth(), 2);
}

// The real scanner, whose compiles move the bound clock on by a set time each.
class SlowCompiles final : public TextMateOnigLibrary {
public:
    SlowCompiles(std::uint64_t& now, std::uint64_t step) : now_(now), step_(step) {}
    std::expected<std::unique_ptr<TextMateOnigScanner>, zorvik::filekitcore::AnyError> createOnigScanner(
        const std::vector<std::string>& patterns) override {
        now_ += step_;
        return native_.createOnigScanner(patterns);
    }

private:
    std::uint64_t& now_;
    std::uint64_t step_;
    NativeTextMateOnigLibrary native_;
};

TEST(GuardedTokenize, CompilingPatternsDoesNotCountAgainstTheDeadline) {
    // Every compile takes 600 ms on the clock, past the line's 500 ms; the searches take none.
    std::uint64_t now = start;
    auto registry = TextMateRegistry::make(smallTheme(), std::make_shared<SlowCompiles>(now, 600'000'000));
    registry->addGrammars({grammarFrom(words)}, {});
    auto grammar = registry->grammarForScopeName("source.t");
    ZorvikPatchClock::Binding bound(std::make_shared<ZorvikClockOverride>([&] { return now; }));
    auto first = grammar->tokenizeLine2("ab cd", nullptr, TokenizeGuard{500, nullptr});
    ASSERT_TRUE(first.has_value());
    EXPECT_FALSE(first->stoppedEarly);
    EXPECT_EQ(first->tokens.size(), 6u);  // ab, space, cd
    EXPECT_EQ(first->reached, 6);         // with the line feed
    // The quote's while pattern is compiled in the next line's while check.
    auto open = grammar->tokenizeLine2(">", first->ruleStack, TokenizeGuard{500, nullptr});
    ASSERT_TRUE(open.has_value());
    auto quoted = grammar->tokenizeLine2("> ab", open->ruleStack, TokenizeGuard{500, nullptr});
    ASSERT_TRUE(quoted.has_value());
    EXPECT_FALSE(quoted->stoppedEarly);
    EXPECT_EQ(quoted->ruleStack->depth(), 2);
}

TEST(GuardedTokenize, AStopRequestCancelsTheLineAndLeavesTheGrammarUsable) {
    auto registry = registryWith({words});
    auto grammar = registry->grammarForScopeName("source.t");
    int asked = 0;
    auto cancelled = grammar->tokenizeLine2("ab cd", nullptr, TokenizeGuard{0, [&] { return ++asked > 0; }});
    ASSERT_FALSE(cancelled.has_value());
    EXPECT_TRUE(isCancellation(cancelled.error()));
    EXPECT_EQ(asked, 1);

    // Asked once per search pass: a stop on the third question ends the line there.
    asked = 0;
    auto later = grammar->tokenizeLine2("ab cd ef", nullptr, TokenizeGuard{0, [&] { return ++asked == 3; }});
    ASSERT_FALSE(later.has_value());
    EXPECT_TRUE(isCancellation(later.error()));

    auto again = grammar->tokenizeLine2("ab cd", nullptr, TokenizeGuard{0, [] { return false; }});
    ASSERT_TRUE(again.has_value());
    EXPECT_FALSE(again->stoppedEarly);
}

TEST(GuardedTokenize, AStoppedRuleBuildStopsAtOnceAndKeepsNothing) {
    // Rules in a repository, captures with patterns of their own, a missing external include.
    const std::string nested = R"J({"scopeName": "source.t", "patterns": [
        {"include": "#word"}, {"include": "source.absent"},
        {"begin": "\\(", "end": "\\)", "name": "group", "patterns": [{"include": "$self"}]},
        {"match": "(\\d+)(%)", "captures": {"1": {"patterns": [{"match": "\\d", "name": "digit"}]},
                                          "2": {"name": "percent"}}}],
        "repository": {"word": {"match": "[a-z]+", "name": "keyword"}}})J";
    const std::vector<std::string> lines{"ab (cd 12%", "ef) 3%"};
    const auto tokensOf = [&](Grammar& grammar) {
        std::vector<std::string> texts;
        StateStackPtr state;
        for (const std::string& line : lines) {
            auto result = grammar.tokenizeLine(line, state);
            EXPECT_TRUE(result.has_value());
            if (!result) return texts;
            for (const std::string& text : tokenTexts(result->tokens)) texts.push_back(text);
            state = result->ruleStack;
        }
        return texts;
    };
    auto freshRegistry = registryWith({nested});
    auto fresh = freshRegistry->grammarForScopeName("source.t");
    int rules = 0;
    const auto root = fresh->prepareForTokenization([&] {
        ++rules;
        return false;
    });
    ASSERT_TRUE(root.has_value());
    const std::vector<std::string> expected = tokensOf(*fresh);
    ASSERT_GE(rules, 6);  // asked before each rule

    for (int stopAt = 1; stopAt <= rules; ++stopAt) {
        SCOPED_TRACE(stopAt);
        auto registry = registryWith({nested});
        auto grammar = registry->grammarForScopeName("source.t");
        int asked = 0;
        EXPECT_EQ(grammar->prepareForTokenization([&] { return ++asked == stopAt; }), std::nullopt);
        // Not asked again once it said stop: no further rule was built.
        EXPECT_EQ(asked, stopAt);
        // Built again from nothing, the grammar is the one a fresh build gives.
        asked = 0;
        EXPECT_EQ(grammar->prepareForTokenization([&] {
            ++asked;
            return false;
        }),
                  root);
        EXPECT_EQ(asked, rules);
        EXPECT_EQ(tokensOf(*grammar), expected);
    }
}

TEST(GuardedTokenize, AStopRequestFromAnotherThreadEndsALongLineWithinIt) {
    auto registry = registryWith({words});
    auto grammar = registry->grammarForScopeName("source.t");
    std::atomic<bool> stop{false};
    std::atomic<bool> done{false};
    std::atomic<int> asked{0};
    std::thread other([&] {
        while (asked.load() < 100 && !done.load()) std::this_thread::yield();
        stop = true;
    });
    std::string line;
    for (int i = 0; i < 200'000; ++i) line += "ab ";
    // The line has 400,000 tokens; the stop comes after the 100th question and ends it.
    auto result = grammar->tokenizeLine2(line, nullptr, TokenizeGuard{0, [&] {
                                             ++asked;
                                             return stop.load();
                                         }});
    done = true;
    other.join();
    ASSERT_FALSE(result.has_value());
    EXPECT_TRUE(isCancellation(result.error()));
    EXPECT_LT(asked.load(), 200'000);
}

TEST(GuardedTokenize, TheOldTimeLimitStopsAtOnceWhenNegative) {
    auto registry = registryWith({words});
    auto grammar = registry->grammarForScopeName("source.t");
    auto result = grammar->tokenizeLine("ab cd", nullptr, -1);
    ASSERT_TRUE(result.has_value());
    EXPECT_TRUE(result->stoppedEarly);
    EXPECT_EQ(tokenTexts(result->tokens), (std::vector<std::string>{"0-6 source.t"}));
    auto unlimited = grammar->tokenizeLine("ab cd", nullptr, 0);
    ASSERT_TRUE(unlimited.has_value());
    EXPECT_FALSE(unlimited->stoppedEarly);
}

TEST(GuardedTokenize, NestedCaptureTokenizingHonoursTheStopRequest) {
    auto registry = registryWith({R"J({"scopeName": "source.t", "patterns": [{"match": "(\\w+)",
        "captures": {"1": {"patterns": [{"match": "\\w", "name": "letter"}]}}}]})J"});
    auto grammar = registry->grammarForScopeName("source.t");
    int asked = 0;
    // One question before the outer search, then one per pass of the nested walk over "abc".
    auto result = grammar->tokenizeLine2("abc", nullptr, TokenizeGuard{0, [&] { return ++asked == 3; }});
    ASSERT_FALSE(result.has_value());
    EXPECT_TRUE(isCancellation(result.error()));
}

}  // namespace ZORVIK_UNITY_ID
