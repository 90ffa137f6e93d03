#pragma once
// The user's settings that the application reads at start and the window follows, over the user
// defaults. Values are read leniently once at creation (a stored value of the wrong kind counts as
// absent and is left as it is in the store); every assignment writes its key, and a changed value
// notifies the setting's observers with the key. Main thread only.
//
// Before anything is read, creation carries a toolbar layout that an earlier version recorded
// over into "toolbarHiddenItems" and "toolbarVisible", once per store.

#include "AppShell/Settings/SettingsPage.h"
#include "Commands/BatchRename/RenamePresetStorage.h"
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

namespace zorvik::paneui {
enum class TerminalOptionKey;
}  // namespace zorvik::paneui

namespace zorvik::platform {
class UserDefaults;
}  // namespace zorvik::platform

namespace zorvik::appshell {

class AppSettings : public commands::RenamePresetStorage {
public:
    using Presets = std::unordered_map<filekitcore::ConflictKind, filekitcore::Verdict>;

    // The kinds the settings offer a preset for, in display order.
    static constexpr std::array<filekitcore::ConflictKind, 6> presetKinds{
        filekitcore::ConflictKind::fileCollision,   filekitcore::ConflictKind::directoryCollision,
        filekitcore::ConflictKind::identicalFile,   filekitcore::ConflictKind::caseFoldCollision,
        filekitcore::ConflictKind::normalizationFoldCollision, filekitcore::ConflictKind::invalidCharacter};

    static constexpr double defaultTerminalFontSize = 13;
    static constexpr double minimumTerminalFontSize = 9;
    static constexpr double maximumTerminalFontSize = 24;
    // 0 keeps the desktop's own tooltip delay.
    static constexpr double defaultTooltipDelay = 0;
    static constexpr double minimumTooltipDelay = 0.3;
    static constexpr double maximumTooltipDelay = 2.0;
    static constexpr std::array<double, 7> tooltipDelayChoices{0, 0.3, 0.5, 0.8, 1.0, 1.5, 2.0};
    // Both Alt keys act as Meta unless the user says otherwise.
    static paneui::TerminalOptionKey defaultTerminalOptionKey();

    // Not finite: 13; otherwise limited to 9 … 24 points.
    static double clampedTerminalFontSize(double size);
    // Not above 0 or not finite: 0; otherwise the nearest non-zero choice, the smaller on a tie.
    static double clampedTooltipDelay(double seconds);

    // `defaults` must outlive the settings.
    explicit AppSettings(platform::UserDefaults& defaults);

    // --- General and files ------------------------------------------------------------------
    bool functionBarVisible() const { return functionBarVisible_; }
    bool undoCaptures() const { return undoCaptures_; }
    bool showsHiddenEntries() const { return showsHiddenEntries_; }
    bool showsExtensionColumn() const { return showsExtensionColumn_; }
    bool sizeInExactBytes() const { return sizeInExactBytes_; }
    bool remembersVisitedFolders() const { return remembersVisitedFolders_; }
    bool ejectsZorvikMountsOnQuit() const { return ejectsZorvikMountsOnQuit_; }
    bool showsTooltips() const { return showsTooltips_; }
    double tooltipDelay() const { return clampedTooltipDelay(tooltipDelay_); }
    bool searchAdvancedExpanded() const { return searchAdvancedExpanded_; }
    bool onboardingShown() const { return onboardingShown_; }
    SettingsPage settingsPage() const { return settingsPage_; }
    const Presets& conflictPresets() const { return conflictPresets_; }
    // The built-in defaults with the presets and whether undo captures.
    commands::OperationDefaults operationDefaults() const;

    void setFunctionBarVisible(bool value);
    void setUndoCaptures(bool value);
    void setShowsHiddenEntries(bool value);
    void setShowsExtensionColumn(bool value);
    void setSizeInExactBytes(bool value);
    void setRemembersVisitedFolders(bool value);
    void setEjectsZorvikMountsOnQuit(bool value);
    void setShowsTooltips(bool value);
    void setTooltipDelay(double seconds);
    void setSearchAdvancedExpanded(bool value);
    void setOnboardingShown(bool value);
    void setSettingsPage(SettingsPage value);
    // Pairs that cannot be a preset (a verdict the kind does not offer, cancel, retry, rename) are dropped.
    void setConflictPresets(Presets value);

    // --- Preview ------------------------------------------------------------------------------
    bool previewWrapsLines() const { return previewWrapsLines_; }
    bool previewHighlightsSyntax() const { return previewHighlightsSyntax_; }
    bool previewShowsDelimitedAsTable() const { return previewShowsDelimitedAsTable_; }
    void setPreviewWrapsLines(bool value);
    void setPreviewHighlightsSyntax(bool value);
    void setPreviewShowsDelimitedAsTable(bool value);

    // --- Terminal -----------------------------------------------------------------------------
    bool terminalDrawerVisible() const { return terminalDrawerVisible_; }
    // In points, as stored (not limited).
    double terminalDrawerHeight() const { return terminalDrawerHeight_; }
    // Empty for the automatic choice.
    const std::string& terminalFontFamily() const { return terminalFontFamily_; }
    double terminalFontSize() const { return clampedTerminalFontSize(terminalFontSize_); }
    bool terminalLiveFollow() const { return terminalLiveFollow_; }
    bool terminalServerFollow() const { return terminalServerFollow_; }
    paneui::TerminalOptionKey terminalOptionKey() const { return terminalOptionKey_; }
    void setTerminalDrawerVisible(bool value);
    void setTerminalDrawerHeight(double points);
    void setTerminalFontFamily(std::string value);
    void setTerminalFontSize(double points);
    void setTerminalLiveFollow(bool value);
    void setTerminalServerFollow(bool value);
    void setTerminalOptionKey(paneui::TerminalOptionKey value);

    // --- Appearance ---------------------------------------------------------------------------
    paneui::ThemeID theme() const { return theme_; }
    paneui::ThemeAccentSource themeAccent() const { return themeAccent_; }
    void setTheme(paneui::ThemeID value);
    void setThemeAccent(paneui::ThemeAccentSource value);

    // --- Toolbar ------------------------------------------------------------------------------
    // Whether its strip is shown, and the names of the items the user hid (names this version
    // does not know included).
    bool toolbarVisible() const { return toolbarVisible_; }
    const std::vector<std::string>& toolbarHiddenItems() const { return toolbarHiddenItems_; }
    void setToolbarVisible(bool value);
    void setToolbarHiddenItems(std::vector<std::string> value);

    // --- Batch rename ---------------------------------------------------------------------------
    // "batchRenamePresets": the JSON array of the presets as a data value. Every assignment
    // writes the whole list, also an unchanged one; a list that cannot be encoded is not written.
    const std::vector<batchrename::RenamePreset>& renamePresets() const override { return renamePresets_; }
    void setRenamePresets(std::vector<batchrename::RenamePreset> presets) override;

    // Notified with the key of a setting whose value changed.
    filekitcore::Observable<std::string_view>& changed() { return changed_; }

    // Whether the verdict may be kept as the kind's preset.
    static bool isValidPreset(filekitcore::ConflictKind kind, const filekitcore::Verdict& verdict);

private:
    template <class T, class Stored>
    void assign(T& field, T value, std::string_view key, Stored stored);
    void assign(bool& field, bool value, std::string_view key);

    platform::UserDefaults& defaults_;
    bool functionBarVisible_ = true;
    bool toolbarVisible_ = true;
    std::vector<std::string> toolbarHiddenItems_;
    bool undoCaptures_ = true;
    bool onboardingShown_ = false;
    bool showsHiddenEntries_ = false;
    bool showsExtensionColumn_ = false;
    bool sizeInExactBytes_ = false;
    bool showsTooltips_ = true;
    bool ejectsZorvikMountsOnQuit_ = false;
    bool remembersVisitedFolders_ = true;
    bool searchAdvancedExpanded_ = false;
    bool previewWrapsLines_ = true;
    bool previewHighlightsSyntax_ = true;
    bool previewShowsDelimitedAsTable_ = true;
    bool terminalDrawerVisible_ = false;
    double terminalDrawerHeight_ = 0;
    std::string terminalFontFamily_;
    double terminalFontSize_ = defaultTerminalFontSize;
    bool terminalLiveFollow_ = true;
    bool terminalServerFollow_ = true;
    paneui::TerminalOptionKey terminalOptionKey_;
    SettingsPage settingsPage_ = SettingsPage::general;
    paneui::ThemeID theme_ = paneui::ThemeID::system;
    paneui::ThemeAccentSource themeAccent_ = paneui::ThemeAccentSource::theme;
    double tooltipDelay_ = defaultTooltipDelay;
    Presets conflictPresets_;
    std::vector<batchrename::RenamePreset> renamePresets_;
    filekitcore::Observable<std::string_view> changed_;
};

}  // namespace zorvik::appshell
