#include "PaneUI/ContextMenu/DesktopApplication.h"

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include <QFileInfo>

#include <memory>

namespace zorvik::paneui {

namespace {

struct ObjectRelease {
    void operator()(gpointer object) const { g_object_unref(object); }
};
struct TextRelease {
    void operator()(gchar* text) const { g_free(text); }
};

QIcon iconOf(GAppInfo* info) {
    GIcon* icon = g_app_info_get_icon(info);  // owned by the info
    if (!icon) return {};
    if (G_IS_THEMED_ICON(icon)) {
        for (const gchar* const* name = g_themed_icon_get_names(G_THEMED_ICON(icon)); name && *name; ++name) {
            const QString themeName = QString::fromUtf8(*name);
            if (QIcon::hasThemeIcon(themeName)) return QIcon::fromTheme(themeName);
        }
        return {};
    }
    if (G_IS_FILE_ICON(icon)) {
        std::unique_ptr<gchar, TextRelease> path(g_file_get_path(g_file_icon_get_file(G_FILE_ICON(icon))));
        if (path && QFileInfo::exists(QString::fromUtf8(path.get()))) return QIcon(QString::fromUtf8(path.get()));
    }
    return {};
}

}  // namespace

DesktopApplication DesktopApplication::describe(const std::string& entry) {
    std::unique_ptr<GDesktopAppInfo, ObjectRelease> info(
        entry.starts_with('/') ? g_desktop_app_info_new_from_filename(entry.c_str())
                               : g_desktop_app_info_new(entry.c_str()));
    if (!info) {
        std::string name = entry;
        if (auto slash = name.rfind('/'); slash != std::string::npos) name.erase(0, slash + 1);
        if (name.ends_with(".desktop") && name.size() > 8) name.resize(name.size() - 8);
        return {QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())), {}};
    }
    GAppInfo* app = G_APP_INFO(info.get());
    const char* name = g_app_info_get_display_name(app);
    return {QString::fromUtf8(name ? name : entry.c_str()), iconOf(app)};
}

}  // namespace zorvik::paneui
