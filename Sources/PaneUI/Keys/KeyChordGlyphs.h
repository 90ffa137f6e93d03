#pragma once
// How chords are shown ("Strg+Umschalt+F5"), which of a command's chords is shown, the display
// order of chords and the shortcut hint of a tooltip. Every view that shows a shortcut uses it.
// Pure functions.

#include "Commands/Keymap/KeyChord.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zorvik::commands {
struct CommandID;
struct Keymap;
}  // namespace zorvik::commands

namespace zorvik::paneui::KeyChordGlyphs {

// The key part: "F5", the character in upper case, or the key's name ("Tab", "Bild↑" …).
std::string keyText(const commands::Key& key);
// The modifiers in the order Strg, Alt, Umschalt, Super, each followed by "+", then the key.
std::string text(const commands::KeyChord& chord);

// 0 for a function key alone or with Shift alone, 2 for a chord with Alt, 1 for the rest.
int preferenceClass(const commands::KeyChord& chord);
// The display order: preference class, then the number of modifiers, then the key-map text.
bool precedes(const commands::KeyChord& a, const commands::KeyChord& b);

// The first chord in display order (the earlier one among equals); none for an empty list.
std::optional<commands::KeyChord> preferredChord(const std::vector<commands::KeyChord>& chords);
// The chord to show for a command: the preferred one of those the key map binds to it.
std::optional<commands::KeyChord> preferredChord(const commands::CommandID& command, const commands::Keymap& keymap);
// The chords in display order, equal ones in their given order.
std::vector<commands::KeyChord> ordered(std::vector<commands::KeyChord> chords);

// "Filter (Strg+F)"; the text alone when the shortcut is absent or empty.
std::string hint(std::string_view text, std::optional<std::string_view> shortcut);

}  // namespace zorvik::paneui::KeyChordGlyphs
