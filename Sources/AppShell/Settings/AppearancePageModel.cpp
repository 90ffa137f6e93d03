#include "AppShell/Settings/AppearancePageModel.h"

#include "AppShell/Settings/AppSettings.h"
#include "AppShell/Theme/ThemeRevision.h"

namespace zorvik::appshell {

using paneui::ThemeAccentSource;
using paneui::ThemeID;

AppearancePageModel::AppearancePageModel(AppSettings& settings, ThemeRevision& revision,
                                         std::function<bool()> increaseContrast)
    : settings_(settings),
      revision_(revision),
      increaseContrast_(increaseContrast ? std::move(increaseContrast) : std::function<bool()>(&paneui::increaseContrast)) {}

ThemeAccentSource AppearancePageModel::shownAccentSource() const {
    if (paneui::ThemeRegistry::resolved(settings_.theme()) == ThemeID::system) return ThemeAccentSource::system;
    return settings_.themeAccent();
}

void AppearancePageModel::chooseAccent(ThemeAccentSource accent) {
    if (paneui::ThemeRegistry::resolved(settings_.theme()) == ThemeID::system) return;
    if (accent == settings_.themeAccent()) return;
    settings_.setThemeAccent(accent);
}

AppearancePageModel::TileContexts AppearancePageModel::tileContexts(ThemeID theme) const {
    (void)revision_.value();  // the tiles are drawn again when the revision advances
    // The tile's own theme decides: while the system theme is chosen, the other tiles still show
    // the stored accent.
    const ThemeAccentSource accent = theme == ThemeID::system ? ThemeAccentSource::system : settings_.themeAccent();
    const bool contrast = increaseContrast_();
    return {{theme, false, contrast, accent}, {theme, true, contrast, accent}};
}

}  // namespace zorvik::appshell
