#pragma once
// Whether a key chord typed into the editor's text is typing (the text view keeps it) or an
// application command. The text view keeps every key without Ctrl and a short list of standard
// text shortcuts; function keys, Escape and every other Ctrl chord go to the application.

#include "Commands/Keymap/KeyChord.h"

#include <map>
#include <set>
#include <string>

namespace zorvik::commands::EditorChordPolicy {

// Modifier set (its bits, matched exactly) to the lower-case characters that, typed with exactly
// that set, belong to the text view: Ctrl with a, c, x, v, z, f, g, e; Ctrl+Shift with z, g;
// Ctrl+Alt with f. Built once, read from any thread.
const std::map<std::uint8_t, std::set<std::string>>& textShortcuts();

// True when the chord goes to the application's commands instead of the text view.
bool routesToApp(const KeyChord& chord);

}  // namespace zorvik::commands::EditorChordPolicy
