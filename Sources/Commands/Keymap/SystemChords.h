#pragma once
// Chords that the Linux desktop keeps for itself: they never reach the application, and
// some act on the whole session (Ctrl+Alt+Delete asks to log out, Alt+F4 closes the
// window). The built-in key map binds none of them.
//
// As chords (physical Ctrl is cmd, Alt is opt): Ctrl+Alt+Delete, Ctrl+Alt+Backspace,
// Ctrl+Alt+F1 to F12, Alt+F4, Alt+Tab and Alt+F2; and the default desktop's Super+N (the
// notification), Super+M (the message tray) and Super+Tab (switch applications).

#include "Commands/Keymap/KeyChord.h"

#include <vector>

namespace zorvik::commands {

class SystemChords {
public:
    static const std::vector<KeyChord>& all();
    static bool contains(const KeyChord& chord);
};

}  // namespace zorvik::commands
