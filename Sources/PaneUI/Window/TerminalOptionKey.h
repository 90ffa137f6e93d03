#pragma once
// Which Alt key the terminal treats as Meta: none, the left one, the right one or both. The
// stored names are the case names.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace zorvik::paneui {

enum class TerminalOptionKey : std::uint8_t { off, left, right, both };
inline constexpr std::array<TerminalOptionKey, 4> allTerminalOptionKeys{
    TerminalOptionKey::off, TerminalOptionKey::left, TerminalOptionKey::right, TerminalOptionKey::both};

constexpr std::string_view terminalOptionKeyName(TerminalOptionKey key) {
    switch (key) {
        case TerminalOptionKey::off: return "off";
        case TerminalOptionKey::left: return "left";
        case TerminalOptionKey::right: return "right";
        case TerminalOptionKey::both: return "both";
    }
    return "off";
}

// Exactly one of the four names, case included.
constexpr std::optional<TerminalOptionKey> terminalOptionKeyNamed(std::string_view name) {
    for (const auto key : allTerminalOptionKeys) {
        if (terminalOptionKeyName(key) == name) return key;
    }
    return std::nullopt;
}

}  // namespace zorvik::paneui
