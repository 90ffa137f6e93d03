#pragma once
// The appearance colours are resolved for: dark or light, the palette to draw with, the accent
// and the increased-contrast flag. Read at every resolution; nothing is kept between paints.

#include "PaneUI/Themes/ThemeSelection.h"

#include <QColor>
#include <QPalette>

#include <optional>

namespace zorvik::paneui {

struct ThemeAppearance {
    bool dark = false;
    QPalette palette;  // the palette of that darkness
    QColor accent;     // the desktop's accent (its palette's highlight)
    bool increaseContrast = false;

    SyntaxVariant variant() const { return syntaxVariant(dark, increaseContrast); }
};

// The desktop's colour-scheme preference as last reported (true = dark), or none when the desktop
// states none; then the application palette decides.
std::optional<bool> desktopPrefersDark();
void setDesktopPrefersDark(std::optional<bool> dark);

// The appearance of the application now. Main thread (it reads the application palette).
ThemeAppearance currentAppearance();

}  // namespace zorvik::paneui
