#include "PaneUI/Keys/KeyTranslator.h"

#include <QString>

#include <gtest/gtest.h>

namespace zorvik::paneui {
namespace ZORVIK_UNITY_ID {

struct Case {
    const char* name;
    int key;
    Qt::KeyboardModifiers flags;
    const char* text;  // UTF-8
    const char* chord; // KeyChord::text(), or null for none
};

TEST(KeyTranslator, TranslatesKeyPressesToChords) {
    const Qt::KeyboardModifiers none;
    const Case cases[] = {
        {"shifted letter is stored lower-case", Qt::Key_A, Qt::ShiftModifier, "A", "shift+a"},
        {"ctrl shift letter ignores the control character", Qt::Key_T, Qt::ControlModifier | Qt::ShiftModifier,
         "\x14", "cmd+shift+t"},
        {"alt with an accented letter keeps the key's letter", Qt::Key_E, Qt::AltModifier, "é", "opt+e"},
        {"alt with the plain letter", Qt::Key_E, Qt::AltModifier, "e", "opt+e"},
        {"alt y with a symbol", Qt::Key_Y, Qt::AltModifier, "¥", "opt+y"},
        {"alt z without text", Qt::Key_Z, Qt::AltModifier, "", "opt+z"},
        {"alt on a non-letter key keeps the symbol", Qt::Key_1, Qt::AltModifier, "¡", "opt+¡"},
        {"ctrl alt letter", Qt::Key_E, Qt::ControlModifier | Qt::AltModifier, "\x05", "cmd+opt+e"},
        {"backtab is shift tab", Qt::Key_Backtab, Qt::ShiftModifier, "", "shift+tab"},
        {"backtab without the shift flag", Qt::Key_Backtab, none, "", "shift+tab"},
        {"ctrl tab", Qt::Key_Tab, Qt::ControlModifier, "\t", "cmd+tab"},
        {"function key ignores text", Qt::Key_F1, Qt::ControlModifier, "x", "cmd+F1"},
        {"F12", Qt::Key_F12, none, "", "F12"},
        {"F13 is no function key and types nothing", Qt::Key_F13, none, "", nullptr},
        {"return", Qt::Key_Return, none, "\r", "return"},
        {"keypad enter is no special key", Qt::Key_Enter, Qt::KeypadModifier, "\r", nullptr},
        {"backspace", Qt::Key_Backspace, none, "\b", "delete"},
        {"delete", Qt::Key_Delete, Qt::ShiftModifier, "\x7f", "shift+forwardDelete"},
        {"insert", Qt::Key_Insert, none, "", "insert"},
        {"escape", Qt::Key_Escape, none, "\x1b", "escape"},
        {"page down", Qt::Key_PageDown, Qt::MetaModifier, "", "ctrl+pageDown"},
        {"space", Qt::Key_Space, Qt::ControlModifier, " ", "cmd+space"},
        {"super letter", Qt::Key_Q, Qt::MetaModifier, "q", "ctrl+q"},
        {"ctrl digit", Qt::Key_1, Qt::ControlModifier, "1", "cmd+1"},
        {"shifted punctuation is the layout's symbol", Qt::Key_Exclam, Qt::ControlModifier | Qt::ShiftModifier,
         "", "cmd+shift+!"},
        {"keypad flag is ignored", Qt::Key_5, Qt::KeypadModifier, "5", "5"},
        {"group switch flag is ignored", Qt::Key_A, Qt::GroupSwitchModifier, "a", "a"},
        {"only the first character counts", Qt::Key_A, none, "ab", "a"},
        {"a non-Latin letter", 0x0416, Qt::ShiftModifier, "Ж", "shift+ж"},
        {"modifier alone", Qt::Key_Shift, Qt::ShiftModifier, "", nullptr},
        {"dead key", Qt::Key_Dead_Circumflex, none, "", nullptr},
        {"unknown key with empty text", 0, none, "", nullptr},
        {"ctrl with an unknown key", Qt::Key_unknown, Qt::ControlModifier, "", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto chord = KeyTranslator::chord(c.key, c.flags, QString::fromUtf8(c.text));
        if (!c.chord) {
            EXPECT_FALSE(chord.has_value()) << chord->text();
            continue;
        }
        ASSERT_TRUE(chord.has_value());
        EXPECT_EQ(chord->text(), c.chord);
    }
}

}  // namespace
}  // namespace zorvik::paneui
