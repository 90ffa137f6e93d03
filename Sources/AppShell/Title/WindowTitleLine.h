#pragma once
// The main window's title line: the product name, " — " and the active pane's location text. The
// window manager draws the title bar, so the line becomes the window's own title (the manager
// shortens it where it must).

#include <QString>

#include <string_view>

class QWidget;

namespace zorvik::appshell::WindowTitleLine {

// "Zorvik — " followed by the location; the prefix alone for an empty location.
QString text(std::string_view location);
// Sets the window's title to text(location); the location is shown literally.
void apply(QWidget& window, std::string_view location);

}  // namespace zorvik::appshell::WindowTitleLine
