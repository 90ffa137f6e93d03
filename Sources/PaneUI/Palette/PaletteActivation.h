#pragma once
// Where the palette shows an activated folder: in the active pane, in the other pane, or in a new
// tab of the active pane.

#include <cstdint>

namespace zorvik::paneui {

enum class PaletteActivation : std::uint8_t { here, otherSide, newTab };

}  // namespace zorvik::paneui
