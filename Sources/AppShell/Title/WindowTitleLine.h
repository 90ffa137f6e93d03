#pragma once
// The main window's title line: the active pane's location text, " — " and the product name, as
// titles read on this desktop. The window manager draws the title bar, so the line becomes the
// window's own title (the manager shortens it where it must). Qt adds the application's display
// name to a title that does not already end in it; this one does, so the name appears once.

#include <QString>

#include <string_view>

class QWidget;

namespace zorvik::appshell::WindowTitleLine {

// The location followed by " — Zorvik"; the product name alone for an empty location.
QString text(std::string_view location);
// Sets the window's title to text(location); the location is shown literally.
void apply(QWidget& window, std::string_view location);

}  // namespace zorvik::appshell::WindowTitleLine
