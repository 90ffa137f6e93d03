#pragma once
// The measures of the palette's card.

namespace zorvik::paneui::PaletteSurfaceMetrics {

inline constexpr double cornerRadius = 12;
inline constexpr double rimWidth = 1;
inline constexpr int shadowOffsetY = 10;  // downwards
inline constexpr double shadowBlurRadius = 18;
// How far the shadow may reach beyond the card on every side.
inline constexpr int shadowMargin = 80;

}  // namespace zorvik::paneui::PaletteSurfaceMetrics
