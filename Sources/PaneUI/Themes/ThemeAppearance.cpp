#include "PaneUI/Themes/ThemeAppearance.h"

#include "PaneUI/Themes/SystemLook.h"

#include <QGuiApplication>

#include <mutex>

namespace zorvik::paneui {

namespace {

struct Preference {
    std::mutex mutex;
    std::optional<bool> dark;
};

Preference& preference() {
    static Preference value;
    return value;
}

}  // namespace

std::optional<bool> desktopPrefersDark() {
    auto& p = preference();
    std::lock_guard lock(p.mutex);
    return p.dark;
}

void setDesktopPrefersDark(std::optional<bool> dark) {
    auto& p = preference();
    std::lock_guard lock(p.mutex);
    p.dark = dark;
}

ThemeAppearance currentAppearance() {
    QPalette desktop = QGuiApplication::palette();
    ThemeAppearance appearance;
    appearance.dark = desktopPrefersDark().value_or(ZorvikTheme::SystemLook::isDarkPalette(desktop));
    appearance.palette = ZorvikTheme::SystemLook::paletteFor(appearance.dark, desktop);
    appearance.accent = desktop.color(QPalette::Active, QPalette::Highlight);
    appearance.increaseContrast = increaseContrast();
    return appearance;
}

}  // namespace zorvik::paneui
