#include "PaneUI/Keys/KeyChordGlyphs.h"

#include "Commands/Keymap/ChordGlyphText.h"
#include "Commands/Keymap/Keymap.h"

#include <algorithm>
#include <bit>

namespace zorvik::paneui::KeyChordGlyphs {

using commands::KeyChord;
using commands::KeyKind;
using commands::Modifier;

namespace {

int modifierCount(const KeyChord& chord) { return std::popcount(chord.modifiers().bits()); }

}  // namespace

std::string keyText(const commands::Key& key) { return commands::ChordGlyphText::keyText(key); }

std::string text(const KeyChord& chord) { return commands::ChordGlyphText::text(chord); }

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
