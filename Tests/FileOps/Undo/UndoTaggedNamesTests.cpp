#include "FileOps/Undo/UndoTaggedNames.h"

#include <gtest/gtest.h>

#include <string>

namespace zorvik::fileops {
namespace ZORVIK_UNITY_ID {

TEST(UndoTaggedNames, TagGoesBetweenStemAndExtension) {
    struct Case {
        std::string name;
        bool aside;
        int counter;
        std::string expected;
    };
    const Case cases[] = {
        {"Bericht.txt", false, 1, "Bericht (vorher).txt"},
        {"Bericht.txt", false, 2, "Bericht (vorher 2).txt"},
        {"Fotos", true, 1, "Fotos (beiseitegelegt)"},
        {".profile", false, 3, ".profile (vorher 3)"},
        {"archiv.tar.gz", true, 1, "archiv.tar (beiseitegelegt).gz"},
        {"notiz.", false, 1, "notiz. (vorher)"},
        {"", false, 1, " (vorher)"},
    };
    for (const auto& c : cases) {
        const auto made = c.aside ? UndoTaggedNames::asideName(c.name, c.counter) : UndoTaggedNames::previousName(c.name, c.counter);
        EXPECT_EQ(made, c.expected) << c.name << " " << c.counter;
    }
}

TEST(UndoTaggedNames, LongStemsLoseWholeCharactersUntilEveryLimitHolds) {
    // ASCII: the byte limit, the extension and the tag stay whole.
    const std::string ascii = UndoTaggedNames::previousName(std::string(250, 'a') + ".txt", 1);
    EXPECT_EQ(ascii.size(), 255u);
    EXPECT_TRUE(ascii.ends_with("a (vorher).txt"));

    // Two bytes each in UTF-8: far fewer than 255 UTF-16 units, but too many bytes.
    std::string accented;
    for (int i = 0; i < 200; ++i) accented += "\xC3\xA9";  // é, composed
    const std::string composed = UndoTaggedNames::previousName(accented, 1);
    // é decomposes into three bytes: the decomposed length decides (82 × 3 + 9 ≤ 255).
    std::string expected;
    for (int i = 0; i < 82; ++i) expected += "\xC3\xA9";
    EXPECT_EQ(composed, expected + " (vorher)");

    // Emoji sequences go whole: a family of four (25 bytes) is never cut in half.
    const std::string family = "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7\xE2\x80\x8D\xF0\x9F\x91\xA6";
    std::string stem;
    for (int i = 0; i < 12; ++i) stem += family;
    const std::string emoji = UndoTaggedNames::asideName(stem + ".png", 7);
    EXPECT_TRUE(UndoTaggedNames::fitsEveryTarget(emoji));
    const std::string keptStem = emoji.substr(0, emoji.find(" (beiseitegelegt 7).png"));
    ASSERT_EQ(keptStem.size() % family.size(), 0u);
    EXPECT_EQ(keptStem.size() / family.size(), 9u);
}

TEST(UndoTaggedNames, ExtensionShrinksOnlyOnceTheStemIsEmpty) {
    const std::string name = "x." + std::string(260, 'e');
    const std::string made = UndoTaggedNames::previousName(name, 1);
    EXPECT_TRUE(made.starts_with(" (vorher)."));
    EXPECT_EQ(made.size(), 255u);
}

}  // namespace
}  // namespace zorvik::fileops
