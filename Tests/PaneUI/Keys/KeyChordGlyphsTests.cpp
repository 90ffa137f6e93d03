#include "PaneUI/Keys/KeyChordGlyphs.h"

#include "Commands/Keymap/Keymap.h"

#include <gtest/gtest.h>

namespace zorvik::paneui {
namespace ZORVIK_UNITY_ID {

using commands::CommandID;
using commands::KeyChord;

KeyChord chord(std::string_view text) {
    auto parsed = KeyChord::parse(text);
    EXPECT_TRUE(parsed.has_value()) << text;
    return parsed.value_or(KeyChord(commands::Key::function(1)));
}

TEST(KeyChordGlyphs, ShowsModifiersByNameBeforeTheKey) {
    const std::pair<const char*, const char*> cases[] = {
        {"F3", "F3"},
        {"F12", "F12"},
        {"cmd+shift+F5", "Strg+Umschalt+F5"},
        {"shift+F5", "Umschalt+F5"},
        {"cmd+opt+shift+ctrl+x", "Strg+Alt+Umschalt+Super+X"},
        {"ctrl+return", "Super+Eingabe"},
        {"cmd+opt+right", "Strg+Alt+→"},
        {"b", "B"},
        {"ß", "SS"},
        {"tab", "Tab"},
        {"space", "Leertaste"},
        {"delete", "Rücktaste"},
        {"forwardDelete", "Entf"},
        {"up", "↑"},
        {"down", "↓"},
        {"left", "←"},
        {"home", "Pos1"},
        {"end", "Ende"},
        {"pageUp", "Bild↑"},
        {"pageDown", "Bild↓"},
        {"insert", "Einfg"},
        {"escape", "Esc"},
        {"cmd+opt++", "Strg+Alt++"},
    };
    for (const auto& [keymapText, shown] : cases) EXPECT_EQ(KeyChordGlyphs::text(chord(keymapText)), shown) << keymapText;
}

TEST(KeyChordGlyphs, PrefersPlainFunctionKeysThenFewerModifiersAndKeepsAltLast) {
    // {preferred, other}: each pair in both orders of the list.
    const std::pair<const char*, const char*> pairs[] = {
        {"F8", "cmd+delete"},         // class 0 before class 1
        {"shift+F8", "opt+F8"},       // class 0 before class 2
        {"ctrl+F8", "cmd+shift+x"},   // one modifier before two
        {"cmd+1", "cmd+2"},           // the key-map text decides
        {"opt+x", "cmd+opt+shift+x"}, // both class 2: fewer modifiers win there too
        {"cmd+shift+F5", "opt+F5"},   // function keys with other modifiers are class 1
    };
    for (const auto& [preferred, other] : pairs) {
        SCOPED_TRACE(preferred);
        EXPECT_EQ(KeyChordGlyphs::preferredChord({chord(preferred), chord(other)}), chord(preferred));
        EXPECT_EQ(KeyChordGlyphs::preferredChord({chord(other), chord(preferred)}), chord(preferred));
    }
    EXPECT_FALSE(KeyChordGlyphs::preferredChord(std::vector<KeyChord>{}).has_value());
}

TEST(KeyChordGlyphs, OrdersStablyAndPicksACommandsChordFromTheKeymap) {
    EXPECT_EQ(KeyChordGlyphs::ordered({chord("opt+F5"), chord("cmd+opt+shift+c"), chord("shift+F5"), chord("cmd+c"),
                                       chord("F5")}),
              (std::vector<KeyChord>{chord("F5"), chord("shift+F5"), chord("cmd+c"), chord("opt+F5"),
                                     chord("cmd+opt+shift+c")}));

    commands::Keymap keymap;
    keymap.bindings = {{chord("cmd+delete"), CommandID::trash}, {chord("F8"), CommandID::trash},
                       {chord("shift+F8"), CommandID::deletePermanently}};
    EXPECT_EQ(KeyChordGlyphs::preferredChord(CommandID::trash, keymap), chord("F8"));
    EXPECT_FALSE(KeyChordGlyphs::preferredChord(CommandID::copy, keymap).has_value());
}

TEST(KeyChordGlyphs, HintAppendsAShortcutOnlyWhenThereIsOne) {
    EXPECT_EQ(KeyChordGlyphs::hint("Filter", "Strg+F"), "Filter (Strg+F)");
    EXPECT_EQ(KeyChordGlyphs::hint("Filter", ""), "Filter");
    EXPECT_EQ(KeyChordGlyphs::hint("Filter", std::nullopt), "Filter");
}

}  // namespace
}  // namespace zorvik::paneui
