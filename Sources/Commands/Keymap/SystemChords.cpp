#include "Commands/Keymap/SystemChords.h"

#include <algorithm>

namespace zorvik::commands {

const std::vector<KeyChord>& SystemChords::all() {
    static const std::vector<KeyChord> chords = [] {
        const ModifierSet ctrlAlt{Modifier::command, Modifier::option};
        const ModifierSet alt{Modifier::option};
        std::vector<KeyChord> list{
            KeyChord(Key::named(KeyKind::forwardDelete), ctrlAlt),  // Ctrl+Alt+Delete
            KeyChord(Key::named(KeyKind::delete_), ctrlAlt),        // Ctrl+Alt+Backspace
        };
        // The default desktop's workspace switch.
        list.emplace_back(Key::named(KeyKind::left), ctrlAlt);   // Ctrl+Alt+Left
        list.emplace_back(Key::named(KeyKind::right), ctrlAlt);  // Ctrl+Alt+Right
        for (int n = 1; n <= 12; ++n) list.emplace_back(Key::function(n), ctrlAlt);  // virtual terminals
        list.emplace_back(Key::function(4), alt);                                     // close the window
        list.emplace_back(Key::named(KeyKind::tab), alt);                             // switch windows
        list.emplace_back(Key::function(2), alt);                                     // run a command
        // The default desktop's Super chords.
        const ModifierSet super{Modifier::control};
        list.emplace_back(Key::character("n"), super);         // focus the notification
        list.emplace_back(Key::character("m"), super);         // the message tray
        list.emplace_back(Key::named(KeyKind::tab), super);    // switch applications
        return list;
    }();
    return chords;
}

bool SystemChords::contains(const KeyChord& chord) {
    const auto& list = all();
    return std::find(list.begin(), list.end(), chord) != list.end();
}

}  // namespace zorvik::commands
