#pragma once
// Keeps the running application in step with the settings: every setting that acts outside the
// settings window is pushed to its receiver (the workspace, the main window, the theme seam, the
// tooltips, the terminal font, the visited folders), and the window's own toggles flow back into
// the settings. All changes of one turn of the main queue lead to one pass. Main thread only.

#include "FileKitCore/Concurrency/Observable.h"
#include "PaneUI/Themes/ThemeSelection.h"

#include <functional>
#include <memory>

namespace zorvik::commands {
class VisitStore;
class WorkspaceStore;
}  // namespace zorvik::commands

namespace zorvik::filekitcore {
class MainQueue;
}  // namespace zorvik::filekitcore

namespace zorvik::paneui {
class WindowSettingsHost;
}  // namespace zorvik::paneui

namespace zorvik::appshell {

class AppSettings;

class SettingsBinder : public std::enable_shared_from_this<SettingsBinder> {
public:
    // The main window's controller now, or null while there is none; asked anew for every step.
    using HostLookup = std::function<paneui::WindowSettingsHost*()>;
    using RefreshAppearance = std::function<void(paneui::ThemeSelection)>;

    struct Parts {
        std::shared_ptr<AppSettings> settings;
        std::shared_ptr<commands::WorkspaceStore> workspace;
        HostLookup host;
        paneui::ThemeSeam* themeSeam = nullptr;  // the process's seam when null
        RefreshAppearance refreshAppearance;
        std::shared_ptr<commands::VisitStore> visits;  // none: that step is skipped
        filekitcore::MainQueue* main = nullptr;        // must outlive the binder
    };

    // Installs the window's reports (when a window exists now), pushes every setting once, then
    // follows the settings and the workspace.
    static std::shared_ptr<SettingsBinder> make(Parts parts);
    ~SettingsBinder();
    SettingsBinder(const SettingsBinder&) = delete;
    SettingsBinder& operator=(const SettingsBinder&) = delete;

    // How many passes have run, the first one included.
    int passCount() const { return passCount_; }

private:
    explicit SettingsBinder(Parts parts);
    void installWindowReports();
    void apply();
    void observe();
    void observeWorkspace();
    void settingChanged();
    void takeWorkspaceToggles();

    Parts parts_;
    filekitcore::Subscription settingsWatch_;
    filekitcore::Subscription workspaceWatch_;
    bool passQueued_ = false;
    bool workspaceTaskQueued_ = false;
    int passCount_ = 0;
};

}  // namespace zorvik::appshell
