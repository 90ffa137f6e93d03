// The key map editor's rows: which commands, in which order, which chords and hints, and the
// search over titles, glyphs and chord texts.

#include "AppShell/Keymap/KeymapEditorRows.h"

#include "Commands/CommandRegistry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zorvik::appshell {
namespace ZORVIK_UNITY_ID {

using commands::Command;
using commands::CommandID;
using commands::CommandRegistry;
using commands::KeyChord;
using commands::Keymap;
using commands::KeymapDraft;
using commands::LocalizedStringResource;

KeyChord chord(const char* text) { return *KeyChord::parse(text); }

}  // namespace ZORVIK_UNITY_ID

// Failures name the hint by its text.
void PrintTo(const KeymapEditorHint& hint, std::ostream* out) {
    *out << KeymapEditorRows::text(hint, commands::CommandRegistry::merged({}, {}));
}

namespace ZORVIK_UNITY_ID {

CommandRegistry registry() {
    static const std::vector<Command> list = [] {
        std::vector<Command> out;
        auto add = [&](const CommandID& id, const char* title) {
            Command c;
            c.id = id;
            c.title = LocalizedStringResource::commands(title);
            out.push_back(std::move(c));
        };
        add(CommandID::copy, "Kopieren");
        add(CommandID::move, "Verschieben");
        add(CommandID::trash, "Löschen");
        add(CommandID::newTab, "Tab 10");
        add(CommandID::closeTab, "Tab 2");
        add(CommandID::cursorUp, "Gleich");
        add(CommandID::cursorDown, "Gleich");
        add(CommandID("plugin.extra"), "Fremd");  // not a known command: no row
        return out;
    }();
    return CommandRegistry::merged({&list}, {});
}

Keymap preset() {
    Keymap map;
    map.bindings[chord("F5")] = CommandID::copy;
    map.bindings[chord("a")] = CommandID::copy;  // type-to-find, but shipped so
    map.bindings[chord("F6")] = CommandID::move;
    map.bindings[chord("F8")] = CommandID::trash;
    map.bindings[chord("cmd+t")] = CommandID::newTab;
    return map;
}

std::vector<std::string> ids(const std::vector<KeymapEditorRow>& rows) {
    std::vector<std::string> out;
    for (const auto& row : rows) out.push_back(row.id.rawValue);
    return out;
}

const KeymapEditorRow& rowOf(const std::vector<KeymapEditorRow>& rows, const CommandID& id) {
    for (const auto& row : rows)
        if (row.id == id) return row;
    throw std::runtime_error("no row " + id.rawValue);
}

TEST(KeymapEditorRows, OrderByTitleAsFileBrowserThenByIdentifier) {
    const auto rows = KeymapEditorRows::make(KeymapDraft(preset(), preset()), registry(), "", {});
    EXPECT_EQ(ids(rows), (std::vector<std::string>{"cursorDown", "cursorUp", "copy", "trash", "closeTab", "newTab",
                                                   "move"}));
    const auto& closeTab = rowOf(rows, CommandID::closeTab);
    EXPECT_TRUE(closeTab.keys.empty());
    EXPECT_TRUE(closeTab.hints.empty());
    EXPECT_TRUE(closeTab.isDefault);
    // The preset's own chords are never judged: "a" would start type-to-find.
    const auto& copy = rowOf(rows, CommandID::copy);
    EXPECT_TRUE(copy.hints.empty());
    ASSERT_EQ(copy.keys.size(), 2u);
    EXPECT_EQ(copy.keys[0].glyph, "F5");
    EXPECT_EQ(copy.keys[1].glyph, "A");
}

TEST(KeymapEditorRows, SearchMatchesTitlesGlyphsAndChordTextsIgnoringCaseAndDiacritics) {
    Keymap current = preset();
    current.bindings[chord("shift+F6")] = CommandID::move;
    const KeymapDraft draft(preset(), current);
    struct Case {
        const char* query;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {" \n\t ", {"cursorDown", "cursorUp", "copy", "trash", "closeTab", "newTab", "move"}},
        {"shift", {"move"}},     // the chord text; the glyph says Umschalt
        {"umschalt", {"move"}},  // the glyph
        {"Strg", {"newTab"}},
        {"Loschen", {"trash"}},
        {"KOPIEREN", {"copy"}},
        {"  tab  ", {"closeTab", "newTab"}},
        {"nichts", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        EXPECT_EQ(ids(KeymapEditorRows::make(draft, registry(), c.query, {})), c.expected);
    }
}

TEST(KeymapEditorRows, HintsInPassOrderWithMenuShadowingAndNoneForEscape) {
    Keymap current = preset();
    current.bindings[chord("F4")] = CommandID::move;
    current.bindings[chord("cmd+c")] = CommandID::move;
    current.bindings[chord("escape")] = CommandID::trash;
    KeymapDraft draft(preset(), current);
    draft.assign(chord("F5"), CommandID::move);
    const KeymapAmbiguities open{{chord("F4"), {CommandID::move, CommandID::copy}}};

    const auto rows = KeymapEditorRows::make(draft, registry(), "", open);
    const auto& move = rowOf(rows, CommandID::move);
    const std::vector<KeymapEditorHint> expected{
        KeymapEditorHint::wasBefore(chord("F5"), CommandID::copy),
        KeymapEditorHint::ambiguous(chord("F4")),
        KeymapEditorHint::shadowedByMenu(chord("cmd+c")),
    };
    EXPECT_EQ(move.hints, expected);
    EXPECT_FALSE(move.isDefault);
    ASSERT_EQ(move.keys.size(), 4u);
    EXPECT_EQ(move.keys[0].chord, chord("F4"));
    EXPECT_EQ(move.keys[0].candidates, (std::vector<CommandID>{CommandID::move, CommandID::copy}));
    EXPECT_TRUE(move.keys[1].candidates.empty());
    // Escape is rejected but not by the menu: no hint of its own, only the house rule.
    const std::vector<KeymapEditorHint> trashHints{KeymapEditorHint::finding(
        {KeyChordFinding::Kind::warning, KeyChordFinding::Reason::functionKeyWithoutCommandShortcut, std::nullopt})};
    EXPECT_EQ(rowOf(rows, CommandID::trash).hints, trashHints);

    // A chord no longer open has no candidates and no hint.
    const auto closed = KeymapEditorRows::make(draft, registry(), "", {});
    EXPECT_TRUE(rowOf(closed, CommandID::move).keys[0].candidates.empty());
    EXPECT_EQ(rowOf(closed, CommandID::move).hints.size(), 2u);

    // Function keys only, changed from the preset: the house rule comes last.
    Keymap functionOnly = preset();
    functionOnly.bindings[chord("F4")] = CommandID::trash;
    KeymapDraft moved(preset(), functionOnly);
    moved.assign(chord("F6"), CommandID::trash);
    const auto movedRows = KeymapEditorRows::make(moved, registry(), "", {});
    const auto& trash = rowOf(movedRows, CommandID::trash);
    ASSERT_EQ(trash.hints.size(), 2u);
    EXPECT_EQ(trash.hints[0], KeymapEditorHint::wasBefore(chord("F6"), CommandID::move));
    EXPECT_EQ(KeymapEditorRows::text(trash.hints[1], registry()), "Befehl mit F-Taste ohne Strg-Kürzel");
}

TEST(KeymapEditorRows, HintTexts) {
    struct Case {
        KeymapEditorHint hint;
        const char* text;
    };
    const Case cases[] = {
        {KeymapEditorHint::wasBefore(chord("cmd+shift+z"), CommandID::copy), "Strg+Umschalt+Z war vorher: Kopieren"},
        {KeymapEditorHint::wasBefore(chord("F5"), CommandID("gone.command")), "F5 war vorher: gone.command"},
        {KeymapEditorHint::ambiguous(chord("cmd+k")), "Strg+K steht mehrfach in der Datei; ohne Wahl bleibt sie hier."},
        {KeymapEditorHint::shadowedByMenu(chord("cmd+c")), "Ohne Wirkung, das Menü hat Vorrang: Strg+C"},
        {KeymapEditorHint::finding({KeyChordFinding::Kind::warning, KeyChordFinding::Reason::quickSearch, chord("b")}),
         "B startet dann keine Schnellsuche mehr"},
    };
    for (const Case& c : cases) EXPECT_EQ(KeymapEditorRows::text(c.hint, registry()), c.text);
}

}  // namespace ZORVIK_UNITY_ID
}  // namespace zorvik::appshell
