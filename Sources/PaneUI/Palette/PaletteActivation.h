#pragma once
// Where the palette shows an activated folder: in the active pane, in the other pane, or in a new
// tab of the active pane; and why the palette closed.

#include <cstdint>

namespace zorvik::paneui {

enum class PaletteActivation : std::uint8_t { here, otherSide, newTab };

// Why the palette closed: Escape or a click beside it, an item being carried out, or the keyboard
// going to another view of the window.
enum class PaletteCloseReason : std::uint8_t { dismissed, activating, focusMovedAway };

}  // namespace zorvik::paneui
