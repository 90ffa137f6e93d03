#include "LumoraCore/TextMate/Model/EncodedTokenMetadata.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace zorvik::lumoracore;
namespace M = zorvik::lumoracore::EncodedTokenMetadata;

namespace ZORVIK_UNITY_ID {

struct Fields {
    std::uint32_t language;
    StandardTokenType type;
    bool brackets;
    FontStyle style;
    std::uint32_t foreground;
    std::uint32_t background;
    bool operator==(const Fields&) const = default;
};

Fields read(std::uint32_t word) {
    return {M::getLanguageID(word), M::getTokenType(word),  M::containsBalancedBrackets(word),
            M::getFontStyle(word),  M::getForeground(word), M::getBackground(word)};
}

TEST(EncodedTokenMetadata, SetReplacesOrKeepsEachField) {
    const std::uint32_t full =
        M::set(0, 1, OptionalStandardTokenType::string, true, FontStyle::bold, 5, 2);
    EXPECT_EQ(full, 1u | (2u << 8) | (1u << 10) | (2u << 11) | (5u << 15) | (2u << 24));
    EXPECT_EQ(read(full), (Fields{1, StandardTokenType::string, true, FontStyle::bold, 5, 2}));

    struct Case {
        const char* name;
        std::uint32_t languageID;
        OptionalStandardTokenType type;
        std::optional<bool> brackets;
        FontStyle style;
        std::uint32_t foreground;
        std::uint32_t background;
        Fields expected;
    };
    const std::vector<Case> cases{
        {"nothing set keeps all", 0, OptionalStandardTokenType::notSet, std::nullopt, FontStyle::notSet, 0, 0,
         {1, StandardTokenType::string, true, FontStyle::bold, 5, 2}},
        {"other, false and none clear; colours stay unless given", 0, OptionalStandardTokenType::other, false,
         FontStyle::none, 0, 7, {1, StandardTokenType::other, false, FontStyle::none, 5, 7}},
        {"every field at its widest", 255, OptionalStandardTokenType::regex, true,
         FontStyle{FontStyle::italic, FontStyle::bold, FontStyle::underline, FontStyle::strikethrough}, 511, 255,
         {255, StandardTokenType::regex, true, FontStyle(15), 511, 255}},
        {"comment and italic", 3, OptionalStandardTokenType::comment, std::nullopt, FontStyle::italic, 9, 0,
         {3, StandardTokenType::comment, true, FontStyle::italic, 9, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::uint32_t word = M::set(full, c.languageID, c.type, c.brackets, c.style, c.foreground, c.background);
        EXPECT_EQ(read(word), c.expected);
    }
    EXPECT_EQ(M::set(full, 0, OptionalStandardTokenType::notSet, std::nullopt, FontStyle::notSet, 0, 0), full);
    EXPECT_EQ(M::getLanguageId(full), 1u);
}

TEST(EncodedTokenMetadata, ValuesTooWideForTheirFieldStayOutOfTheNeighbouringFields) {
    // A theme with more than 511 foreground or 255 background colours hands out such ids.
    const std::uint32_t word = M::set(0, 2, OptionalStandardTokenType::string, false, FontStyle::italic, 8, 2);
    EXPECT_EQ(read(M::set(word, 0, OptionalStandardTokenType::notSet, std::nullopt, FontStyle::notSet, 512 + 7, 0)),
              (Fields{2, StandardTokenType::string, false, FontStyle::italic, 7, 2}));
    EXPECT_EQ(read(M::set(word, 256 + 4, OptionalStandardTokenType::notSet, std::nullopt, FontStyle(16 + 2), 0, 256 + 5)),
              (Fields{4, StandardTokenType::string, false, FontStyle::bold, 8, 5}));
}

TEST(EncodedTokenMetadata, BinaryTextIsPaddedTo32Digits) {
    EXPECT_EQ(M::toBinaryStr(5), std::string(29, '0') + "101");
    EXPECT_EQ(M::toBinaryString(0xFFFFFFFFu), std::string(32, '1'));
    EXPECT_EQ(M::toBinaryStr(0x80000000u), "1" + std::string(31, '0'));
}

TEST(FontStyle, DescriptionsAndSetOperations) {
    EXPECT_EQ(FontStyle(5).description(), "italic underline");
    EXPECT_EQ(FontStyle(15).description(), "italic bold underline strikethrough");
    EXPECT_EQ(FontStyle(16).description(), "none");
    EXPECT_EQ(FontStyle::none.description(), "none");
    EXPECT_EQ(FontStyle::notSet.description(), "not set");

    FontStyle style{FontStyle::bold, FontStyle::underline};
    EXPECT_TRUE(style.contains(FontStyle::bold));
    EXPECT_FALSE(style.contains(FontStyle::italic));
    EXPECT_TRUE(FontStyle::bold.isSubset(style));
    EXPECT_TRUE(style.isDisjoint(FontStyle::italic));
    style.remove(FontStyle::bold);
    EXPECT_EQ(style, FontStyle::underline);
    style.insert(FontStyle::strikethrough);
    EXPECT_EQ(style.subtracting(FontStyle::underline), FontStyle::strikethrough);
    EXPECT_EQ((style ^ FontStyle::underline), FontStyle::strikethrough);
    EXPECT_TRUE(FontStyle{}.isEmpty());
}

TEST(StandardTokenTypes, RawValuesOutsideTheCasesAreRefused) {
    EXPECT_EQ(standardTokenTypeFromRaw(3), StandardTokenType::regex);
    EXPECT_EQ(standardTokenTypeFromRaw(4), std::nullopt);
    EXPECT_EQ(optionalStandardTokenTypeFromRaw(4), std::nullopt);
    EXPECT_EQ(optionalStandardTokenTypeFromRaw(-1), std::nullopt);
    EXPECT_EQ(optionalStandardTokenTypeFromRaw(8), OptionalStandardTokenType::notSet);
    EXPECT_EQ(optionalStandardTokenTypeFromRaw(0), OptionalStandardTokenType::other);
}

}  // namespace ZORVIK_UNITY_ID
