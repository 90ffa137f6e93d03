#include "PaneUI/Themes/SystemLook.h"

#include "PaneUI/Themes/ColorMath.h"
#include "PaneUI/Themes/ThemeAppearance.h"

#include <array>

namespace zorvik::paneui::ZorvikTheme::SystemLook {

namespace {

struct HuePair {
    std::uint32_t light;
    std::uint32_t dark;
};

constexpr std::array<HuePair, 11> hues{{
    {0x8A8A91, 0x96969C},  // gray
    {0xE8780E, 0xFF9A36},  // orange
    {0x2D9C4B, 0x3ECD66},  // green
    {0x1A74E6, 0x3F98FF},  // blue
    {0xDC3232, 0xFF5B55},  // red
    {0x1E9AAA, 0x52C6D6},  // teal
    {0xE2306A, 0xFF5A8C},  // pink
    {0x9244CC, 0xBD72F2},  // purple
    {0x9C7552, 0xB8916E},  // brown
    {0x544BCC, 0x7F7AFF},  // indigo
    {0x139CCB, 0x55CCF2},  // cyan
}};

QPalette makePalette(bool dark) {
    struct Entry {
        QPalette::ColorRole role;
        std::uint32_t light;
        std::uint32_t dark;
    };
    constexpr std::array<Entry, 20> entries{{
        {QPalette::Window, 0xEFEFF1, 0x2A2C30},
        {QPalette::WindowText, 0x1D1E21, 0xE6E7EA},
        {QPalette::Base, 0xFFFFFF, 0x1E2023},
        {QPalette::AlternateBase, 0xF4F5F7, 0x25272B},
        {QPalette::Button, 0xE3E4E8, 0x34363A},
        {QPalette::ButtonText, 0x1D1E21, 0xE6E7EA},
        {QPalette::Text, 0x1D1E21, 0xE6E7EA},
        {QPalette::BrightText, 0xFFFFFF, 0xFFFFFF},
        {QPalette::Highlight, 0x2F6FD6, 0x3D82E8},
        {QPalette::HighlightedText, 0xFFFFFF, 0xFFFFFF},
        {QPalette::ToolTipBase, 0xFFFFF0, 0x3A3C41},
        {QPalette::ToolTipText, 0x1D1E21, 0xE6E7EA},
        {QPalette::PlaceholderText, 0x8A8B90, 0x8C8E94},
        {QPalette::Link, 0x1F62CF, 0x6AA6FF},
        {QPalette::LinkVisited, 0x7A3FC2, 0xB48CF0},
        {QPalette::Light, 0xFFFFFF, 0x4A4C51},
        {QPalette::Midlight, 0xF2F2F4, 0x3E4045},
        {QPalette::Mid, 0xB8B9BE, 0x2F3135},
        {QPalette::Dark, 0x9C9DA2, 0x1B1C1F},
        {QPalette::Shadow, 0x000000, 0x000000},
    }};
    QPalette palette;
    for (const auto& entry : entries) palette.setColor(entry.role, rgbColor(dark ? entry.dark : entry.light));
    QColor disabled = rgbColor(dark ? 0x7C7E84 : 0x9A9BA0);
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, disabled);
    return palette;
}

// The desktop colours the system look is built from.
QColor label(const QPalette& p) { return p.color(QPalette::Active, QPalette::WindowText); }
QColor labelAt(const QPalette& p, double alpha) { return withAlpha(label(p), alpha); }
QColor secondaryLabel(const QPalette& p) { return labelAt(p, 0.55); }
QColor tertiaryLabel(const QPalette& p) { return labelAt(p, 0.26); }
QColor separator(const QPalette& p) { return labelAt(p, 0.15); }
QColor controlBackground(const QPalette& p) { return p.color(QPalette::Active, QPalette::Base); }

QColor markValue(bool dark) {
    return dark ? QColor::fromRgbF(1.0f, 0.41f, 0.38f) : QColor::fromRgbF(0.78f, 0.11f, 0.13f);
}

}  // namespace

QColor hue(Hue h, bool dark) {
    const HuePair& pair = hues[static_cast<std::size_t>(h)];
    return rgbColor(dark ? pair.dark : pair.light);
}

bool isDarkPalette(const QPalette& palette) {
    return palette.color(QPalette::Active, QPalette::Window).lightnessF() < 0.5;
}

const QPalette& lightPalette() {
    static const QPalette palette = makePalette(false);
    return palette;
}

const QPalette& darkPalette() {
    static const QPalette palette = makePalette(true);
    return palette;
}

QPalette paletteFor(bool dark, const QPalette& desktop) {
    if (isDarkPalette(desktop) == dark) return desktop;
    return dark ? darkPalette() : lightPalette();
}

QColor tabFolderSymbolColor(SyntaxVariant variant, const QPalette& palette) {
    QColor lightCyan = blended(hue(Hue::cyan, false), 0.25, Qt::black);
    switch (variant) {
    case SyntaxVariant::light: return lightCyan;
    case SyntaxVariant::dark: return hue(Hue::cyan, true);
    case SyntaxVariant::highContrastLight: return blended(lightCyan, 0.25, label(palette));
    case SyntaxVariant::highContrastDark: return blended(hue(Hue::cyan, true), 0.25, label(palette));
    }
    return lightCyan;
}

QColor value(ThemeRole role, SyntaxVariant variant, const QColor& accent, const QPalette& p) {
    const bool dark = isDarkVariant(variant);
    const bool contrast = isHighContrastVariant(variant);
    using R = ThemeRole;
    switch (role) {
    case R::text: case R::tabTitle: case R::tabSymbol: case R::pathVolumeSymbol: case R::pathVolumeArrow:
    case R::statusText: case R::headButtonSymbol: case R::functionBadgeText: case R::functionTitleText:
    case R::toolbarInk: case R::windowTitleText: case R::terminalForeground:
        return label(p);
    case R::cardBorder: case R::paneInactiveBorder: case R::tabEdge: case R::listHeaderEdge:
    case R::listHeaderSeparator: case R::statusLineEdge: case R::functionTileEdge: case R::toolbarSeparator:
        return separator(p);
    case R::cardBackground: case R::tabSelectedBackground: case R::listHeaderBackground:
    case R::statusLineBackground: case R::functionTileBackground: case R::terminalBackground:
        return controlBackground(p);
    case R::paneActiveBorder: case R::accentEdge: case R::tabActiveEdge: case R::tabSymbolActive:
    case R::rowCursorEdge: case R::functionBadgeEdge:
        return contrast ? blended(accent, 0.25, label(p)) : accent.toRgb();
    case R::boundaryEdge: case R::paneInactiveContour: case R::tabNeutralEdge: case R::pathFieldEdge:
    case R::rowCursorEdgeInactive:
        return contrast ? label(p) : hue(Hue::gray, dark);
    case R::hidden: case R::tabSymbolDimmed: case R::fileSymbolNeutral:
        return secondaryLabel(p);
    case R::listHeaderSortIndicator: case R::toolbarInkDisabled:
        return tertiaryLabel(p);
    case R::headerBackground: case R::tabStripBackground: case R::pathFieldBackground:
        return p.color(QPalette::Active, QPalette::Button);
    case R::chromeBackground: case R::toolbarStripBackground:
        return p.color(QPalette::Active, QPalette::Window);
    case R::accent: case R::statusHintSymbol: case R::terminalCursor:
        return accent.toRgb();
    case R::accentTint: case R::paneActiveHeaderTint:
        return withAlpha(accent, 0.12);
    case R::rowCursorFill:
        return withAlpha(accent, 0.16);
    case R::functionBadgeFill:
        return withAlpha(accent, 0.15);
    case R::rowCursorFillInactive: case R::toolbarCellHoverFill:
        return labelAt(p, 0.05);
    case R::toolbarCellPressedFill:
        return labelAt(p, 0.08);
    case R::functionTilePressedBackground:
        return labelAt(p, 0.12);
    case R::marked: case R::markColor:
        return markValue(dark);
    case R::tabWriteProtectedEdge:
        return contrast ? blended(markValue(dark), 0.25, label(p)) : markValue(dark);
    case R::listHeaderText:
        return label(p);
    case R::onAccent:
        return p.color(QPalette::Active, QPalette::HighlightedText);
    case R::terminalSelection:
        return withAlpha(p.color(QPalette::Active, QPalette::Highlight), 0.4);
    case R::queueRingTrack:
        return alphaTimes(secondaryLabel(p), 0.25);
    case R::queueBadgeText:
        return QColor(Qt::white);
    case R::tabSymbolSelected:
        return tabFolderSymbolColor(variant, p);
    case R::tabSymbolUnselected:
        return hue(Hue::gray, dark);
    case R::windowTitlePathText:
        return blended(secondaryLabel(p), 0.5, label(p));
    case R::rowAlternate:
        return p.color(QPalette::Active, QPalette::AlternateBase);
    case R::warning:
        return hue(Hue::orange, dark);
    case R::success:
        return hue(Hue::green, dark);
    case R::fileSymbolDocument:
        return hue(Hue::blue, dark);
    case R::fileSymbolPDF:
        return hue(Hue::red, dark);
    case R::fileSymbolImage:
        return dark ? hue(Hue::teal, true) : blended(hue(Hue::teal, false), 0.25, Qt::black);
    case R::fileSymbolSpreadsheet:
        return dark ? hue(Hue::green, true) : blended(hue(Hue::green, false), 0.25, Qt::black);
    case R::fileSymbolPresentation:
        return dark ? hue(Hue::orange, true) : blended(hue(Hue::orange, false), 0.25, Qt::black);
    case R::fileSymbolAudio:
        return hue(Hue::pink, dark);
    case R::fileSymbolVideo:
        return hue(Hue::purple, dark);
    case R::fileSymbolArchive:
        return hue(Hue::brown, dark);
    case R::fileSymbolCode:
        return hue(Hue::indigo, dark);
    }
    return label(p);
}

QColor color(ThemeRole role) {
    ThemeAppearance appearance = currentAppearance();
    return value(role, appearance.variant(), appearance.accent, appearance.palette);
}

}  // namespace zorvik::paneui::ZorvikTheme::SystemLook
