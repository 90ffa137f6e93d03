// Control characters in names shown as symbols of their own, never as a blank.

#include "Commands/ShownName.h"

#include <gtest/gtest.h>

namespace ZORVIK_UNITY_ID {

using namespace zorvik::commands;

TEST(ShownName, EveryControlCharacterGetsAVisibleSymbolAndOthersStay) {
    const std::pair<std::string, std::string> cases[] = {
        {"a\nb", "a\u21B5b"},                // a line feed: ↵, not a blank
        {"a\tb", "a\u21E5b"},                // a tab: ⇥
        {"a b", "a b"},                      // a real space stays one
        {"\r\x1B\x01", "\u240D\u241B\u2401"},  // each C0 control its own picture
        {"x\x7F", "x\u2421"},                // DEL
        {"x\xC2\x85y\xC2\x9F", "x\u2426y\u2426"},  // C1 controls
        {"p\u2028q\u2029", "p\u2426q\u2426"},      // line and paragraph separators
        {"bad\xFF", "bad\uFFFD"},                  // bad UTF-8
        {"\u21B5 echt", "\u21B5 echt"},            // a symbol that is part of the name stays
        {"Größe 🎉.txt", "Größe 🎉.txt"},
        {"", ""},
    };
    for (const auto& [name, shown] : cases) EXPECT_EQ(shownName(name), shown) << name;
    EXPECT_EQ(controlPicture(U'\n'), U'\u21B5');
    EXPECT_EQ(controlPicture(U'\t'), U'\u21E5');
    EXPECT_EQ(controlPicture(0), U'\u2400');
    EXPECT_EQ(controlPicture(U' '), 0u);
    EXPECT_EQ(controlPicture(U'é'), 0u);
}

}  // namespace ZORVIK_UNITY_ID
