#pragma once
// What the application's small windows (help, About, licences, first run, the connection window)
// share: their frame kept under a fixed name, a collapsed frame made usable again, being placed
// over the main window the first time they show, and being brought to the front.

#include <QRect>

#include <string>

class QWidget;

namespace zorvik::platform {
class UserDefaults;
}  // namespace zorvik::platform

namespace zorvik::appshell::SmallWindow {

// Restores the frame saved under `name` and keeps saving it; nothing without defaults. True when
// a saved frame was applied: the window then stays where it was last placed.
bool keepFrame(QWidget& window, platform::UserDefaults* defaults, const std::string& name);
// Resizes a window lower than 100 pixels to at least the minimum, or to its layout's wish when larger.
void repairCollapsedFrame(QWidget& window, int minimumWidth, int minimumHeight);
// The frame of `size` centred over `over`, moved just enough to lie inside `area` (where it fits).
QRect centredFrame(const QSize& size, const QRect& over, const QRect& area);
// Centres the window over the application's main window while one is shown, else on the primary
// screen's free area; it stays on the free area of the screen it is centred on.
void centre(QWidget& window);
// Centres the window (as `centre`) unless it was placed already: by a saved frame or an earlier
// placement. The windows call it each time before they show.
void placeOnce(QWidget& window);
// Places the window once, shows it, raises it and gives it the keyboard.
void bringToFront(QWidget& window);

}  // namespace zorvik::appshell::SmallWindow
