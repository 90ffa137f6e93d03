#pragma once
// The fixed colour tables of the palette themes, the syntax colours and the 16 terminal colours.
// Pure data and lookups: no Qt here, so the tables can be read on any thread.

#include "Highlighting/SyntaxRole.h"
#include "PaneUI/Themes/ThemeSelection.h"

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string_view>

namespace zorvik::paneui {

// Red, green and blue bytes.
struct RGB {
    int red = 0;
    int green = 0;
    int blue = 0;

    static constexpr RGB packed(std::uint32_t value) {
        return {static_cast<int>((value >> 16) & 0xFF), static_cast<int>((value >> 8) & 0xFF),
                static_cast<int>(value & 0xFF)};
    }
    constexpr std::uint32_t packedValue() const {
        return (static_cast<std::uint32_t>(red) << 16) | (static_cast<std::uint32_t>(green) << 8) |
               static_cast<std::uint32_t>(blue);
    }
    bool operator==(const RGB&) const = default;
};

// One palette colour: a light and a dark 0xRRGGBB value, or no colour of its own (the role then
// resolves as under the system theme).
struct ThemeColor {
    bool isSystem = false;
    std::uint32_t light = 0;
    std::uint32_t dark = 0;

    static constexpr ThemeColor rgb(std::uint32_t light, std::uint32_t dark) { return {false, light, dark}; }
    static constexpr ThemeColor system() { return {true, 0, 0}; }
    constexpr std::uint32_t value(bool darkVariant) const { return darkVariant ? dark : light; }
    bool operator==(const ThemeColor&) const = default;
};

struct ThemeFileSymbolColors {
    ThemeColor document, pdf, image, spreadsheet, presentation, audio, video, archive, code, neutral;
    bool operator==(const ThemeFileSymbolColors&) const = default;
};

struct ThemeAnsiPair {
    std::uint32_t light = 0;
    std::uint32_t dark = 0;
    bool operator==(const ThemeAnsiPair&) const = default;
};

struct ThemeSyntaxRow {
    std::uint32_t light = 0;
    std::uint32_t dark = 0;
    std::uint32_t highContrastLight = 0;
    std::uint32_t highContrastDark = 0;

    std::uint32_t value(SyntaxVariant variant) const;
    bool operator==(const ThemeSyntaxRow&) const = default;
};

using ThemeAnsiSet = std::array<ThemeAnsiPair, 16>;

struct ThemePalette {
    ThemeColor chrome, toolbarInk, tabStrip, card, zebra, listHeader, text, secondaryText, hairline, accent,
        statusLine, pathField, boundary, mark, warning, success, onAccent, listHeaderText, tertiaryText,
        cursorInactive, cellHover, cellPressed, functionTilePressed, tabSymbolUnselected, folderSymbol,
        terminalBackground, terminalText, terminalSelection;
    ThemeFileSymbolColors fileSymbols;
    double accentTintAlpha = 0.12;
    double headerTintAlpha = 0.12;
    double cursorFillAlpha = 0.17;
    double badgeFillAlpha = 0.15;
    double accentEdgeBlend = 0.4;        // toward the text colour, with the theme's own accent
    double systemAccentEdgeBlend = 0.1;  // toward the text colour, with the system accent
    const ThemeAnsiSet* ansi = nullptr;  // none: the system set
    std::optional<std::map<highlighting::SyntaxRole, ThemeSyntaxRow>> syntax;

    static const ThemePalette& studio();
    static const ThemePalette& warm();
    static const ThemePalette& nord();
    static const ThemePalette& graphit();
    // The palette of a theme; none for system.
    static const ThemePalette* of(ThemeID theme);
};

// The default syntax colour of a role.
RGB syntaxRGB(highlighting::SyntaxRole role, SyntaxVariant variant);
// The syntax colour of a role under a theme (nord and graphit replace some cells).
RGB themeSyntaxRGB(highlighting::SyntaxRole role, SyntaxVariant variant, ThemeID theme);

// The name part of terminal colour `index` ("0.schwarz" … "15.hellweiss").
std::string_view ansiColorName(int index);
// Terminal colour `index` (0…15; anything else stops the process) under a theme.
RGB themeAnsiRGB(int index, ThemeID theme, bool dark);

}  // namespace zorvik::paneui
