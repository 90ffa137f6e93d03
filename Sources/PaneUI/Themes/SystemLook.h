#pragma once
// The system theme: every role in the desktop's own colours (the application palette), so the
// panes look like any other window. Windows outside the panes always draw with it.

#include "PaneUI/Themes/ThemeRole.h"
#include "PaneUI/Themes/ThemeSelection.h"

#include <QColor>
#include <QPalette>

namespace zorvik::paneui::ZorvikTheme::SystemLook {

// Named hues the desktop palette has no colour for; one light/dark table of our own.
enum class Hue : std::uint8_t { gray, orange, green, blue, red, teal, pink, purple, brown, indigo, cyan };
QColor hue(Hue hue, bool dark);

// Whether a palette is a dark one (its window colour's lightness below one half).
bool isDarkPalette(const QPalette& palette);
// Our own palettes, used where the desktop's palette does not match the darkness asked for.
const QPalette& lightPalette();
const QPalette& darkPalette();
// The desktop palette when its darkness matches, else our own palette of that darkness.
QPalette paletteFor(bool dark, const QPalette& desktop);

// A role's colour under the system theme, from the palette of the appearance being drawn.
QColor value(ThemeRole role, SyntaxVariant variant, const QColor& accent, const QPalette& palette);
// The system theme's folder-symbol colour.
QColor tabFolderSymbolColor(SyntaxVariant variant, const QPalette& palette);
// The system look of a role in the current appearance, whatever theme is active.
QColor color(ThemeRole role);

}  // namespace zorvik::paneui::ZorvikTheme::SystemLook
