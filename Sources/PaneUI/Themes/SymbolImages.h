#pragma once
// The symbol images of the user interface by the names the views use ("lock.fill", "xmark" …):
// the desktop's icon theme first (symbolic icons first), then a monochrome drawing of our own
// compiled into the program. A name not in the table has no image.

#include <QIcon>
#include <QPixmap>
#include <QStringList>

#include <string_view>
#include <vector>

class QColor;
class QSize;

namespace zorvik::paneui::SymbolImages {

// Every symbol name the user interface uses.
const std::vector<std::string_view>& names();
// The icon-theme names tried for a symbol, in order; empty for an unknown name.
QStringList themeNames(std::string_view name);
// The symbol's image; a null icon for an unknown name.
QIcon icon(std::string_view name);
// The symbol drawn at `size` in one colour (the colour of a theme role, resolved when painting);
// a null pixmap for an unknown name.
QPixmap tinted(std::string_view name, const QSize& size, const QColor& tint, qreal devicePixelRatio = 1.0);

// Where the platform names no icon theme (offscreen, a bare X11 session), use Adwaita, then hicolor.
void installIconThemeFallback();

}  // namespace zorvik::paneui::SymbolImages
