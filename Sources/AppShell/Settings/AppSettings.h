#pragma once
// The user's settings that the application reads at start and the window follows, over the user
// defaults. Values are read leniently once at creation (a stored value of the wrong kind counts as
// absent and is left as it is in the store); every assignment writes its key, and a changed value
// notifies the setting's observers. Main thread only.

#include "Commands/OperationDefaults.h"
#include "FileKitCore/Concurrency/Observable.h"
#include "FileKitCore/Operations/ConflictKind.h"
#include "FileKitCore/Operations/Verdict.h"
#include "PaneUI/Themes/ThemeSelection.h"

#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace zorvik::platform {
class UserDefaults;
}  // namespace zorvik::platform

namespace zorvik::appshell {

class AppSettings {
public:
    using Presets = std::unordered_map<filekitcore::ConflictKind, filekitcore::Verdict>;

    // The kinds the settings offer a preset for, in display order.
    static constexpr std::array<filekitcore::ConflictKind, 6> presetKinds{
        filekitcore::ConflictKind::fileCollision,   filekitcore::ConflictKind::directoryCollision,
        filekitcore::ConflictKind::identicalFile,   filekitcore::ConflictKind::caseFoldCollision,
        filekitcore::ConflictKind::normalizationFoldCollision, filekitcore::ConflictKind::invalidCharacter};

    // `defaults` must outlive the settings.
    explicit AppSettings(platform::UserDefaults& defaults);

    bool functionBarVisible() const { return functionBarVisible_; }
    bool onboardingShown() const { return onboardingShown_; }
    bool showsTooltips() const { return showsTooltips_; }
    bool remembersVisitedFolders() const { return remembersVisitedFolders_; }
    bool ejectsZorvikMountsOnQuit() const { return ejectsZorvikMountsOnQuit_; }
    bool undoCaptures() const { return undoCaptures_; }
    paneui::ThemeID theme() const { return theme_; }
    paneui::ThemeAccentSource themeAccent() const { return themeAccent_; }
    const Presets& conflictPresets() const { return conflictPresets_; }
    // The built-in defaults with the presets and whether undo captures.
    commands::OperationDefaults operationDefaults() const;

    void setFunctionBarVisible(bool value);
    void setOnboardingShown(bool value);
    void setShowsTooltips(bool value);
    void setRemembersVisitedFolders(bool value);
    void setEjectsZorvikMountsOnQuit(bool value);
    void setUndoCaptures(bool value);
    void setTheme(paneui::ThemeID value);
    void setThemeAccent(paneui::ThemeAccentSource value);
    // Pairs that cannot be a preset (a verdict the kind does not offer, cancel, retry, rename) are dropped.
    void setConflictPresets(Presets value);

    // The toolbar: whether its strip is shown, and the names of the items the user hid (names this
    // version does not know included). Every write stores the key; observers hear only a change.
    bool toolbarVisible() const { return toolbarVisible_; }
    const std::vector<std::string>& toolbarHiddenItems() const { return toolbarHiddenItems_; }
    void setToolbarVisible(bool value);
    void setToolbarHiddenItems(std::vector<std::string> value);

    // Notified with the key of a setting whose value changed.
    filekitcore::Observable<std::string_view>& changed() { return changed_; }

    // Whether the verdict may be kept as the kind's preset.
    static bool isValidPreset(filekitcore::ConflictKind kind, const filekitcore::Verdict& verdict);

private:
    void assign(bool& field, bool value, std::string_view key);

    platform::UserDefaults& defaults_;
    bool functionBarVisible_ = true;
    bool onboardingShown_ = false;
    bool showsTooltips_ = true;
    bool remembersVisitedFolders_ = true;
    bool ejectsZorvikMountsOnQuit_ = false;
    bool undoCaptures_ = true;
    paneui::ThemeID theme_ = paneui::ThemeID::system;
    paneui::ThemeAccentSource themeAccent_ = paneui::ThemeAccentSource::theme;
    Presets conflictPresets_;
    bool toolbarVisible_ = true;
    std::vector<std::string> toolbarHiddenItems_;
    filekitcore::Observable<std::string_view> changed_;
};

}  // namespace zorvik::appshell
