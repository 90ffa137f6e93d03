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
// The colour laid over an opaque `below`: what the eye sees of a translucent colour.
QColor composited(const QColor& color, const QColor& below);
// Relative luminance of the colour's sRGB value (0 black … 1 white), alpha ignored.
double relativeLuminance(const QColor& color);
// The contrast ratio of two opaque colours, 1 (none) to 21 (black on white).
double contrastRatio(const QColor& a, const QColor& b);

}  // namespace zorvik::paneui
