#pragma once
// How a key or a chord reads for the user: "Strg+Umschalt+F5", "Rücktaste", "Strg+,". Every text
// that names a key, in the widgets and in the messages of the command layer, is made here.

#include "Commands/Keymap/KeyChord.h"

#include <string>

namespace zorvik::commands::ChordGlyphText {

// The key part: "F5", the character in upper case, or the key's name ("Tab", "Bild↑" …).
std::string keyText(const Key& key);
// The modifiers in the order Strg, Alt, Umschalt, Super, each followed by "+", then the key.
std::string text(const KeyChord& chord);

}  // namespace zorvik::commands::ChordGlyphText
