#include "PaneUI/Keys/KeyChordGlyphs.h"

#include "Commands/Keymap/Keymap.h"
#include "FileKitCore/Text/UnicodeText.h"
#include "PaneUI/Themes/PaneUIText.h"

#include <algorithm>
#include <bit>

namespace zorvik::paneui::KeyChordGlyphs {

using commands::KeyChord;
using commands::KeyKind;
using commands::Modifier;

namespace {

// Names as printed on German keyboards.
std::string named(const char* german) { return paneUIText(german).resolved(); }

int modifierCount(const KeyChord& chord) { return std::popcount(chord.modifiers().bits()); }

}  // namespace

std::string keyText(const commands::Key& key) {
    switch (key.kind()) {
    case KeyKind::f: return "F" + std::to_string(key.functionNumber());
    case KeyKind::character: return filekitcore::unicode::uppercased(key.characterText());
    case KeyKind::tab: return named("Tab");
    case KeyKind::space: return named("Leertaste");
    case KeyKind::return_: return named("Eingabe");
    case KeyKind::delete_: return named("Rücktaste");
    case KeyKind::forwardDelete: return named("Entf");
    case KeyKind::up: return "↑";
    case KeyKind::down: return "↓";
    case KeyKind::left: return "←";
    case KeyKind::right: return "→";
    case KeyKind::home: return named("Pos1");
    case KeyKind::end: return named("Ende");
    case KeyKind::pageUp: return named("Bild↑");
    case KeyKind::pageDown: return named("Bild↓");
    case KeyKind::insert: return named("Einfg");
    case KeyKind::escape: return named("Esc");
    }
    return {};
}

std::string text(const KeyChord& chord) {
    struct Glyph {
        Modifier modifier;
        const char* name;
    };
    static constexpr Glyph glyphs[] = {
        {Modifier::command, "Strg+"},
        {Modifier::option, "Alt+"},
        {Modifier::shift, "Umschalt+"},
        {Modifier::control, "Super+"},
    };
    std::string out;
    for (const auto& glyph : glyphs)
        if (chord.modifiers().contains(glyph.modifier)) out += named(glyph.name);
    return out + keyText(chord.key());
}

int preferenceClass(const KeyChord& chord) {
    const auto mods = chord.modifiers();
    if (chord.key().kind() == KeyKind::f && (mods.empty() || mods == commands::ModifierSet{Modifier::shift})) return 0;
    if (mods.contains(Modifier::option)) return 2;
    return 1;
}

bool precedes(const KeyChord& a, const KeyChord& b) {
    if (int ca = preferenceClass(a), cb = preferenceClass(b); ca != cb) return ca < cb;
    if (int na = modifierCount(a), nb = modifierCount(b); na != nb) return na < nb;
    return a.text() < b.text();
}

std::optional<KeyChord> preferredChord(const std::vector<KeyChord>& chords) {
    if (chords.empty()) return std::nullopt;
    // min_element keeps the first of equal elements.
    return *std::min_element(chords.begin(), chords.end(), precedes);
}

std::optional<KeyChord> preferredChord(const commands::CommandID& command, const commands::Keymap& keymap) {
    return preferredChord(keymap.chords(command));
}

std::vector<KeyChord> ordered(std::vector<KeyChord> chords) {
    std::stable_sort(chords.begin(), chords.end(), precedes);
    return chords;
}

std::string hint(std::string_view text, std::optional<std::string_view> shortcut) {
    std::string out(text);
    if (shortcut && !shortcut->empty()) {
        out += " (";
        out += *shortcut;
        out += ")";
    }
    return out;
}

}  // namespace zorvik::paneui::KeyChordGlyphs
