#pragma once
// Boolean settings of the desktop (GSettings). A schema or key that is not installed means no
// setting, never a crash: the schema is looked up before the settings object is made.

#include <optional>

struct _GSettings;

namespace zorvik::paneui::DesktopSettings {

// A new settings object of the schema, or null when the schema or its key is not installed.
// The caller releases it with g_object_unref.
_GSettings* open(const char* schema, const char* key);

// The key's value now; none where the schema or the key is not installed.
std::optional<bool> readBoolean(const char* schema, const char* key);

// Whether the desktop asks for less motion: its animations are switched off
// ("org.gnome.desktop.interface" key "enable-animations"); false where it says nothing.
bool reducesMotion();

}  // namespace zorvik::paneui::DesktopSettings
