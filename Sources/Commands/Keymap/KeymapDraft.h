#pragma once
// The key map editor's model of unsaved work: the built-in preset to reset to, the map as
// last saved, the map being edited, and the first owner of chords that changed hands
// during editing. It does no input or output.

#include "Commands/Keymap/Keymap.h"

#include <optional>
#include <unordered_map>

namespace zorvik::commands {

class KeymapDraft {
public:
    struct AssignOutcome {
        enum class Kind : std::uint8_t {
            moved,      // the chord ran `from` and now runs the given command
            added,      // the chord was free
            unchanged,  // the chord already ran the given command
        };
        Kind kind = Kind::unchanged;
        std::optional<CommandID> from;

        static AssignOutcome moved(CommandID from) { return {Kind::moved, std::move(from)}; }
        static AssignOutcome added() { return {Kind::added, std::nullopt}; }
        static AssignOutcome unchanged() { return {Kind::unchanged, std::nullopt}; }
        bool operator==(const AssignOutcome&) const = default;
    };

    // `base` and `effective` both start as `current`.
    KeymapDraft(Keymap preset, Keymap current);

    const Keymap& preset() const { return preset_; }
    const Keymap& base() const { return base_; }
    const Keymap& effective() const { return effective_; }
    // For chords that `base` does not bind and that moved between commands: who had them first.
    const std::unordered_map<KeyChord, CommandID>& firstOwner() const { return firstOwner_; }

    bool isDirty() const { return effective_ != base_; }
    // The chords that now run another command than before, each with the command that had it.
    std::unordered_map<KeyChord, CommandID> displaced() const;
    // The command has exactly its preset chords.
    bool isDefault(const CommandID& command) const;

    // Binds the chord to the command; the command's other chords stay.
    AssignOutcome assign(const KeyChord& chord, const CommandID& command);
    // Gives the command exactly its preset chords back; chords it had taken return to their
    // preset owners, chords the preset does not bind go away.
    void resetCommand(const CommandID& command);
    void resetAll();
    // After a successful save: the edited map becomes the saved one.
    void markSaved();

    bool operator==(const KeymapDraft&) const = default;

private:
    Keymap preset_;
    Keymap base_;
    Keymap effective_;
    std::unordered_map<KeyChord, CommandID> firstOwner_;
};

}  // namespace zorvik::commands
