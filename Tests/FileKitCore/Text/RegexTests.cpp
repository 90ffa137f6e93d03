#include "FileKitCore/Text/Regex.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

namespace zorvik::filekitcore {
namespace ZORVIK_UNITY_ID {

TEST(Regex, BadPatternsFailWithIcuNameAndOffset) {
    struct Case {
        const char* pattern;
        const char* icuName;
    };
    const std::vector<Case> cases = {
        {"(", "U_REGEX_MISMATCHED_PAREN"},
        {"[z-a]", "U_REGEX_INVALID_RANGE"},
        {"\\", "U_REGEX_BAD_ESCAPE_SEQUENCE"},
    };
    for (const auto& c : cases) {
        auto compiled = Regex::compile(c.pattern);
        ASSERT_FALSE(compiled) << c.pattern;
        EXPECT_EQ(compiled.error().kind, RegexError::Kind::invalidPattern) << c.pattern;
        EXPECT_EQ(compiled.error().icuName, c.icuName) << c.pattern;
        EXPECT_GE(compiled.error().offset, 0) << c.pattern;
    }
    EXPECT_TRUE(Regex::compile("a(b)?c"));
}

TEST(Regex, CaseFlagDecidesLetterCase) {
    auto plain = Regex::compile("straße");
    auto folded = Regex::compile("straße", {.caseInsensitive = true});
    ASSERT_TRUE(plain && folded);
    EXPECT_FALSE(*plain->findsMatch("Die STRASSE ist lang"));
    EXPECT_FALSE(*plain->findsMatch("Die STRAẞE ist lang"));
    EXPECT_TRUE(*folded->findsMatch("Die STRAẞE ist lang"));
    EXPECT_TRUE(*plain->findsMatch("eine straße"));
    EXPECT_TRUE(folded->caseInsensitive());
    EXPECT_FALSE(plain->caseInsensitive());
}

TEST(Regex, GroupsThatTookNoPartDifferFromEmptyOnes) {
    auto regex = Regex::compile("x(a)?(b*)y");
    ASSERT_TRUE(regex);
    ASSERT_EQ(regex->groupCount(), 2u);
    auto found = regex->matches("xy xay");
    ASSERT_TRUE(found);
    ASSERT_EQ(found->size(), 2u);
    EXPECT_EQ((*found)[0].range, (ByteRange{0, 2}));
    EXPECT_EQ((*found)[0].groups[0], std::nullopt);               // (a)? took no part
    EXPECT_EQ((*found)[0].groups[1], (ByteRange{1, 1}));          // (b*) matched nothing
    EXPECT_EQ((*found)[1].groups[0], (ByteRange{4, 5}));
}

TEST(Regex, OffsetsAreBytesInNonAsciiText) {
    // "ä" and "€" take 2 and 3 bytes; "." takes one code point.
    auto regex = Regex::compile("€(.)");
    ASSERT_TRUE(regex);
    auto found = regex->matches("ä€ü€x");
    ASSERT_TRUE(found);
    ASSERT_EQ(found->size(), 2u);
    EXPECT_EQ((*found)[0].range, (ByteRange{2, 7}));
    EXPECT_EQ((*found)[0].groups[0], (ByteRange{5, 7}));
    EXPECT_EQ((*found)[1].range, (ByteRange{7, 11}));
    // Empty matches advance by a whole code point instead of repeating.
    auto empty = Regex::compile("x*");
    ASSERT_TRUE(empty);
    auto all = empty->matches("äx");
    ASSERT_TRUE(all);
    ASSERT_EQ(all->size(), 3u);
    EXPECT_EQ((*all)[0].range, (ByteRange{0, 0}));
    EXPECT_EQ((*all)[1].range, (ByteRange{2, 3}));
    EXPECT_EQ((*all)[2].range, (ByteRange{3, 3}));
    // The empty pattern compiles and matches everywhere.
    auto none = Regex::compile("");
    ASSERT_TRUE(none);
    EXPECT_EQ(none->pattern(), "");
    EXPECT_TRUE(*none->findsMatch(""));
}

TEST(Regex, StopProbeEndsACatastrophicMatch) {
    auto regex = Regex::compile("(a+)+$");
    ASSERT_TRUE(regex);
    const std::string text = std::string(64 * 1024, 'a') + "!";
    std::atomic<int> asked{0};
    auto result = regex->findsMatch(text, [&] { return ++asked >= 3; });
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, RegexError::Kind::stopped);
    EXPECT_EQ(asked.load(), 3);
    // Without a stop the same expression answers quickly on a text where it matches.
    const auto matched = regex->findsMatch(std::string(4096, 'a'));
    ASSERT_TRUE(matched);
    EXPECT_TRUE(*matched);
}

}  // namespace ZORVIK_UNITY_ID
}  // namespace zorvik::filekitcore
