#include "PaneUI/Themes/DesktopSettings.h"

#include <gio/gio.h>

namespace zorvik::paneui::DesktopSettings {

GSettings* open(const char* schema, const char* key) {
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    if (!source) return nullptr;
    GSettingsSchema* found = g_settings_schema_source_lookup(source, schema, TRUE);
    if (!found) return nullptr;
    GSettings* settings = nullptr;
    if (g_settings_schema_has_key(found, key)) settings = g_settings_new_full(found, nullptr, nullptr);
    g_settings_schema_unref(found);
    return settings;
}

std::optional<bool> readBoolean(const char* schema, const char* key) {
    GSettings* settings = open(schema, key);
    if (!settings) return std::nullopt;
    const bool value = g_settings_get_boolean(settings, key) != FALSE;
    g_object_unref(settings);
    return value;
}

bool reducesMotion() { return readBoolean("org.gnome.desktop.interface", "enable-animations") == false; }

}  // namespace zorvik::paneui::DesktopSettings
