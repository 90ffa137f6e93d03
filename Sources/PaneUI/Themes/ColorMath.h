#pragma once
// Colour arithmetic in sRGB, alpha included.

#include <QColor>

#include <cstdint>

namespace zorvik::paneui {

// An opaque colour from 0xRRGGBB.
QColor rgbColor(std::uint32_t packed);
// `from` blended `fraction` toward `to` (the fraction is the share of `to`), alpha included.
QColor blended(const QColor& from, double fraction, const QColor& to);
// The colour with its alpha replaced.
QColor withAlpha(const QColor& color, double alpha);
// The colour with its own alpha multiplied by `factor`.
QColor alphaTimes(const QColor& color, double factor);
// 0xRRGGBB of a colour (alpha dropped).
std::uint32_t packedRGB(const QColor& color);

}  // namespace zorvik::paneui
