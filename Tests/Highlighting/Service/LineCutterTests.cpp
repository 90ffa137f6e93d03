#include "Highlighting/Service/LineCutter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using zorvik::highlighting::LineCutter;

namespace ZORVIK_UNITY_ID {

using Line = LineCutter::Line;

std::vector<Line> cut(std::string_view text) {
    LineCutter cutter(text);
    std::vector<Line> lines;
    while (auto line = cutter.next()) lines.push_back(*line);
    EXPECT_EQ(cutter.next(), std::nullopt);
    return lines;
}

TEST(LineCutter, CutsAtLineFeedCarriageReturnAndTheirPair) {
    struct Case {
        const char* name;
        std::string text;
        std::vector<Line> lines;
    };
    const std::vector<Case> cases{
        {"empty", "", {}},
        {"one line feed", "\n", {{"", 0, 0, 1}}},
        {"no terminator", "abc", {{"abc", 0, 3, 0}}},
        {"CR LF pairs", "a\r\n\r\nb", {{"a", 0, 1, 2}, {"", 3, 0, 2}, {"b", 5, 1, 0}}},
        {"final CR", "a\r", {{"a", 0, 1, 1}}},
        {"CR then CR LF", "\r\r\n", {{"", 0, 0, 1}, {"", 1, 0, 2}}},
        {"LF then CR", "\n\r", {{"", 0, 0, 1}, {"", 1, 0, 1}}},
        {"astral counts two", "\xF0\x9F\x98\x80x\ny", {{"\xF0\x9F\x98\x80x", 0, 3, 1}, {"y", 4, 1, 0}}},
        {"accented counts one", "\xC3\xA9\r\n\xC3\xA9", {{"\xC3\xA9", 0, 1, 2}, {"\xC3\xA9", 3, 1, 0}}},
        {"other breaks are characters", "a\f\v\xC2\x85\xE2\x80\xA8z", {{"a\f\v\xC2\x85\xE2\x80\xA8z", 0, 6, 0}}},
        {"bad bytes count one each", "\xE2\x82\n", {{"\xE2\x82", 0, 2, 1}}},
        {"NUL is a character", std::string("a\0b\n", 4), {{std::string_view("a\0b", 3), 0, 3, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(cut(c.text), c.lines);
    }
}

TEST(LineCutter, IteratingGoesOverACopyAndACopyGoesOnFromWhereItStood) {
    const std::string text = "one\ntwo\r\nthree";
    LineCutter cutter(text);
    std::vector<Line> first(cutter.begin(), cutter.end());
    std::vector<Line> second;
    for (const Line& line : cutter) second.push_back(line);
    EXPECT_EQ(first.size(), 3u);
    EXPECT_EQ(first, second);

    ASSERT_EQ(cutter.next()->text, "one");
    LineCutter copy = cutter;
    std::vector<Line> rest(copy.begin(), copy.end());
    ASSERT_EQ(rest.size(), 2u);
    EXPECT_EQ(rest[0], (Line{"two", 4, 3, 2}));
    EXPECT_EQ(copy.next()->text, "two");
    EXPECT_EQ(cutter.next()->text, "two");
    // The lines are views into the source.
    EXPECT_EQ(rest[1].text.data(), text.data() + 9);
}

}  // namespace ZORVIK_UNITY_ID
