#pragma once
// One cell of the terminal screen and the colours and attributes it carries.

#include <cstdint>

namespace zorvik::terminal {

// A colour as the program chose it: the default, one of the 256 palette entries or 24-bit RGB.
// The view turns palette entries into its theme's colours.
struct TerminalColor {
    std::uint32_t value = 0;

    static constexpr std::uint32_t indexedTag = 0x01000000u;
    static constexpr std::uint32_t rgbTag = 0x02000000u;
    static constexpr TerminalColor indexed(std::uint8_t index) { return {indexedTag | index}; }
    static constexpr TerminalColor rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
        return {rgbTag | (std::uint32_t(r) << 16) | (std::uint32_t(g) << 8) | b};
    }
    constexpr bool isDefault() const { return value == 0; }
    constexpr bool isIndexed() const { return (value & 0xFF000000u) == indexedTag; }
    constexpr bool isRgb() const { return (value & 0xFF000000u) == rgbTag; }
    constexpr std::uint8_t index() const { return std::uint8_t(value & 0xFF); }
    constexpr std::uint8_t red() const { return std::uint8_t(value >> 16); }
    constexpr std::uint8_t green() const { return std::uint8_t(value >> 8); }
    constexpr std::uint8_t blue() const { return std::uint8_t(value); }
    constexpr bool operator==(const TerminalColor&) const = default;
};

namespace CellAttributes {
inline constexpr std::uint16_t bold = 1 << 0;
inline constexpr std::uint16_t italic = 1 << 1;
inline constexpr std::uint16_t underline = 1 << 2;        // single
inline constexpr std::uint16_t doubleUnderline = 1 << 3;
inline constexpr std::uint16_t curlyUnderline = underline | doubleUnderline;
inline constexpr std::uint16_t underlineMask = curlyUnderline;
inline constexpr std::uint16_t blink = 1 << 4;
inline constexpr std::uint16_t reverse = 1 << 5;
inline constexpr std::uint16_t strike = 1 << 6;
}  // namespace CellAttributes

struct TerminalCell {
    // The character: 0 for a cell nothing was written to, wideTail for the right half of a wide
    // character, clusterFlag | id for a character with combining marks (TerminalEngine::cluster).
    char32_t ch = 0;
    TerminalColor fg;
    TerminalColor bg;
    std::uint16_t attrs = 0;
    std::uint8_t width = 1;  // 2 for the left half of a wide character
    std::uint8_t reserved = 0;  // keeps the cell's 16 bytes all defined, so blanks compare as memory

    static constexpr char32_t wideTail = 0xFFFFFFFFu;
    static constexpr char32_t clusterFlag = 0x80000000u;
    constexpr bool isCluster() const { return ch != wideTail && (ch & clusterFlag) != 0; }
    constexpr bool operator==(const TerminalCell&) const = default;
};

}  // namespace zorvik::terminal
