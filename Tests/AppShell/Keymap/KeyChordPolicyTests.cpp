// The chord policy: what the menu keeps, what Escape means during a capture, what the desktop,
// the text fields, type-to-find and the terminal take, and the function-key hint.

#include "AppShell/Keymap/KeyChordPolicy.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace zorvik::appshell {
namespace ZORVIK_UNITY_ID {

using commands::CommandID;
using commands::KeyChord;
using commands::Keymap;
using Kind = KeyChordFinding::Kind;
using Reason = KeyChordFinding::Reason;

KeyChord chord(const char* text) {
    auto parsed = KeyChord::parse(text);
    EXPECT_TRUE(parsed) << text;
    return *parsed;
}

struct PolicyCase {
    const char* chord;
    CommandID command;
    std::optional<std::pair<Kind, Reason>> expected;
    const char* text;  // the finding's sentence
};

TEST(KeyChordPolicy, ChecksEachChordForItsCommand) {
    const auto rejected = [](Reason r) { return std::optional(std::pair(Kind::rejected, r)); };
    const auto warning = [](Reason r) { return std::optional(std::pair(Kind::warning, r)); };
    const PolicyCase cases[] = {
        {"cmd+z", CommandID::undo, std::nullopt, ""},
        {"cmd+z", CommandID::copy, rejected(Reason::reserved), "Strg+Z ist fest vergeben und nicht belegbar."},
        {"cmd+shift+z", CommandID::undo, rejected(Reason::reserved),
         "Strg+Umschalt+Z ist fest vergeben und nicht belegbar."},
        {"cmd+shift+z", CommandID::copy, rejected(Reason::reserved),
         "Strg+Umschalt+Z ist fest vergeben und nicht belegbar."},
        {"cmd+q", CommandID::copy, rejected(Reason::reserved), "Strg+Q ist fest vergeben und nicht belegbar."},
        {"cmd+x", CommandID::undo, rejected(Reason::reserved), "Strg+X ist fest vergeben und nicht belegbar."},
        {"cmd+c", CommandID::copy, rejected(Reason::reserved), "Strg+C ist fest vergeben und nicht belegbar."},
        {"cmd+v", CommandID::move, rejected(Reason::reserved), "Strg+V ist fest vergeben und nicht belegbar."},
        {"cmd+,", CommandID::help, rejected(Reason::reserved), "Strg+, ist fest vergeben und nicht belegbar."},
        {"escape", CommandID::copy, rejected(Reason::cancelsCapture),
         "Esc bricht die Aufnahme ab und ist nicht belegbar."},
        {"shift+escape", CommandID::toggleTerminal, rejected(Reason::cancelsCapture),
         "Esc bricht die Aufnahme ab und ist nicht belegbar."},
        {"cmd+escape", CommandID::undo, rejected(Reason::cancelsCapture),
         "Esc bricht die Aufnahme ab und ist nicht belegbar."},
        {"F12", CommandID::toggleTerminal, warning(Reason::terminalGate),
         "Im Terminal erreicht F12 dann die Shell nicht mehr"},
        {"cmd+F12", CommandID::toggleTerminal, std::nullopt, ""},
        {"ctrl+F1", CommandID::focusTerminal, warning(Reason::terminalGate),
         "Im Terminal erreicht Super+F1 dann die Shell nicht mehr"},
        {"ctrl+F1", CommandID::copy, warning(Reason::system),
         "Super+F1 kann vom Desktop oder einer anderen App belegt sein"},
        {"cmd+space", CommandID::copy, warning(Reason::system),
         "Strg+Leertaste kann vom Desktop oder einer anderen App belegt sein"},
        {"cmd+shift+?", CommandID::copy, warning(Reason::system), nullptr},
        {"opt+F2", CommandID::copy, warning(Reason::system), nullptr},
        {"opt+shift+F1", CommandID::copy, std::nullopt, ""},
        {"cmd+tab", CommandID::copy, warning(Reason::system), nullptr},
        // What the Linux desktop takes.
        {"opt+F4", CommandID::copy, warning(Reason::system), "Alt+F4 kann vom Desktop oder einer anderen App belegt sein"},
        {"opt+tab", CommandID::copy, warning(Reason::system), nullptr},
        {"cmd+left", CommandID::copy, warning(Reason::textSystem), "In Textfeldern gehört Strg+← dem Text"},
        {"opt+left", CommandID::copy, std::nullopt, ""},
        {"a", CommandID::copy, warning(Reason::quickSearch), "A startet dann keine Schnellsuche mehr"},
        {"shift+a", CommandID::copy, warning(Reason::quickSearch), "Umschalt+A startet dann keine Schnellsuche mehr"},
        {"opt+a", CommandID::copy, std::nullopt, ""},
        {"ctrl+a", CommandID::copy, std::nullopt, ""},
        {"ctrl+F9", CommandID::copy, std::nullopt, ""},
    };
    for (const PolicyCase& c : cases) {
        SCOPED_TRACE(std::string(c.chord) + " for " + c.command.rawValue);
        const auto findings = KeyChordPolicy::check(chord(c.chord), c.command, Keymap{});
        if (!c.expected) {
            EXPECT_TRUE(findings.empty());
            continue;
        }
        ASSERT_EQ(findings.size(), 1u);
        EXPECT_EQ(findings[0].kind, c.expected->first);
        EXPECT_EQ(findings[0].reason, c.expected->second);
        EXPECT_EQ(findings[0].chord, chord(c.chord));
        if (c.text != nullptr) {
            EXPECT_EQ(findings[0].text(), c.text);
        }
    }
}

TEST(KeyChordPolicy, FunctionKeyHintOnlyForChangedBindingsWithoutCtrl) {
    Keymap preset;
    preset.bindings[chord("F7")] = CommandID::makeDirectory;
    preset.bindings[chord("F1")] = CommandID::help;
    preset.bindings[chord("F5")] = CommandID::copy;

    Keymap moved = preset;
    moved.bindings.erase(chord("F7"));
    moved.bindings[chord("F8")] = CommandID::makeDirectory;
    moved.bindings.erase(chord("F1"));
    moved.bindings[chord("F2")] = CommandID::help;
    const auto hints = KeyChordPolicy::commandHints(moved, preset);
    ASSERT_EQ(hints.size(), 1u);
    const std::vector<KeyChordFinding> expected{
        {Kind::warning, Reason::functionKeyWithoutCommandShortcut, std::nullopt}};
    EXPECT_EQ(hints.at(CommandID::makeDirectory), expected);
    EXPECT_EQ(expected[0].text(), "Befehl mit F-Taste ohne Strg-Kürzel");

    Keymap withCtrl = moved;
    withCtrl.bindings[chord("cmd+8")] = CommandID::makeDirectory;
    EXPECT_FALSE(KeyChordPolicy::commandHints(withCtrl, preset).contains(CommandID::makeDirectory));
    EXPECT_TRUE(KeyChordPolicy::commandHints(preset, preset).empty());
}

}  // namespace ZORVIK_UNITY_ID
}  // namespace zorvik::appshell
