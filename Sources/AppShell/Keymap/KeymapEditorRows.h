#pragma once
// The rows of the key map editor: one per bindable command, in the file browser's name order,
// with its chords in display order and the hints that explain a chord (who had it before, that
// the file names it twice, what the chord policy warns about, that the menu shadows it).
// Pure functions; the editor model keeps the result until its input changes.

#include "AppShell/Keymap/KeyChordPolicy.h"
#include "Commands/Keymap/KeymapDraft.h"

#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

namespace zorvik::commands {
class CommandRegistry;
}

namespace zorvik::appshell {

struct KeymapEditorHint {
    struct WasBefore {
        commands::KeyChord chord;
        commands::CommandID owner;
        bool operator==(const WasBefore&) const = default;
    };
    struct Ambiguous {
        commands::KeyChord chord;
        bool operator==(const Ambiguous&) const = default;
    };
    struct Finding {
        KeyChordFinding finding;
        bool operator==(const Finding&) const = default;
    };
    struct ShadowedByMenu {
        commands::KeyChord chord;
        bool operator==(const ShadowedByMenu&) const = default;
    };
    std::variant<WasBefore, Ambiguous, Finding, ShadowedByMenu> value;

    static KeymapEditorHint wasBefore(commands::KeyChord c, commands::CommandID owner) {
        return {WasBefore{std::move(c), std::move(owner)}};
    }
    static KeymapEditorHint ambiguous(commands::KeyChord c) { return {Ambiguous{std::move(c)}}; }
    static KeymapEditorHint finding(KeyChordFinding f) { return {Finding{std::move(f)}}; }
    static KeymapEditorHint shadowedByMenu(commands::KeyChord c) { return {ShadowedByMenu{std::move(c)}}; }
    bool operator==(const KeymapEditorHint&) const = default;
};

struct KeymapEditorRow {
    struct Key {
        commands::KeyChord chord;
        std::string glyph;
        // The commands the file names for the chord, its owner first; empty unless still open.
        std::vector<commands::CommandID> candidates;
        bool operator==(const Key&) const = default;
    };
    commands::CommandID id;
    std::string title;
    std::vector<Key> keys;
    std::vector<KeymapEditorHint> hints;
    bool isDefault = true;
    bool operator==(const KeymapEditorRow&) const = default;
};

using KeymapAmbiguities = std::unordered_map<commands::KeyChord, std::vector<commands::CommandID>>;

namespace KeymapEditorRows {
// Every known command of the registry as a row, sorted, then filtered by `query`.
std::vector<KeymapEditorRow> make(const commands::KeymapDraft& draft, const commands::CommandRegistry& registry,
                                  std::string_view query, const KeymapAmbiguities& ambiguities);
// The hint's German text.
std::string text(const KeymapEditorHint& hint, const commands::CommandRegistry& registry);
// The command's title; its raw identifier when the registry does not have it.
std::string title(const commands::CommandID& id, const commands::CommandRegistry& registry);
}  // namespace KeymapEditorRows

}  // namespace zorvik::appshell
