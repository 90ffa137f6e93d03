#include "AppShell/Keymap/KeyChordPolicy.h"

#include "AppShell/Menu/MainMenu.h"
#include "PaneUI/Keys/KeyChordGlyphs.h"
#include "PaneUI/PaneView/PaneViewController.h"
#include "Commands/Keymap/SystemChords.h"

#include <algorithm>

namespace zorvik::appshell {

using commands::CommandID;
using commands::Key;
using commands::KeyChord;
using commands::KeyKind;
using commands::Modifier;
using commands::ModifierSet;

std::string KeyChordFinding::text() const {
    const std::string glyphs = chord ? paneui::KeyChordGlyphs::text(*chord) : std::string();
    switch (reason) {
        case Reason::reserved: return glyphs + " ist fest vergeben und nicht belegbar.";
        case Reason::cancelsCapture: return "Esc bricht die Aufnahme ab und ist nicht belegbar.";
        case Reason::system: return glyphs + " kann vom Desktop oder einer anderen App belegt sein";
        case Reason::textSystem: return "In Textfeldern gehört " + glyphs + " dem Text";
        case Reason::quickSearch: return glyphs + " startet dann keine Schnellsuche mehr";
        case Reason::functionKeyWithoutCommandShortcut: return "Befehl mit F-Taste ohne Strg-Kürzel";
        case Reason::terminalGate: return "Im Terminal erreicht " + glyphs + " dann die Shell nicht mehr";
    }
    return glyphs;
}

std::size_t KeyChordFinding::hash() const {
    std::size_t h = (static_cast<std::size_t>(kind) << 8) ^ static_cast<std::size_t>(reason);
    if (chord) h ^= chord->hash() * 31u + 1u;
    return h;
}

namespace KeyChordPolicy {

const std::unordered_set<KeyChord>& systemChords() {
    static const std::unordered_set<KeyChord> chords = [] {
        std::unordered_set<KeyChord> out;
        // Ctrl stands for the command modifier, Alt for option, Super for control.
        out.insert(KeyChord(Key::character("?"), {Modifier::command}));
        out.insert(KeyChord(Key::character("?"), {Modifier::command, Modifier::shift}));
        out.insert(KeyChord(Key::function(1), {Modifier::option}));
        out.insert(KeyChord(Key::function(2), {Modifier::option}));
        for (int n = 1; n <= 8; ++n) out.insert(KeyChord(Key::function(n), {Modifier::control}));
        out.insert(KeyChord(Key::named(KeyKind::tab), {Modifier::command}));
        out.insert(KeyChord(Key::named(KeyKind::space), {Modifier::command}));
        // What the Linux desktop itself takes.
        for (const KeyChord& chord : commands::SystemChords::all()) out.insert(chord);
        return out;
    }();
    return chords;
}

std::vector<KeyChordFinding> check(const KeyChord& chord, const CommandID& command, const commands::Keymap&) {
    using Kind = KeyChordFinding::Kind;
    using Reason = KeyChordFinding::Reason;
    auto one = [&](Kind kind, Reason reason) { return std::vector<KeyChordFinding>{{kind, reason, chord}}; };

    static const KeyChord undoChord(Key::character("z"), {Modifier::command});
    if (MainMenu::reservedChords().contains(chord) && !(chord == undoChord && command == CommandID::undo))
        return one(Kind::rejected, Reason::reserved);
    if (chord.key().kind() == KeyKind::escape) return one(Kind::rejected, Reason::cancelsCapture);
    if ((command == CommandID::focusTerminal || command == CommandID::toggleTerminal) &&
        !chord.modifiers().contains(Modifier::command))
        return one(Kind::warning, Reason::terminalGate);
    if (systemChords().contains(chord)) return one(Kind::warning, Reason::system);
    if (MainMenu::isTextSystemChord(chord)) return one(Kind::warning, Reason::textSystem);
    if (paneui::PaneViewController::quickSearchCharacter(chord)) return one(Kind::warning, Reason::quickSearch);
    return {};
}

std::unordered_map<CommandID, std::vector<KeyChordFinding>> commandHints(const commands::Keymap& keymap,
                                                                         const commands::Keymap& preset) {
    std::unordered_map<CommandID, std::vector<KeyChordFinding>> out;
    std::unordered_set<CommandID> seen;
    for (const auto& [unused, command] : keymap.bindings) {
        if (command == CommandID::help || !seen.insert(command).second) continue;
        const std::vector<KeyChord> chords = keymap.chords(command);
        const bool anyFunctionKey =
            std::ranges::any_of(chords, [](const KeyChord& c) { return c.key().kind() == KeyKind::f; });
        if (!anyFunctionKey) continue;
        if (std::ranges::any_of(chords, [](const KeyChord& c) { return c.modifiers().contains(Modifier::command); }))
            continue;
        const std::vector<KeyChord> shipped = preset.chords(command);
        const std::unordered_set<KeyChord> mine(chords.begin(), chords.end());
        const std::unordered_set<KeyChord> theirs(shipped.begin(), shipped.end());
        if (mine == theirs) continue;
        out[command] = {{KeyChordFinding::Kind::warning, KeyChordFinding::Reason::functionKeyWithoutCommandShortcut,
                         std::nullopt}};
    }
    return out;
}

}  // namespace KeyChordPolicy

}  // namespace zorvik::appshell
