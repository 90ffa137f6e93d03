#pragma once
// The one place every view takes its colours from. A view never keeps a colour: it asks by role
// when it paints, and the answer follows the active theme, the appearance (light or dark), the
// increased-contrast flag and the desktop's accent at that moment.

#include "Commands/FileSymbol.h"
#include "Highlighting/SyntaxRole.h"
#include "PaneUI/Themes/ThemeRole.h"
#include "PaneUI/Themes/ThemeSelection.h"

#include <QColor>

#include <array>
#include <functional>
#include <optional>

class QPalette;

namespace zorvik::paneui {

struct ThemePalette;

namespace ZorvikTheme {

// A role's colour now: the active seam's selection in the current appearance. Main thread.
QColor color(ThemeRole role);
// The same with the selection taken from `reader` instead of the active seam.
QColor color(ThemeRole role, const std::function<ThemeSelection()>& reader);

// A role's colour for one selection and variant; `desktop` is the palette of the appearance drawn.
QColor roleValue(ThemeRole role, ThemeSelection selection, SyntaxVariant variant, const QColor& systemAccent,
                 const QPalette& desktop);
// A role's colour under a palette theme.
QColor paletteValue(ThemeRole role, const ThemePalette& palette, bool dark, SyntaxVariant variant,
                    const QColor& accent, ThemeAccentSource accentSource, const QPalette& desktop);
// A role's colour for an explicit context (previews); the seam and the contrast flag are not read.
QColor themeColor(ThemeRole role, const ThemeContext& context, const QColor& systemAccent);
QColor themeColor(ThemeRole role, const ThemeContext& context, const QColor& systemAccent, const QPalette& desktop);

// The tint of a file symbol kind; none for `system` (the entry's own icon stays untinted).
std::optional<QColor> fileSymbolColor(commands::FileSymbol symbol);
// `active` blended 0.4 toward `card`.
QColor paneSourceBorderColor(const QColor& active, const QColor& card);

// Composite colours.
QColor paneSourceBorder();
QColor rowTintChanged();  // success at alpha 0.28 with increased contrast, else 0.16
QColor paletteSurface();
QColor paletteFooterFill();
QColor paletteTileFill(const QColor& ink);
QColor paletteShadow();
QColor compareCurrentFill(const QColor& accent);

// The selected text of a text field on `field`: the accent, darkened or lightened until it stands
// out from the field by at least 3:1, under the one of `onAccent`, black and white that reads on
// it best (`onAccent` whenever it reaches 4.5:1).
struct TextSelection {
    QColor background;
    QColor text;
};
inline constexpr double textSelectionEdgeContrast = 3.0;
inline constexpr double textSelectionTextContrast = 4.5;
TextSelection textSelection(const QColor& accent, const QColor& onAccent, const QColor& field);
// The same for a field drawn in `palette`'s base colour, with the theme's accent now.
TextSelection textSelection(const QPalette& palette);
// `palette` with its highlight colours set to `textSelection` of its base, in every colour group.
void applyTextSelection(QPalette& palette);

// Syntax colours: `plain` follows the role `text`, the others the theme's syntax table.
QColor syntax(highlighting::SyntaxRole role);
// The 16 terminal colours; they have no high-contrast form.
std::array<QColor, 16> terminalAnsi();
QColor themeAnsiColor(int index, const ThemeContext& context);

// Accessors by use; several share a role.
inline QColor accent() { return color(ThemeRole::accent); }
inline QColor statusHintSymbol() { return color(ThemeRole::accent); }
inline QColor terminalCursor() { return color(ThemeRole::accent); }
inline QColor accentTint() { return color(ThemeRole::accentTint); }
inline QColor cardBackground() { return color(ThemeRole::cardBackground); }
inline QColor cardBorder() { return color(ThemeRole::cardBorder); }
inline QColor chromeBackground() { return color(ThemeRole::chromeBackground); }
inline QColor toolbarStripBackground() { return color(ThemeRole::chromeBackground); }
inline QColor headerBackground() { return color(ThemeRole::headerBackground); }
inline QColor hidden() { return color(ThemeRole::hidden); }
inline QColor marked() { return color(ThemeRole::markColor); }
inline QColor markColor() { return color(ThemeRole::markColor); }
inline QColor onAccent() { return color(ThemeRole::onAccent); }
inline QColor paneActiveBorder() { return color(ThemeRole::accentEdge); }
inline QColor paneActiveHeaderTint() { return color(ThemeRole::paneActiveHeaderTint); }
inline QColor rowAlternate() { return color(ThemeRole::rowAlternate); }
inline QColor success() { return color(ThemeRole::success); }
inline QColor warning() { return color(ThemeRole::warning); }
inline QColor text() { return color(ThemeRole::text); }
inline QColor windowTitleText() { return color(ThemeRole::text); }
inline QColor windowTitlePathText() { return color(ThemeRole::windowTitlePathText); }
inline QColor terminalForeground() { return color(ThemeRole::terminalForeground); }
inline QColor terminalBackground() { return color(ThemeRole::terminalBackground); }
inline QColor terminalSelection() { return color(ThemeRole::terminalSelection); }
inline QColor toolbarInk() { return color(ThemeRole::toolbarInk); }
inline QColor toolbarInkDisabled() { return color(ThemeRole::toolbarInkDisabled); }
inline QColor toolbarCellHoverFill() { return color(ThemeRole::toolbarCellHoverFill); }
inline QColor toolbarCellPressedFill() { return color(ThemeRole::toolbarCellPressedFill); }
inline QColor toolbarSeparator() { return color(ThemeRole::toolbarSeparator); }

// Fixed colours of the settings sidebar tiles, whatever the theme.
QColor settingsTileGeneral();
QColor settingsTileFiles();
QColor settingsTileKeyboard();
QColor settingsTileTerminal();
QColor settingsTilePreview();
QColor settingsTileUpdates();
QColor settingsTileAppearance();
QColor settingsTileSymbol();

}  // namespace ZorvikTheme
}  // namespace zorvik::paneui
