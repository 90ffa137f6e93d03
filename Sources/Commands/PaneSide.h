#pragma once
// The two panes of a window, stored as the texts "left" and "right".

#include <cstdint>
#include <optional>
#include <string_view>

namespace zorvik::commands {

enum class PaneSide : std::uint8_t { left, right };

constexpr std::string_view paneSideText(PaneSide side) { return side == PaneSide::left ? "left" : "right"; }
// Exact texts only; anything else gives none.
constexpr std::optional<PaneSide> paneSideFromText(std::string_view text) {
    if (text == "left") return PaneSide::left;
    if (text == "right") return PaneSide::right;
    return std::nullopt;
}
constexpr PaneSide otherSide(PaneSide side) { return side == PaneSide::left ? PaneSide::right : PaneSide::left; }

}  // namespace zorvik::commands
