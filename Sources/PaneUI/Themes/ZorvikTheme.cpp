#include "PaneUI/Themes/ZorvikTheme.h"

#include "PaneUI/Themes/ColorMath.h"
#include "PaneUI/Themes/SystemLook.h"
#include "PaneUI/Themes/ThemeAppearance.h"
#include "PaneUI/Themes/ThemePalette.h"

#include <QGuiApplication>
#include <QPalette>

#include <algorithm>

namespace zorvik::paneui::ZorvikTheme {

namespace {

using R = ThemeRole;

// A palette's colour of a role with the inputs of one resolution.
struct PaletteResolution {
    const ThemePalette& palette;
    bool dark;
    SyntaxVariant variant;
    const QColor& accent;
    ThemeAccentSource accentSource;
    const QPalette& desktop;

    // The system look of `role` in the plain variant of this darkness, for slots without a colour.
    QColor system(ThemeRole role) const {
        return SystemLook::value(role, dark ? SyntaxVariant::dark : SyntaxVariant::light, accent, desktop);
    }
    QColor slot(const ThemeColor& color, ThemeRole systemRole) const {
        return color.isSystem ? system(systemRole) : rgbColor(color.value(dark));
    }
    QColor text() const { return slot(palette.text, R::text); }
    bool contrast() const { return isHighContrastVariant(variant); }

    QColor accentEdge() const {
        if (accentSource == ThemeAccentSource::theme) {
            return contrast() ? blended(accent, palette.accentEdgeBlend, text()) : accent.toRgb();
        }
        double fraction = contrast() ? std::max(palette.accentEdgeBlend, palette.systemAccentEdgeBlend)
                                     : palette.systemAccentEdgeBlend;
        return fraction == 0 ? accent.toRgb() : blended(accent, fraction, text());
    }
};

QColor fileSymbolSlot(const PaletteResolution& r, ThemeRole role) {
    const ThemeFileSymbolColors& f = r.palette.fileSymbols;
    switch (role) {
    case R::fileSymbolDocument: return r.slot(f.document, role);
    case R::fileSymbolPDF: return r.slot(f.pdf, role);
    case R::fileSymbolImage: return r.slot(f.image, role);
    case R::fileSymbolSpreadsheet: return r.slot(f.spreadsheet, role);
    case R::fileSymbolPresentation: return r.slot(f.presentation, role);
    case R::fileSymbolAudio: return r.slot(f.audio, role);
    case R::fileSymbolVideo: return r.slot(f.video, role);
    case R::fileSymbolArchive: return r.slot(f.archive, role);
    case R::fileSymbolCode: return r.slot(f.code, role);
    default: return r.slot(f.neutral, R::fileSymbolNeutral);
    }
}

}  // namespace

QColor paletteValue(ThemeRole role, const ThemePalette& palette, bool dark, SyntaxVariant variant,
                    const QColor& accent, ThemeAccentSource accentSource, const QPalette& desktop) {
    const PaletteResolution r{palette, dark, variant, accent, accentSource, desktop};
    const ThemePalette& p = palette;
    switch (role) {
    case R::accent: case R::statusHintSymbol: case R::terminalCursor:
        return accent.toRgb();
    case R::accentTint: return withAlpha(accent, p.accentTintAlpha);
    case R::paneActiveHeaderTint: return withAlpha(accent, p.headerTintAlpha);
    case R::rowCursorFill: return withAlpha(accent, p.cursorFillAlpha);
    case R::functionBadgeFill: return withAlpha(accent, p.badgeFillAlpha);
    case R::paneActiveBorder: case R::accentEdge: case R::tabActiveEdge: case R::tabSymbolActive:
    case R::rowCursorEdge: case R::functionBadgeEdge:
        return r.accentEdge();
    case R::text: case R::tabTitle: case R::tabSymbol: case R::pathVolumeSymbol: case R::pathVolumeArrow:
    case R::statusText: case R::headButtonSymbol: case R::functionBadgeText: case R::functionTitleText:
    case R::windowTitleText:
        return r.slot(p.text, role);
    case R::cardBorder: case R::paneInactiveBorder: case R::tabEdge: case R::listHeaderEdge:
    case R::listHeaderSeparator: case R::statusLineEdge: case R::functionTileEdge: case R::toolbarSeparator:
        return r.slot(p.hairline, role);
    case R::boundaryEdge: case R::paneInactiveContour: case R::tabNeutralEdge: case R::pathFieldEdge:
    case R::rowCursorEdgeInactive:
        return r.contrast() ? r.text() : r.slot(p.boundary, role);
    case R::cardBackground: case R::tabSelectedBackground: case R::functionTileBackground:
        return r.slot(p.card, role);
    case R::marked: case R::markColor: return r.slot(p.mark, role);
    case R::hidden: case R::tabSymbolDimmed: return r.slot(p.secondaryText, role);
    case R::listHeaderSortIndicator: case R::toolbarInkDisabled: return r.slot(p.tertiaryText, role);
    case R::headerBackground: case R::tabStripBackground: return r.slot(p.tabStrip, role);
    case R::chromeBackground: case R::toolbarStripBackground: return r.slot(p.chrome, role);
    case R::statusLineBackground: return r.slot(p.statusLine, role);
    case R::listHeaderBackground: return r.slot(p.listHeader, role);
    case R::listHeaderText: return r.slot(p.listHeaderText, role);
    case R::pathFieldBackground: return r.slot(p.pathField, role);
    case R::tabSymbolUnselected: return r.slot(p.tabSymbolUnselected, role);
    case R::tabSymbolSelected: {
        QColor folder = p.folderSymbol.isSystem
                            ? SystemLook::tabFolderSymbolColor(dark ? SyntaxVariant::dark : SyntaxVariant::light, desktop)
                            : rgbColor(p.folderSymbol.value(dark));
        return r.contrast() ? blended(folder, p.accentEdgeBlend, r.text()) : folder;
    }
    case R::tabWriteProtectedEdge: {
        QColor mark = r.slot(p.mark, R::markColor);
        return r.contrast() ? blended(mark, p.accentEdgeBlend, r.text()) : mark;
    }
    case R::windowTitlePathText: return blended(r.slot(p.secondaryText, R::hidden), 0.5, r.text());
    case R::rowAlternate: return r.slot(p.zebra, role);
    case R::rowCursorFillInactive: return r.slot(p.cursorInactive, role);
    case R::toolbarInk: return r.slot(p.toolbarInk, role);
    case R::toolbarCellHoverFill: return r.slot(p.cellHover, role);
    case R::toolbarCellPressedFill: return r.slot(p.cellPressed, role);
    case R::functionTilePressedBackground: return r.slot(p.functionTilePressed, role);
    case R::onAccent: return r.slot(p.onAccent, role);
    case R::warning: return r.slot(p.warning, role);
    case R::success: return r.slot(p.success, role);
    case R::queueRingTrack:
        return alphaTimes(paletteValue(R::hidden, palette, dark, variant, accent, accentSource, desktop), 0.25);
    case R::queueBadgeText: return QColor(Qt::white);
    case R::terminalForeground: return r.slot(p.terminalText, role);
    case R::terminalBackground: return r.slot(p.terminalBackground, role);
    case R::terminalSelection: return r.slot(p.terminalSelection, role);
    case R::fileSymbolDocument: case R::fileSymbolPDF: case R::fileSymbolImage: case R::fileSymbolSpreadsheet:
    case R::fileSymbolPresentation: case R::fileSymbolAudio: case R::fileSymbolVideo: case R::fileSymbolArchive:
    case R::fileSymbolCode: case R::fileSymbolNeutral:
        return fileSymbolSlot(r, role);
    }
    return r.text();
}

QColor roleValue(ThemeRole role, ThemeSelection selection, SyntaxVariant variant, const QColor& systemAccent,
                 const QPalette& desktop) {
    const ThemePalette* palette = ThemePalette::of(selection.theme);
    if (!palette) return SystemLook::value(role, variant, systemAccent, desktop);
    const bool dark = isDarkVariant(variant);
    const ThemeAccentSource source = selection.effectiveAccentSource();
    const QColor accent = source == ThemeAccentSource::system || palette->accent.isSystem
                              ? systemAccent
                              : rgbColor(palette->accent.value(dark));
    return paletteValue(role, *palette, dark, variant, accent, source, desktop);
}

QColor color(ThemeRole role, const std::function<ThemeSelection()>& reader) {
    ThemeAppearance appearance = currentAppearance();
    return roleValue(role, reader(), appearance.variant(), appearance.accent, appearance.palette);
}

QColor color(ThemeRole role) {
    return color(role, [] { return activeSelection(); });
}

QColor themeColor(ThemeRole role, const ThemeContext& context, const QColor& systemAccent, const QPalette& desktop) {
    return roleValue(role, context.selection(), context.variant(), systemAccent,
                     SystemLook::paletteFor(context.dark, desktop));
}

QColor themeColor(ThemeRole role, const ThemeContext& context, const QColor& systemAccent) {
    return themeColor(role, context, systemAccent, QGuiApplication::palette());
}

std::optional<QColor> fileSymbolColor(commands::FileSymbol symbol) {
    using S = commands::FileSymbol;
    switch (symbol) {
    case S::system: return std::nullopt;
    case S::plainText: case S::richText: return color(R::fileSymbolDocument);
    case S::pdf: return color(R::fileSymbolPDF);
    case S::image: return color(R::fileSymbolImage);
    case S::movie: return color(R::fileSymbolVideo);
    case S::audio: return color(R::fileSymbolAudio);
    case S::spreadsheet: return color(R::fileSymbolSpreadsheet);
    case S::presentation: return color(R::fileSymbolPresentation);
    case S::code: return color(R::fileSymbolCode);
    case S::archive: case S::diskImage: return color(R::fileSymbolArchive);
    case S::document: case S::executable: case S::special: return color(R::fileSymbolNeutral);
    }
    return std::nullopt;
}

QColor paneSourceBorderColor(const QColor& active, const QColor& card) { return blended(active, 0.4, card); }

QColor paneSourceBorder() { return paneSourceBorderColor(color(R::accentEdge), color(R::cardBackground)); }

QColor rowTintChanged() { return withAlpha(color(R::success), increaseContrast() ? 0.28 : 0.16); }

QColor paletteSurface() {
    QColor card = color(R::cardBackground);
    return increaseContrast() ? card : alphaTimes(card, 0.78);
}

QColor paletteFooterFill() { return alphaTimes(color(R::listHeaderBackground), 0.45); }

QColor paletteTileFill(const QColor& ink) { return alphaTimes(ink, 0.14); }

QColor paletteShadow() { return withAlpha(currentAppearance().palette.color(QPalette::Shadow), 0.3); }

QColor compareCurrentFill(const QColor& accent) { return withAlpha(accent, 0.35); }

TextSelection textSelection(const QColor& accent, const QColor& onAccent, const QColor& field) {
    const QColor ground = composited(field, Qt::white);
    const QColor start = composited(accent, ground);
    // Away from the field: darker on a light field, lighter on a dark one.
    const QColor away = relativeLuminance(ground) > 0.18 ? QColor(Qt::black) : QColor(Qt::white);
    QColor background = start;
    for (int step = 1; step <= 20 && contrastRatio(background, ground) < textSelectionEdgeContrast; ++step) {
        background = blended(start, step * 0.05, away);
    }
    background.setAlphaF(1.0f);
    const QColor ink = composited(onAccent, background);
    if (contrastRatio(ink, background) >= textSelectionTextContrast) return {background, ink};
    const QColor black(Qt::black);
    const QColor white(Qt::white);
    return {background, contrastRatio(black, background) >= contrastRatio(white, background) ? black : white};
}

TextSelection textSelection(const QPalette& palette) {
    return textSelection(accent(), onAccent(), palette.color(QPalette::Active, QPalette::Base));
}

void applyTextSelection(QPalette& palette) {
    const QColor ink = accent();
    const QColor onInk = onAccent();
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        const TextSelection selection = textSelection(ink, onInk, palette.color(group, QPalette::Base));
        palette.setColor(group, QPalette::Highlight, selection.background);
        palette.setColor(group, QPalette::HighlightedText, selection.text);
    }
}

QColor syntax(highlighting::SyntaxRole role) {
    if (role == highlighting::SyntaxRole::plain) return color(R::text);
    ThemeAppearance appearance = currentAppearance();
    return rgbColor(themeSyntaxRGB(role, appearance.variant(), activeSelection().theme).packedValue());
}

std::array<QColor, 16> terminalAnsi() {
    const bool dark = currentAppearance().dark;
    const ThemeID theme = activeSelection().theme;
    std::array<QColor, 16> colors;
    for (int i = 0; i < 16; ++i) colors[static_cast<std::size_t>(i)] = rgbColor(themeAnsiRGB(i, theme, dark).packedValue());
    return colors;
}

QColor themeAnsiColor(int index, const ThemeContext& context) {
    return rgbColor(themeAnsiRGB(index, context.theme, context.dark).packedValue());
}

namespace {
QColor tile(SystemLook::Hue hue) { return SystemLook::hue(hue, currentAppearance().dark); }
}  // namespace

QColor settingsTileGeneral() { return tile(SystemLook::Hue::gray); }
QColor settingsTileFiles() { return tile(SystemLook::Hue::blue); }
QColor settingsTileKeyboard() { return tile(SystemLook::Hue::indigo); }
QColor settingsTileTerminal() { return tile(SystemLook::Hue::teal); }
QColor settingsTilePreview() { return tile(SystemLook::Hue::purple); }
QColor settingsTileUpdates() { return tile(SystemLook::Hue::green); }
QColor settingsTileAppearance() { return tile(SystemLook::Hue::orange); }
QColor settingsTileSymbol() { return QColor(Qt::white); }

}  // namespace zorvik::paneui::ZorvikTheme
