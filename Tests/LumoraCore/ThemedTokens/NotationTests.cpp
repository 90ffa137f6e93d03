#include "LumoraCore/ThemedTokens/TokenPrinting.h"
#include "LumoraCore/ThemedTokens/Notations.h"

#include "LumoraCore/ThemedTokens/UTF16Units.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace zorvik::lumoracore;
using namespace zorvik::lumoracore::notation;

namespace ZORVIK_UNITY_ID {

using Texts = std::vector<std::vector<std::string>>;
using N = LumoraLineNotation;
using K = LumoraNotationKind;
constexpr auto v1 = LumoraNotationMatchAlgorithm::v1;
constexpr auto v3 = LumoraNotationMatchAlgorithm::v3;

// Token lines with offsets counted through the whole text.
ThemedTokenLines lines(const Texts& texts) {
    ThemedTokenLines out;
    std::int64_t offset = 0;
    for (const auto& line : texts) {
        ThemedTokenLine tokens;
        for (const std::string& t : line) {
            tokens.push_back(ThemedToken{.content = t, .offset = offset, .color = "#1"});
            offset += utf16Count(t);
        }
        out.push_back(std::move(tokens));
        ++offset;
    }
    return out;
}

Texts texts(const ThemedTokenLines& tokens) {
    Texts out;
    for (const auto& line : tokens) {
        out.emplace_back();
        for (const auto& t : line) out.back().push_back(t.content);
    }
    return out;
}

std::vector<LineRef> workLines(const Texts& input) {
    std::vector<LineRef> out;
    for (const auto& tokens : lines(input)) {
        auto line = std::make_shared<Line>();
        for (const auto& t : tokens) line->segments.push_back(std::make_shared<Segment>(Segment{t, false}));
        out.push_back(std::move(line));
    }
    return out;
}

std::u16string u(const std::string& s) { return utf16Units(s); }

TEST(NotationComments, WhitespaceMerging) {
    ThemedToken underlined{.content = " ", .offset = 2, .fontStyle = FontStyle::underline};
    ThemedToken notSet{.content = " ", .offset = 3, .fontStyle = FontStyle::notSet};
    ThemedToken explained{.content = "b", .offset = 3, .explanation = std::vector{ThemedTokenExplanation{"b", {}}}};
    const ThemedTokenLines input{
        {{.content = "a", .offset = 0}, {.content = " ", .offset = 1}, {.content = "\t", .offset = 2}, explained},
        {{.content = "x", .offset = 10}, {.content = " ", .offset = 11}, {.content = "\u3000", .offset = 12}},
        {{.content = "a", .offset = 0}, {.content = " ", .offset = 1}, underlined},
        {{.content = " ", .offset = 2}, notSet, {.content = "c", .offset = 4}},
        {},
    };
    const ThemedTokenLines expected{
        {{.content = "a", .offset = 0}, {.content = " \tb", .offset = 1}},
        {{.content = "x", .offset = 10}, {.content = " \u3000", .offset = 11}},
        {{.content = "a", .offset = 0}, {.content = " ", .offset = 1}, underlined},
        {{.content = " ", .offset = 2}, notSet, {.content = "c", .offset = 4}},
        {},
    };
    EXPECT_EQ(mergingWhitespaceTokens(input), expected);
}

TEST(NotationComments, MatchingOneToken) {
    struct Case {
        std::string text;
        bool isLast;
        std::optional<CommentInfo> expected;
    };
    const Case cases[] = {
        {"  // note [!code hl]", true, CommentInfo{u"  //", u" note [!code hl]", std::nullopt}},
        {"/* x */ ", false, CommentInfo{u"/*", u" x ", u"*/ "}},
        {"\t<!-- x -->", false, CommentInfo{u" <!--", u" x ", u"-->"}},
        {"// x", false, std::nullopt},
        {"# x", true, CommentInfo{u"#", u" x", std::nullopt}},
        {";; x", true, CommentInfo{u";;", u" x", std::nullopt}},
        {" * x", true, CommentInfo{u" *", u" x", std::nullopt}},
        {"*", true, std::nullopt},
        {"x // y", true, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(matchToken(u(c.text), c.isLast), c.expected) << c.text;
    EXPECT_EQ(splitNestedComments(u"// a // b"), (std::vector<std::u16string>{u"// a", u" // b"}));
    EXPECT_EQ(splitNestedComments(u"// a"), (std::vector<std::u16string>{u"// a"}));
    EXPECT_EQ(splitNestedComments(u" // a\t// b"), (std::vector<std::u16string>{u" // a", u"\t// b"}));
}

TEST(NotationComments, FindingComments) {
    // Under v1 every segment is examined, under v3 the last one only (the last two in JSX).
    const auto two = workLines({{"/* a */", "// b"}});
    EXPECT_EQ(parseComments(two, false, v1).size(), 2u);
    EXPECT_EQ(parseComments(workLines({{"/* a */", "// b"}}), false, v3).size(), 1u);
    EXPECT_EQ(parseComments(workLines({{"{", "/* a */", "}"}}), true, v3).size(), 1u);

    // Nested line comments are split under v3, keeping the offset.
    const auto nested = workLines({{"// a // [!code hl]"}});
    const auto found = parseComments(nested, false, v3);
    ASSERT_EQ(nested[0]->segments.size(), 2u);
    EXPECT_EQ(nested[0]->segments[0]->token.content, "// a");
    EXPECT_EQ(nested[0]->segments[1]->token.offset, 0);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0]->token, nested[0]->segments[1]);
    EXPECT_FALSE(found[0]->isLineCommentOnly);

    // "//" and the marker as two segments: joined, with the second as an additional token.
    const auto split = workLines({{"//", " [!code ++]"}});
    const auto joined = parseComments(split, false, v1);
    ASSERT_EQ(joined.size(), 1u);
    EXPECT_EQ(joined[0]->token, split[0]->segments[0]);
    EXPECT_EQ(joined[0]->additionalTokens, std::vector<SegmentRef>{split[0]->segments[1]});
    EXPECT_TRUE(joined[0]->isLineCommentOnly);

    // JSX: three segments make a comment-only line even without braces.
    const auto jsx = parseComments(workLines({{"(", "/* [!code hl] */", ")"}}), true, v1);
    ASSERT_EQ(jsx.size(), 1u);
    EXPECT_TRUE(jsx[0]->isLineCommentOnly);
    EXPECT_FALSE(jsx[0]->isJsxStyle);
    const auto braces = parseComments(workLines({{"{", "/* [!code hl] */", " }"}}), true, v1);
    ASSERT_EQ(braces.size(), 1u);
    EXPECT_TRUE(braces[0]->isJsxStyle);
}

TEST(NotationComments, CleanUp) {
    std::vector<LineRef> remove;
    // A body with text left rewrites the segment.
    auto kept = workLines({{"x", " // foo [!code hl]"}});
    auto comment = parseComments(kept, false, v1).at(0);
    comment->content = u" foo";
    cleanUpComment(*comment, v1, remove);
    EXPECT_EQ(kept[0]->segments[1]->token.content, " // foo");
    // An opener left at the end goes; v1 keeps the whitespace before it, v3 trims it.
    for (auto [algorithm, expected] : {std::pair{v1, " // a "}, std::pair{v3, " // a"}}) {
        auto l = workLines({{"x", " // a // "}});
        auto c = parseComments(l, false, algorithm).back();
        c->content = u" a // ";
        cleanUpComment(*c, algorithm, remove);
        EXPECT_EQ(l[0]->segments.back()->token.content, expected);
    }
    EXPECT_TRUE(remove.empty());
    // An empty body removes the segment, its braces in JSX, or the whole line.
    auto own = workLines({{"x", " // [!code hl]"}});
    auto c1 = parseComments(own, false, v1).at(0);
    c1->content.clear();
    cleanUpComment(*c1, v1, remove);
    EXPECT_EQ(own[0]->segments.size(), 1u);
    auto jsx = workLines({{"a", "{", "/* [!code hl] */", "}", "b"}});
    auto c2 = parseComments(jsx, true, v1).at(0);
    c2->content = u" ";
    cleanUpComment(*c2, v1, remove);
    ASSERT_EQ(jsx[0]->segments.size(), 2u);
    EXPECT_EQ(jsx[0]->segments[1]->token.content, "b");
    auto whole = workLines({{"// [!code hl]"}});
    auto c3 = parseComments(whole, false, v1).at(0);
    c3->content.clear();
    cleanUpComment(*c3, v1, remove);
    EXPECT_EQ(remove, std::vector<LineRef>{whole[0]});

    std::vector<SegmentRef> segments;
    for (int i = 0; i < 4; ++i) segments.push_back(std::make_shared<Segment>());
    const auto third = segments[2];
    splice(segments, -1, 1);
    EXPECT_EQ(segments.size(), 3u);
    EXPECT_EQ(segments.back(), third);
    splice(segments, 9, 1);
    EXPECT_EQ(segments.size(), 3u);
    splice(segments, -9, 2);
    EXPECT_EQ(segments.front(), third);
}

struct Expected {
    Texts code;
    std::vector<std::set<N>> notations;
    std::vector<LumoraWordHighlight> words = {};
};

TEST(Notations, Transforms) {
    const std::set<N> none;
    const std::set<N> hl{N::highlighted};
    struct Case {
        const char* what;
        Texts input;
        std::vector<K> kinds;
        LumoraNotationMatchAlgorithm algorithm;
        Expected expected;
    };
    const std::vector<K> highlight{K::highlight};
    const Case cases[] = {
        {"marked on its line", {{"foo()", " // [!code hl]"}, {"b"}}, highlight, v1, {{{"foo()"}, {"b"}}, {hl, none}}},
        {"the same under v3", {{"foo()", " // [!code hl]"}, {"b"}}, highlight, v3, {{{"foo()"}, {"b"}}, {hl, none}}},
        {"comment-only line under v3 marks the next", {{"a"}, {"// [!code hl]"}, {"b"}}, highlight, v3,
         {{{"a"}, {"b"}}, {none, hl}}},
        {"comment-only line under v1 marks itself and goes", {{"a"}, {"// [!code hl]"}, {"b"}}, highlight, v1,
         {{{"a"}, {"b"}}, {none, none}}},
        {"comment-only last line under v3", {{"a"}, {"// [!code hl]"}}, highlight, v3, {{{"a"}}, {none}}},
        {"a count", {{"a", " // [!code hl:3]"}, {"b"}, {"c"}, {"d"}}, highlight, v1,
         {{{"a"}, {"b"}, {"c"}, {"d"}}, {hl, hl, hl, none}}},
        {"a count past the end", {{"a"}, {"b", " // [!code hl:3]"}}, highlight, v1, {{{"a"}, {"b"}}, {none, hl}}},
        {"a count past 64 bits", {{"a", " // [!code hl:99999999999999999999999]"}, {"b"}, {"c"}}, highlight, v1,
         {{{"a"}, {"b"}, {"c"}}, {hl, hl, hl}}},
        {"upper-case key consumed, nothing marked", {{"a", " // [!code HL]"}}, highlight, v1, {{{"a"}}, {none}}},
        {"diff and highlight", {{"x", " // [!code ++] [!code hl]"}}, {K::diff, K::highlight}, v1,
         {{{"x"}}, {{N::added, N::highlighted}}}},
        {"highlight alone leaves the diff marker", {{"x", " // [!code ++] [!code hl]"}}, highlight, v1,
         {{{"x", " // [!code ++]"}}, {hl}}},
        {"error levels and focus", {{"a", " # [!code error]"}, {"b", " # [!code warning]"}, {"c", " # [!code focus]"}},
         {K::errorLevel, K::focus}, v1, {{{"a"}, {"b"}, {"c"}}, {{N::error}, {N::warning}, {N::focused}}}},
        {"no kinds: merged, empty tokens dropped, offsets recomputed", {{"", "a", " ", "b", " // [!code hl]"}}, {}, v1,
         {{{"a", " b", " // [!code hl]"}}, {none}}},
        {"word on every following line", {{"foo bar", " // [!code word:foo]"}, {"a foo"}}, {K::wordHighlight}, v1,
         {{{"foo", " bar"}, {"a ", "foo"}}, {none, none}, {{0, 0, 3}, {1, 2, 5}}}},
        {"word on one line", {{"foo", " // [!code word:foo:1]"}, {"foo"}}, {K::wordHighlight}, v1,
         {{{"foo"}, {"foo"}}, {none, none}, {{0, 0, 3}}}},
        {"escaped colon; a second word marker stays", {{"a:b c", " // [!code word:a\\:b] [!code word:c]"}},
         {K::wordHighlight}, v1, {{{"a:b", " c", " // [!code word:c]"}}, {none}, {{0, 0, 3}}}},
        {"overlapping occurrences", {{"aaa", " // [!code word:aa]"}}, {K::wordHighlight}, v1,
         {{{"a", "a", "a"}}, {none}, {{0, 0, 3}}}},
        {"emoji before the word", {{"\U0001F600\U0001F600 foo", " // [!code word:foo]"}}, {K::wordHighlight}, v1,
         {{{"\U0001F600\U0001F600 ", "foo"}}, {none}, {{0, 5, 8}}}},
        {"JSX braces go with the comment", {{"<a>", "{", "/* [!code hl] */", "}", "</a>"}}, highlight, v1,
         {{{"<a>", "</a>"}}, {hl}}},
    };
    for (const Case& c : cases) {
        const std::string language = std::string(c.what).starts_with("JSX") ? "jsx" : "rust";
        const LumoraNotationResult result = applyLumoraNotations(lines(c.input), language, c.kinds, c.algorithm);
        EXPECT_EQ(texts(result.tokens), c.expected.code) << c.what;
        EXPECT_EQ(result.lineNotations, c.expected.notations) << c.what;
        EXPECT_EQ(result.wordHighlights, c.expected.words) << c.what;
        // Offsets point into the code.
        std::int64_t offset = 0;
        for (const auto& line : result.tokens) {
            for (const auto& t : line) {
                EXPECT_EQ(t.offset, offset) << c.what;
                offset += utf16Count(t.content);
            }
            ++offset;
        }
    }
}

TEST(Notations, UnmarkedCodeComesBackUnchanged) {
    for (const Texts& input : {Texts{{"a", "", " "}, {"// [!CODE hl]"}}, Texts{}}) {
        ThemedTokenLines tokens = lines(input);
        if (!tokens.empty()) tokens[0][1].offset = 77;
        const auto result = applyLumoraNotations(tokens, "rust", {K::highlight}, v3);
        EXPECT_EQ(result.tokens, tokens);
        EXPECT_EQ(result.lineNotations, std::vector<std::set<N>>(tokens.size()));
        EXPECT_TRUE(result.wordHighlights.empty());
    }
}

TEST(Notations, ACommentOnARemovedLineIsPassedOver) {
    // The highlight run removes line 0 through its comment-only JSX comment; the focus run then
    // meets the other comment of that line, whose line is gone. Applying it would reach before
    // the first line and mark the line that now has index 0.
    const Texts input{{"{", "/* [!code hl] */", " // [!code focus:2]"}, {"b"}, {"c"}};
    const auto result = applyLumoraNotations(lines(input), "tsx", {K::highlight, K::focus}, v1);
    EXPECT_EQ(texts(result.tokens), (Texts{{"b"}, {"c"}}));
    EXPECT_EQ(result.lineNotations, (std::vector<std::set<N>>{{}, {}}));
}

TEST(Notations, ResultValues) {
    const LumoraNotationResult result{lines({{"a", "b"}, {"c"}}), {{}, {N::info}}, {}};
    EXPECT_EQ(result.code(), "ab\nc");
    EXPECT_TRUE(result.contains(N::info));
    EXPECT_FALSE(result.contains(N::error));
    EXPECT_EQ(lineNotationFromRaw("highlighted"), N::highlighted);
    EXPECT_EQ(lineNotationFromRaw("Highlighted"), std::nullopt);
    EXPECT_STREQ(rawValue(K::errorLevel), "errorLevel");
    EXPECT_EQ(notationKindFromRaw("wordHighlight"), K::wordHighlight);
}

}  // namespace ZORVIK_UNITY_ID
