#include "PaneUI/Themes/DesktopContrastSetting.h"

#include "PaneUI/Themes/ThemeSelection.h"

#include <gio/gio.h>

namespace zorvik::paneui {

namespace {

constexpr const char* schemaID = "org.gnome.desktop.a11y.interface";
constexpr const char* keyName = "high-contrast";

// The settings object of the schema, or null when the schema or its key is not installed.
GSettings* openSettings() {
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    if (!source) return nullptr;
    GSettingsSchema* schema = g_settings_schema_source_lookup(source, schemaID, TRUE);
    if (!schema) return nullptr;
    GSettings* settings = nullptr;
    if (g_settings_schema_has_key(schema, keyName)) settings = g_settings_new_full(schema, nullptr, nullptr);
    g_settings_schema_unref(schema);
    return settings;
}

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

std::optional<bool> DesktopContrastSetting::read() {
    GSettings* settings = openSettings();
    if (!settings) return std::nullopt;
    bool value = g_settings_get_boolean(settings, keyName) != FALSE;
    g_object_unref(settings);
    return value;
}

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
