#pragma once
// Theme colours in the form the terminal draws them: sRGB, and the 16 ANSI colours as 16-bit
// channels.

#include <QColor>

#include <cstdint>
#include <span>
#include <vector>

namespace zorvik::paneui {

struct TerminalRgb16 {
    std::uint16_t red = 0;
    std::uint16_t green = 0;
    std::uint16_t blue = 0;
    bool operator==(const TerminalRgb16&) const = default;
};

namespace TerminalEmulatorPalette {

// The colour in sRGB; black when it cannot be converted.
QColor resolved(const QColor& color);
// Each colour's channels in sRGB: 0 at or below 0, else min(c, 1) × 65535 rounded half away from
// zero; (0, 0, 0) for a colour that cannot be converted. Same length and order as the input.
std::vector<TerminalRgb16> colors(std::span<const QColor> from);
// A 16-bit channel as the 8 bits the engine draws with.
constexpr std::uint8_t eightBit(std::uint16_t channel) { return static_cast<std::uint8_t>((channel * 255u + 32767u) / 65535u); }
QColor toQColor(const TerminalRgb16& rgb);

}  // namespace TerminalEmulatorPalette

}  // namespace zorvik::paneui
