#pragma once
// What one function-key tile shows, and the rules that make it from a key, the modifier layer
// shown, the key map and the command registry: the short title, the state while the quick view
// blocks the command, the checkmark and the tooltip with one line per modifier layer.

#include "Commands/CommandID.h"
#include "Commands/Keymap/KeyChord.h"

#include <cstdint>
#include <optional>
#include <string>

namespace zorvik::commands {
class CommandRegistry;
struct Command;
struct Keymap;
}  // namespace zorvik::commands

namespace zorvik::paneui {

struct FunctionKeyTileModel {
    enum class State : std::uint8_t {
        bound,          // a registered command, plain layer
        modifierBound,  // a registered command, Shift layer
        unbound,        // nothing bound, or the bound identifier names no registered command
    };

    std::optional<int> key;  // absent only in the placeholder a tile starts with
    std::string badge;       // the chord shown ("F5", "Umschalt+F5")
    std::string title;       // empty when nothing is bound
    State state = State::unbound;
    bool isEnabled = true;   // false while the quick view blocks the command, or it has no handler
    std::optional<commands::CommandID> commandID;
    std::string tooltip;     // one line per bound layer; may be empty
    bool isChecked = false;  // the checkmark (hidden entries shown)

    bool operator==(const FunctionKeyTileModel&) const = default;

    // The model of function key `key` under the modifier layer `displayed`.
    static FunctionKeyTileModel make(int key, commands::ModifierSet displayed, const commands::Keymap& keymap,
                                     const commands::CommandRegistry& registry, bool quickViewBlocksTiles,
                                     bool showsHiddenEntries);

    // The short title: empty without a command; "Suchen" for the filter while the quick view
    // blocks tiles; the fixed short label of trash, help and quick view; else the command's
    // title without a trailing "…".
    static std::string titleFor(const commands::Command* command, bool quickViewBlocksTiles);
    // One line per layer (none, Shift, Alt) with a registered command: its title and the chord.
    static std::string tooltipFor(int key, const commands::Keymap& keymap, const commands::CommandRegistry& registry,
                               bool quickViewBlocksTiles);
    // The short label that stands in for a command's title on a tile, if it has one.
    static std::optional<std::string> tileLabel(const commands::CommandID& id);
};

}  // namespace zorvik::paneui
