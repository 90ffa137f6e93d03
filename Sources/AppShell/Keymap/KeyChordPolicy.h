#pragma once
// Which chords the key map editor may bind to a command, and which bindings deserve a warning:
// the chords the main menu keeps, Escape (it ends a key capture), the chords the desktop or
// other applications may take, the chords text fields handle themselves, the chords that start
// the pane's type-to-find, and the terminal's chords without Ctrl. Pure functions.

#include "Commands/Keymap/Keymap.h"

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace zorvik::appshell {

struct KeyChordFinding {
    enum class Kind : std::uint8_t { rejected, warning };
    enum class Reason : std::uint8_t {
        reserved,
        cancelsCapture,
        system,
        textSystem,
        quickSearch,
        functionKeyWithoutCommandShortcut,
        terminalGate,
    };
    Kind kind = Kind::warning;
    Reason reason = Reason::system;
    std::optional<commands::KeyChord> chord;  // none for the function-key hint

    // The German sentence shown to the user.
    std::string text() const;
    bool operator==(const KeyChordFinding&) const = default;
    std::size_t hash() const;
};

namespace KeyChordPolicy {
// The chords the desktop or another application may take before Zorvik sees them.
const std::unordered_set<commands::KeyChord>& systemChords();
// The findings for binding `chord` to `command`: empty or exactly one. `keymap` is not consulted.
std::vector<KeyChordFinding> check(const commands::KeyChord& chord, const commands::CommandID& command,
                                   const commands::Keymap& keymap);
// Commands whose chords rest on function keys without any Ctrl chord, changed from the preset.
std::unordered_map<commands::CommandID, std::vector<KeyChordFinding>> commandHints(const commands::Keymap& keymap,
                                                                                   const commands::Keymap& preset);
}  // namespace KeyChordPolicy

}  // namespace zorvik::appshell

template <>
struct std::hash<zorvik::appshell::KeyChordFinding> {
    std::size_t operator()(const zorvik::appshell::KeyChordFinding& f) const noexcept { return f.hash(); }
};
