#pragma once
// Drives the main window's toolbar: builds the thirteen cells of the symbol strip from the item
// catalogue, runs what a cell stands for, keeps the cells' enabled states and tooltips in step
// with the workspace (history, write protection, comparison, key map), feeds the job queue
// indicator, opens the job queue popover and the toolbar's menus, gives the launch flight its
// geometry, and reads and writes the two toolbar settings. One per main window, on the main
// thread; everything it hands out holds it weakly.

#include "AppShell/Toolbar/ServerPlaceMenuSource.h"
#include "AppShell/Toolbar/SymbolStripView.h"
#include "AppShell/Toolbar/ToolbarCatalog.h"
#include "AppShell/Toolbar/JobLaunchFlight.h"
#include "AppShell/Windows/SymbolStrip.h"
#include "Commands/Pane/SortSpec.h"
#include "FileKitCore/Concurrency/Observable.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

class QMenu;
class QWidget;

namespace zorvik::commands {
class DialogPresenter;
class WorkspaceStore;
}  // namespace zorvik::commands
namespace zorvik::paneui {
class DualPaneViewController;
}

namespace zorvik::appshell {

class AppSettings;
class MainWindow;
class QueueIndicatorItemView;
class QueuePopoverController;
class SheetWindow;
class SymbolStripCell;

// Why a folder comparison cannot start in the workspace now; none when it can.
std::optional<std::string> compareFoldersDisabledReason(commands::WorkspaceStore& workspace);

class MainToolbarController final : public QObject,
                                    public SymbolStrip,
                                    public std::enable_shared_from_this<MainToolbarController> {
    Q_OBJECT
public:
    using Item = ToolbarItem;
    enum class QueuePopoverAnchor : std::uint8_t { jobsCell, hostView };

    // What a view-menu entry does.
    struct MoreEntry {
        struct SortKey {
            commands::SortKey key;
            bool operator==(const SortKey&) const = default;
        };
        struct Ascending {
            bool ascending;
            bool operator==(const Ascending&) const = default;
        };
        struct FunctionBar {
            bool operator==(const FunctionBar&) const = default;
        };
        struct HiddenEntries {
            bool operator==(const HiddenEntries&) const = default;
        };
        struct ExtensionColumn {
            bool operator==(const ExtensionColumn&) const = default;
        };
        std::variant<SortKey, Ascending, FunctionBar, HiddenEntries, ExtensionColumn> value;
        bool operator==(const MoreEntry&) const = default;
    };

    using HostLookup = std::function<paneui::DualPaneViewController*()>;

    // Owned by a shared pointer (the main window holds it weakly).
    MainToolbarController(std::shared_ptr<commands::WorkspaceStore> workspace,
                          std::shared_ptr<commands::DialogPresenter> presenter, HostLookup host,
                          std::function<void()> openSettings);
    ~MainToolbarController() override;

    // Puts the strip at the top of the window's content, above the panes.
    void install(QWidget& window);
    // Applies the two toolbar settings; `settings` must outlive the controller.
    void bind(AppSettings& settings);
    void useServerSessions(std::shared_ptr<ServerPlaceMenuSource> source);

    // --- The main window's two toolbar items ---------------------------------------------
    bool isStripHidden() const override { return !isStripShown(); }
    bool isStripShown() const;
    void toggleStripShown() override;
    void showCustomizationSheet(MainWindow& window) override;
    void showCustomizationSheet(QWidget& window);

    void setItem(Item item, bool shown);
    void saveHiddenItems();
    void refreshShortcutHints();
    bool isEnabled(Item item) const;

    std::optional<JobLaunchFlight::Geometry> flightGeometry(const commands::JobAccepted& job) const;
    std::optional<QueuePopoverAnchor> queuePopoverAnchor() const;
    void toggleQueuePopoverFromCommand();
    void showConnectMenuFromCommand();

    // --- Cell actions --------------------------------------------------------------------
    void runCommand(Item item);
    void openSettingsWindow();
    void toggleJobs();
    void toggleJobsFromOverflow() { toggleQueuePopoverFromCommand(); }
    void showViewMenu();
    void showConnectMenu();
    void showOverflowMenu();
    // What the item's cell does.
    std::function<void()> cellAction(Item item);

    // --- Menus ---------------------------------------------------------------------------
    void fillViewMenu(QMenu& menu);
    void fillConnectMenu(QMenu& menu);
    void chooseMoreEntry(const MoreEntry& entry);
    void chooseServerPlace(const ServerPlaceChoice& choice);
    void openConnectionWindowFromMenu();
    // The strip's context menu: hide or show, and customize the toolbar of `window`.
    static QMenu* makeContextMenu(MainWindow& window, QWidget* parent = nullptr);

    // --- Replaceable steps ---------------------------------------------------------------
    // Whether Alt is held now; by default the keyboard's current modifiers.
    std::function<bool()> optionKeyDown;
    // Shows a menu at a view; by default pops it up at the view's bottom-left corner.
    std::function<void(QMenu& menu, QWidget& anchor)> presentMenu;
    // Shows a sheet on its parent window; by default opens it window-modal.
    std::function<void(SheetWindow& sheet)> presentSheet;

    // --- Parts ---------------------------------------------------------------------------
    SymbolStripView& strip() const { return *strip_; }
    SymbolStripCell& cell(Item item) const { return *cells_.at(item); }
    QueueIndicatorItemView& jobsIndicator() const { return *jobsIndicator_; }
    JobLaunchFlight& launchFlight() const { return *launchFlight_; }
    QMenu& viewMenu() const { return *moreMenu_; }
    QMenu& connectMenu() const { return *connectMenu_; }
    // The popover, once it was first used.
    QueuePopoverController* popover() const { return popover_.get(); }
    const std::map<Item, std::string>& symbolNames() const { return symbolNames_; }
    commands::WorkspaceStore& workspace() const { return *workspace_; }
    AppSettings* settings() const { return settings_; }
    // The overflow menu last shown, while it lives.
    QMenu* overflowMenu() const;

private:
    SymbolStripCell* makeCell(Item item);
    void refreshHistory();
    void refreshWriteProtection();
    void refreshCompare();
    // Items without a rule of their own follow their command's test.
    void refreshCommandStates();
    // Whether this build registers the item's command: a cell whose command is missing would do
    // nothing, so it shows disabled.
    bool commandRegistered(Item item) const;
    void refreshJobs();
    void scheduleRefresh();
    void observe();
    QueuePopoverController& ensurePopover();
    bool isVisibleInWindow(const QWidget* view) const;
    QWidget* hostView() const;
    QAction* overflowRow(QMenu& menu, Item item);

    std::shared_ptr<commands::WorkspaceStore> workspace_;
    std::shared_ptr<commands::DialogPresenter> presenter_;
    HostLookup host_;
    std::function<void()> openSettings_;
    std::shared_ptr<ServerPlaceMenuSource> serverPlaces_;
    std::map<Item, std::string> symbolNames_;
    QPointer<SymbolStripView> strip_;
    std::map<Item, SymbolStripCell*> cells_;
    QueueIndicatorItemView* jobsIndicator_ = nullptr;  // inside the jobs cell
    std::unique_ptr<JobLaunchFlight> launchFlight_;
    std::unique_ptr<QMenu> moreMenu_;
    std::unique_ptr<QMenu> connectMenu_;
    QPointer<QMenu> overflowMenu_;
    QPointer<QMenu> contextMenu_;
    AppSettings* settings_ = nullptr;
    QPointer<MainWindow> mainWindow_;
    QPointer<QWidget> window_;
    std::unique_ptr<QueuePopoverController> popover_;
    std::vector<filekitcore::Subscription> subscriptions_;
    bool refreshPending_ = false;
    bool stripHidden_ = false;
};

}  // namespace zorvik::appshell
