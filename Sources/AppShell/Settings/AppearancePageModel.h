#pragma once
// The model behind the Appearance page: which accent choice the page shows, the accent the user
// picks, and the two drawing contexts of each theme tile. The system theme always follows the
// desktop's accent, so for it the choice shows "system" and cannot be changed. Nothing is cached:
// every answer reads the settings and the contrast flag anew. Main thread only.

#include "PaneUI/Themes/ThemeSelection.h"

#include <functional>

namespace zorvik::appshell {

class AppSettings;
class ThemeRevision;

class AppearancePageModel {
public:
    struct TileContexts {
        paneui::ThemeContext light;
        paneui::ThemeContext dark;
        bool operator==(const TileContexts&) const = default;
    };

    // `settings` and `revision` must outlive the model. Without a contrast function the model asks
    // the process's increased-contrast flag at every call.
    AppearancePageModel(AppSettings& settings, ThemeRevision& revision,
                        std::function<bool()> increaseContrast = {});

    paneui::ThemeAccentSource shownAccentSource() const;
    // Does nothing while the system theme is chosen or when the accent is already stored.
    void chooseAccent(paneui::ThemeAccentSource accent);
    TileContexts tileContexts(paneui::ThemeID theme) const;

private:
    AppSettings& settings_;
    ThemeRevision& revision_;
    std::function<bool()> increaseContrast_;
};

}  // namespace zorvik::appshell
