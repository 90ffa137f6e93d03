#include "LumoraCore/TextMate/Tokenizer/LineTokens.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

using namespace zorvik::lumoracore;

namespace ZORVIK_UNITY_ID {

// A scope list whose every frame carries the given word.
AttributedScopeStackPtr scopes(std::initializer_list<std::string> names, std::uint32_t word) {
    AttributedScopeStackPtr stack;
    ScopeStackPtr path;
    for (const std::string& name : names) {
        path = ScopeStack::make(path, name);
        stack = AttributedScopeStack::make(stack, path, word);
    }
    return stack;
}

StateStackPtr stateWith(const AttributedScopeStackPtr& list) {
    return StateStackImpl::make(nullptr, 1, -1, -1, false, std::nullopt, list, list);
}

struct Piece {
    AttributedScopeStackPtr scopes;
    std::int64_t end;
};

constexpr std::uint32_t plainWord = 1u << 15;              // foreground 1
constexpr std::uint32_t keywordWord = (3u << 15) | 0x100;  // foreground 3, comment

TEST(LineTokens, TheCompactFormMergesEqualWordsAndFixesUpTheLineEnd) {
    const auto root = scopes({"source.t"}, plainWord);
    const auto keyword = scopes({"source.t", "keyword"}, keywordWord);
    struct Case {
        const char* name;
        std::vector<Piece> pieces;
        std::int64_t lineLength;
        std::vector<std::uint32_t> expected;
    };
    const std::vector<Case> cases = {
        {"equal neighbours grow one pair; the newline with the same word adds none",
         {{root, 2}, {root, 3}, {root, 4}}, 4, {0, plainWord}},
        {"a newline that formed its own pair is dropped", {{root, 2}, {keyword, 3}}, 3, {0, plainWord}},
        {"a change of word starts a pair at the previous end",
         {{keyword, 2}, {root, 3}, {keyword, 5}, {root, 6}}, 6, {0, keywordWord, 2, plainWord, 3, keywordWord}},
        {"an end not beyond the last one makes nothing", {{keyword, 2}, {root, 2}, {root, 1}}, 3, {0, keywordWord}},
        {"an empty line: one pair with the state's word", {}, 1, {0, plainWord}},
        {"a line whose only token is the newline: one pair over the line", {{keyword, 1}}, 1, {0, plainWord}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LineTokens tokens(true, "", {}, nullptr);
        for (const Piece& piece : c.pieces) tokens.produceFromScopes(piece.scopes, piece.end);
        EXPECT_EQ(tokens.getBinaryResult(*stateWith(root), c.lineLength), c.expected);
    }
}

TEST(LineTokens, ThePlainFormKeepsNeighboursAndDropsOnlyALoneNewlineToken) {
    const auto root = scopes({"source.t"}, plainWord);
    struct Case {
        const char* name;
        std::vector<std::int64_t> ends;
        std::int64_t lineLength;
        std::vector<std::pair<std::int64_t, std::int64_t>> expected;
    };
    const std::vector<Case> cases = {
        {"\"ab\" with the newline in a token of its own ends at 2", {1, 2, 3}, 3, {{0, 1}, {1, 2}}},
        {"\"ab\" with the newline in the last token ends one past the text", {1, 3}, 3, {{0, 1}, {1, 3}}},
        {"an empty line: one token from 0 to 1", {1}, 1, {{0, 1}}},
        {"a line stopped before any token: one token over the line", {}, 5, {{0, 5}}},
        {"a line stopped early keeps what it had", {2}, 5, {{0, 2}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LineTokens tokens(false, "", {}, nullptr);
        for (std::int64_t end : c.ends) tokens.produceFromScopes(root, end);
        std::vector<std::pair<std::int64_t, std::int64_t>> got;
        for (const TextMateToken& token : tokens.getResult(*stateWith(root), c.lineLength)) {
            got.emplace_back(token.startIndex, token.endIndex);
            EXPECT_EQ(token.scopes, std::vector<std::string>{"source.t"});
        }
        EXPECT_EQ(got, c.expected);
    }
}

TEST(LineTokens, OverridesSetTheTokenTypeAndSelectorsTheBracketBit) {
    const std::uint32_t colours = (5u << 15) | (2u << 24) | (1u << 11) | 7u;  // fg 5, bg 2, italic, language 7
    const auto string = scopes({"source.t", "string.quoted", "x"}, colours | 0x200);
    const std::uint32_t otherColours = colours + (1u << 15);  // fg 6
    const auto other = scopes({"source.t", "meta.b"}, otherColours);
    const std::vector<TokenTypeMatcher> overrides = {
        {[](const ScopeList& names) { return std::ranges::find(names, "string.quoted") != names.end(); },
         StandardTokenType::regex},
        {[](const ScopeList& names) { return std::ranges::find(names, "x") != names.end(); },
         StandardTokenType::other},
    };
    const BalancedBracketSelectors always({"*"}, {});
    const BalancedBracketSelectors onlyMeta({"meta.b"}, {});
    const BalancedBracketSelectors notInStrings({"*"}, {"string"});
    struct Case {
        const char* name;
        std::vector<TokenTypeMatcher> overrides;
        const BalancedBracketSelectors* brackets;
        std::vector<std::uint32_t> expected;  // words of the string token and the other token
    };
    const std::vector<Case> cases = {
        {"no overrides, no selectors: words as given", {}, nullptr, {colours | 0x200, otherColours}},
        {"of two matching overrides the later one's type wins; nothing else changes", overrides, nullptr,
         {colours, otherColours}},
        {"one override", {overrides[0]}, nullptr, {colours | 0x300, otherColours}},
        {"selectors that always match set the bit everywhere", {}, &always, {colours | 0x600, otherColours | 0x400}},
        {"a bracket scope sets it only inside", {}, &onlyMeta, {colours | 0x200, otherColours | 0x400}},
        {"an unbalanced scope keeps it clear there", {}, &notInStrings, {colours | 0x200, otherColours | 0x400}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LineTokens tokens(true, "", c.overrides, c.brackets);
        tokens.produceFromScopes(string, 2);
        tokens.produceFromScopes(other, 4);
        const auto words = tokens.getBinaryResult(*stateWith(other), 10);
        ASSERT_EQ(words.size(), 4u);
        EXPECT_EQ((std::vector<std::uint32_t>{words[1], words[3]}), c.expected);
    }
}

TEST(LineTokens, FallbackScopesFillALineWithoutTokens) {
    LineTokens plain(false, "", {}, nullptr);
    const auto tokens = plain.getResult(std::vector<std::string>{"source.x"}, 9, 4);
    ASSERT_EQ(tokens.size(), 1u);
    EXPECT_EQ(tokens[0], (TextMateToken{0, 4, {"source.x"}}));
    LineTokens binary(true, "", {}, nullptr);
    EXPECT_EQ(binary.getBinaryResult(std::vector<std::string>{"source.x"}, 9, 4), (std::vector<std::uint32_t>{0, 9}));
}

}  // namespace ZORVIK_UNITY_ID
