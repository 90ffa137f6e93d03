#pragma once
// The application's one settings window: a sidebar of the offered pages and the chosen page's
// form. It opens on the page the user chose last, keeps the sidebar, the page, the help anchor
// and the stored page in step, sizes itself to the page and stays inside the free area of its
// screen. Closing only hides it. Main thread only.

#include "AppShell/Settings/SettingsPage.h"

#include <QPointer>
#include <QRect>
#include <QSize>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QMessageBox;
class QString;
class QWidget;

namespace zorvik::filekitcore {
class MainQueue;
class WorkerPool;
}  // namespace zorvik::filekitcore

namespace zorvik::paneui {
class WindowSettingsHost;
}  // namespace zorvik::paneui

namespace zorvik::platform {
class UserDefaults;
}  // namespace zorvik::platform

namespace zorvik::appshell {

class AppSettings;
class AppUpdater;
class KeymapStorage;
class SettingsSplitViewController;
class SettingsWindowController;
class SettingsWindowModel;
class TopicWindow;

// Asks the user, as a window-modal box on the settings window, before destructive actions. One
// question at a time: a request while one is open is dropped.
class SettingsAlerts : public std::enable_shared_from_this<SettingsAlerts> {
public:
    void setWindow(QWidget* window) { window_ = window; }
    bool isAsking() const { return isAsking_; }
    // The box open now, if any.
    QMessageBox* openAlert() const { return open_; }

    // "Abbrechen" (also Escape) and the action, marked destructive; `confirmed` runs only for the action.
    void ask(const QString& title, const QString& text, const QString& action, std::function<void()> confirmed);
    void confirmKeymapReset(std::function<void()> confirmed);

private:
    QPointer<QWidget> window_;
    QPointer<QMessageBox> open_;
    bool isAsking_ = false;
};

// Carries a sidebar choice to the controller, which does not exist yet when the sidebar is made.
class SettingsSelectRelay {
public:
    SettingsWindowController* target = nullptr;
};

struct SettingsWindowServices {
    platform::UserDefaults* frames = nullptr;  // where the frame is kept; none: not kept
    std::shared_ptr<filekitcore::MainQueue> main;  // the Qt event loop's queue when null
    filekitcore::WorkerPool* workers = nullptr;    // the general pool when null
    // Lists the installed monospaced families when set (called on a worker).
    std::function<std::vector<std::string>()> fontFamilyLister;
};

class SettingsWindowController {
public:
    using HostLookup = std::function<paneui::WindowSettingsHost*()>;

    using Services = SettingsWindowServices;

    // `settings` and `keymap` must outlive the controller.
    SettingsWindowController(AppSettings& settings, KeymapStorage& keymap, HostLookup host,
                             const std::string& frameAutosaveName,
                             std::function<void(const std::filesystem::path&)> openFile,
                             std::function<void()> keymapDidChange, std::function<void()> openKeymapEditor,
                             std::shared_ptr<AppUpdater> updater, std::function<void()> forgetVisits,
                             Services services = {});
    ~SettingsWindowController();
    SettingsWindowController(const SettingsWindowController&) = delete;
    SettingsWindowController& operator=(const SettingsWindowController&) = delete;

    // Brings the window up to date, shows it and makes it active.
    void show();
    void prepareForShow();
    // Then selects `page` as the user's choice when it is offered; another page is ignored.
    void prepareForShow(SettingsPage page);
    void select(SettingsPage page, bool byUser);

    // The stored last page when it is offered now, else the general page.
    SettingsPage pageToShow() const;
    QSize wantedContentSize(SettingsPage page) const;
    void fitIntoVisibleFrame();
    // The window's new frame: its top-left corner kept, no larger than `visible`, pushed back
    // inside it (in screen coordinates, y growing downwards).
    static QRect fitted(const QRect& current, const QSize& wanted, const QRect& visible);

    // The free area the window must stay inside; replaceable.
    std::function<std::optional<QRect>()> visibleFrame;

    TopicWindow* window() const { return window_.get(); }
    SettingsWindowModel& model() const { return *model_; }
    const std::shared_ptr<SettingsWindowModel>& sharedModel() const { return model_; }
    SettingsSplitViewController* split() const { return split_; }
    SettingsAlerts& alerts() const { return *alerts_; }
    const std::vector<SettingsPage>& pages() const { return pages_; }
    SettingsPage selectedPage() const { return selectedPage_; }

    // The help anchor of a page.
    static std::string helpAnchor(SettingsPage page);

private:
    void sizeIfUnplaced();

    AppSettings& settings_;
    std::shared_ptr<SettingsAlerts> alerts_;
    std::shared_ptr<SettingsWindowModel> model_;
    std::vector<SettingsPage> pages_;
    SettingsPage selectedPage_ = SettingsPage::general;
    std::shared_ptr<SettingsSelectRelay> relay_;
    std::unique_ptr<TopicWindow> window_;
    SettingsSplitViewController* split_ = nullptr;
    bool frameRestored_ = false;
};

}  // namespace zorvik::appshell
