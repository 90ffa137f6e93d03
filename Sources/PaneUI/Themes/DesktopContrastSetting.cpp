#include "PaneUI/Themes/DesktopContrastSetting.h"

#include "PaneUI/Themes/DesktopSettings.h"
#include "PaneUI/Themes/ThemeSelection.h"

#include <gio/gio.h>

namespace zorvik::paneui {

namespace {

constexpr const char* schemaID = "org.gnome.desktop.a11y.interface";
constexpr const char* keyName = "high-contrast";

GSettings* openSettings() { return DesktopSettings::open(schemaID, keyName); }

}  // namespace

struct DesktopContrastSetting::State {
    std::function<void()> changed;
    GSettings* settings = nullptr;
    gulong handler = 0;

    static void onChanged(GSettings*, gchar*, gpointer data) {
        auto* state = static_cast<State*>(data);
        if (state->changed) state->changed();
    }
};

std::optional<bool> DesktopContrastSetting::read() { return DesktopSettings::readBoolean(schemaID, keyName); }

DesktopContrastSetting::DesktopContrastSetting(std::function<void()> changed) : state_(std::make_unique<State>()) {
    state_->changed = std::move(changed);
    state_->settings = openSettings();
    if (state_->settings) {
        state_->handler = g_signal_connect(state_->settings, "changed::high-contrast", G_CALLBACK(State::onChanged),
                                           state_.get());
        // GSettings reports changes only of keys that were read once.
        g_settings_get_boolean(state_->settings, keyName);
    }
}

DesktopContrastSetting::~DesktopContrastSetting() {
    if (state_->settings) {
        if (state_->handler) g_signal_handler_disconnect(state_->settings, state_->handler);
        g_object_unref(state_->settings);
    }
}

bool DesktopContrastSetting::isWatching() const { return state_->settings != nullptr; }

void readSystemIncreaseContrast() { overrideIncreaseContrast(DesktopContrastSetting::read().value_or(false)); }

}  // namespace zorvik::paneui
