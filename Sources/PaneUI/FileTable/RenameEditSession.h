#pragma once
// One edit of a name in place: what was there, what is typed, what is selected at the start, and
// what the typed text means when the edit ends. Offsets are UTF-16 code units, as a QString counts.

#include "Commands/Keymap/KeyChord.h"

#include <optional>
#include <string>
#include <variant>

namespace zorvik::paneui {

// A half-open range of UTF-16 offsets.
struct Utf16Range {
    int lower = 0;
    int upper = 0;
    bool operator==(const Utf16Range&) const = default;
};

struct RenameEditSession {
    struct Commit {
        std::string name;
        bool operator==(const Commit&) const = default;
    };
    struct Cancel {
        bool operator==(const Cancel&) const = default;
    };
    struct Unchanged {
        bool operator==(const Unchanged&) const = default;
    };
    using Outcome = std::variant<Commit, Cancel, Unchanged>;

    std::string original;
    std::string draft;
    std::optional<Utf16Range> selection;

    explicit RenameEditSession(std::string name) : original(name), draft(std::move(name)) {}

    // The name without its last extension; the whole name when its only dot leads or it has none.
    static Utf16Range baseNameRange(const std::string& name);
    Utf16Range selectAllButExtension();
    // Commit only for a usable name (traversal-safe, at most 255 UTF-16 units and 255 bytes, not
    // internal); unchanged when the bytes equal the original.
    Outcome outcome(const std::string& text) const;

    bool operator==(const RenameEditSession&) const = default;
};

// The editing action of a chord typed while a name is edited in place.
enum class RenameEditAction { selectAll, copy, paste, cut, undo };

namespace RenameKeyRouting {
// Only Ctrl alone with the characters a, c, v, x, z; none otherwise.
std::optional<RenameEditAction> action(const commands::KeyChord& chord);
}  // namespace RenameKeyRouting

}  // namespace zorvik::paneui
