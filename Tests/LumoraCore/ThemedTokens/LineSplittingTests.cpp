#include "LumoraCore/ThemedTokens/TokenPrinting.h"
#include "LumoraCore/ThemedTokens/LineSplitting.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace zorvik::lumoracore;

namespace ZORVIK_UNITY_ID {

using Lines = std::vector<LumoraSplitLine>;

TEST(LineSplitting, OnlyLineFeedsEndLinesAndOffsetsCountUTF16Units) {
    struct Case {
        std::string text;
        bool preserve;
        Lines expected;
    };
    const Case cases[] = {
        {"", false, {{"", 0}}},
        {"\n", false, {{"", 0}, {"", 1}}},
        {"\n", true, {{"\n", 0}, {"", 1}}},
        {"a\nb", false, {{"a", 0}, {"b", 2}}},
        {"a\nb", true, {{"a\n", 0}, {"b", 2}}},
        {"ab\r\ncd", false, {{"ab", 0}, {"cd", 4}}},
        {"ab\r\ncd", true, {{"ab\r\n", 0}, {"cd", 4}}},
        {"\r\n", false, {{"", 0}, {"", 2}}},
        {"a\rb\r", false, {{"a\rb\r", 0}}},
        {"a\r", true, {{"a\r", 0}}},
        {"x\v\f\u0085\u2028\u2029y", false, {{"x\v\f\u0085\u2028\u2029y", 0}}},
        {"\U0001F600\nb\n", false, {{"\U0001F600", 0}, {"b", 3}, {"", 5}}},
        {"a\xFF\nb", false, {{"a\uFFFD", 0}, {"b", 3}}},
    };
    for (const Case& c : cases) EXPECT_EQ(splitLines(c.text, c.preserve), c.expected) << c.text << " " << c.preserve;
}

TEST(LineSplitting, LineJSON) {
    const LumoraSplitLine line{"a\"b", 7};
    EXPECT_EQ(line.encode(), R"({"content":"a\"b","offset":7})");
    EXPECT_EQ(LumoraSplitLine::decode(line.encode()), line);
    EXPECT_FALSE(LumoraSplitLine::decode(R"({"content":"a"})"));
}

}  // namespace ZORVIK_UNITY_ID
