#include "Commands/Keymap/KeyChord.h"

#include "FileKitCore/Text/DecodingError.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <unordered_set>

using namespace zorvik::commands;

namespace ZORVIK_UNITY_ID {

std::optional<std::string> reparsed(const std::string& text) {
    auto chord = KeyChord::parse(text);
    if (!chord) return std::nullopt;
    return chord->text();
}

TEST(KeyChord, TextRoundTripsForEveryKindOfKey) {
    std::vector<KeyChord> chords{
        KeyChord(Key::character("+")),
        KeyChord(Key::character("+"), {Modifier::command}),
        KeyChord(Key::character("+"), {Modifier::command, Modifier::option, Modifier::shift}),
        KeyChord(Key::character("-"), {Modifier::command, Modifier::option}),
        KeyChord(Key::character(" ")),
        KeyChord(Key::character("\xC3\xA4"), {Modifier::control}),        // ä
        KeyChord(Key::character("\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD")),     // thumbs up with a skin tone: one character
        KeyChord(Key::named(KeyKind::return_), {Modifier::shift, Modifier::control}),
    };
    for (int n = 1; n <= 12; ++n) chords.emplace_back(Key::function(n), ModifierSet{Modifier::option});
    for (auto kind : {KeyKind::tab, KeyKind::space, KeyKind::delete_, KeyKind::forwardDelete, KeyKind::up,
                      KeyKind::down, KeyKind::left, KeyKind::right, KeyKind::home, KeyKind::end, KeyKind::pageUp,
                      KeyKind::pageDown, KeyKind::insert, KeyKind::escape})
        chords.emplace_back(Key::named(kind), ModifierSet{Modifier::command});
    for (const auto& chord : chords) {
        SCOPED_TRACE(chord.text());
        auto back = KeyChord::parse(chord.text());
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(*back, chord);
        EXPECT_EQ(back->hash(), chord.hash());
    }
}

TEST(KeyChord, ParsesAcceptedFormsIntoCanonicalText) {
    const std::pair<std::string, std::string> rows[] = {
        {"cmd+shift+f5", "cmd+shift+F5"},
        {"Shift+CMD+F5", "cmd+shift+F5"},
        {"cmd+shift+F05", "cmd+shift+F5"},
        {"cmd+shift+A", "cmd+shift+a"},
        {"shift+cmd+x", "cmd+shift+x"},
        {"CMD+Shift+X", "cmd+shift+x"},
        {"shift+opt+cmd+ctrl+T", "cmd+opt+shift+ctrl+t"},
        {"cmd+cmd+x", "cmd+x"},
        {"cmd++", "cmd++"},
        {"+", "+"},
        {"cmd+opt+-", "cmd+opt+-"},
        {"PageUp", "pageUp"},
        {"ESCAPE", "escape"},
        {"forwarddelete", "forwardDelete"},
        {"f", "f"},
        {"F", "f"},
        {"F12", "F12"},
        {" ", " "},
        {"\xC3\x84", "\xC3\xA4"},          // Ä reads as ä
        {"a\xCC\x88", "a\xCC\x88"},        // a + combining diaeresis: one character
    };
    for (const auto& [input, text] : rows) {
        SCOPED_TRACE(input);
        EXPECT_EQ(reparsed(input), text);
    }
    // A key's number may carry a sign (only reachable outside chord texts).
    EXPECT_EQ(Key::parse("F+5"), Key::function(5));
}

TEST(KeyChord, RejectsBadChordTexts) {
    const char* rows[] = {
        "",          "cmd+",      "+x",       "cmd++x",     "cmd+alt+x", "option+x", "alt+x",
        " cmd+x",    "cmd+shift", "cmd+xy",   "cmd+x+y",    "F0",        "F13",      "F-1",
        "esc",       "enter",     "backspace", "del",       "cmd+ +x",   "++x",      "shift++a",
        "F99999999999999999999999",
    };
    for (const char* text : rows) EXPECT_EQ(KeyChord::parse(text), std::nullopt) << text;
}

TEST(KeyChord, EqualityIgnoresModifierOrderAndCaseAndNormalisation) {
    KeyChord upper(Key::character("A"), {Modifier::command, Modifier::shift});
    EXPECT_EQ(upper, *KeyChord::parse("cmd+shift+a"));
    EXPECT_EQ(upper.text(), "cmd+shift+a");
    // Precomposed and decomposed ä name one chord.
    KeyChord nfc(Key::character("\xC3\xA4")), nfd(Key::character("a\xCC\x88"));
    EXPECT_EQ(nfc, nfd);
    EXPECT_EQ(nfc.hash(), nfd.hash());
    std::unordered_set<KeyChord> set{nfc};
    EXPECT_TRUE(set.contains(nfd));
    EXPECT_NE(KeyChord(Key::character("x"), {Modifier::command}), KeyChord(Key::character("x"), {Modifier::control}));
    EXPECT_NE(KeyChord(Key::function(5)), KeyChord(Key::function(6)));
}

TEST(KeyChord, JSONCoding) {
    KeyChord chord(Key::function(5), {Modifier::shift, Modifier::command});
    auto json = chord.encode();
    EXPECT_EQ(json["key"], "F5");
    EXPECT_EQ(KeyChord::decode(json), chord);
    EXPECT_EQ(KeyChord::decode(nlohmann::json::parse(R"({"key":"A","modifiers":["shift","cmd"]})")),
              KeyChord(Key::character("a"), {Modifier::command, Modifier::shift}));

    auto badKey = Key::decode(nlohmann::json("hyper"));
    ASSERT_FALSE(badKey.has_value());
    EXPECT_EQ(badKey.error().kind, zorvik::filekitcore::DecodingError::Kind::dataCorrupted);
    EXPECT_EQ(badKey.error().message, "Unbekannte Taste: hyper");

    for (const char* text : {R"({"key":"a"})", R"({"modifiers":[]})", R"({"key":"a","modifiers":["Cmd"]})",
                             R"({"key":"a","modifiers":"cmd"})", R"(["a"])"})
        EXPECT_FALSE(KeyChord::decode(nlohmann::json::parse(text)).has_value()) << text;
}

}  // namespace ZORVIK_UNITY_ID
