#pragma once
// Remembers a window's frame under a name in the settings: the saved frame replaces the window's
// first size and position when it still lies on a screen, and every later move or resize is saved
// again, coalesced, once the window has settled. Main thread only.

#include <QRect>

#include <optional>
#include <string>
#include <string_view>

class QWidget;

namespace zorvik::platform {
class UserDefaults;
}

namespace zorvik::appshell::WindowFrameAutosave {

// The settings key of a frame name.
std::string key(std::string_view name);
// "x y width height"; none for anything else, or a size below 1.
std::optional<QRect> decode(std::string_view text);
std::string encode(const QRect& frame);

// Applies the saved frame when there is one that overlaps an available screen area; answers
// whether it did. `defaults` must outlive the window.
bool restore(QWidget& window, platform::UserDefaults& defaults, std::string_view name);
// Saves the frame after each move or resize (and when the window closes) under `name`.
void install(QWidget& window, platform::UserDefaults& defaults, std::string_view name);

}  // namespace zorvik::appshell::WindowFrameAutosave
