#pragma once
// What the application's small windows (help, About, licences, first run) share: their frame kept
// under a fixed name, a collapsed frame made usable again, and being brought to the front.

#include <string>

class QWidget;

namespace zorvik::platform {
class UserDefaults;
}  // namespace zorvik::platform

namespace zorvik::appshell::SmallWindow {

// Restores the frame saved under `name` and keeps saving it; nothing without defaults.
void keepFrame(QWidget& window, platform::UserDefaults* defaults, const std::string& name);
// Resizes a window lower than 100 pixels to at least the minimum, or to its layout's wish when larger.
void repairCollapsedFrame(QWidget& window, int minimumWidth, int minimumHeight);
// Centres the window on the primary screen's free area.
void centre(QWidget& window);
// Shows the window, raises it and gives it the keyboard.
void bringToFront(QWidget& window);

}  // namespace zorvik::appshell::SmallWindow
