#pragma once
// The desktop's high-contrast setting (GSettings "org.gnome.desktop.a11y.interface" key
// "high-contrast"). The schema is looked up first: a missing schema means no setting, not a crash.

#include <functional>
#include <memory>
#include <optional>

namespace zorvik::paneui {

class DesktopContrastSetting {
public:
    // The setting now; none where the desktop has no such setting.
    static std::optional<bool> read();

    // Follows the setting: `changed` runs on the thread that made this object (the main thread,
    // whose event loop dispatches the desktop's change signals) after each change.
    explicit DesktopContrastSetting(std::function<void()> changed);
    ~DesktopContrastSetting();
    DesktopContrastSetting(const DesktopContrastSetting&) = delete;
    DesktopContrastSetting& operator=(const DesktopContrastSetting&) = delete;

    bool isWatching() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace zorvik::paneui
