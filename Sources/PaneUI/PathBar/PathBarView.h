#pragma once
// The strip at the top of a pane: the volume pop-up (chip and menu of volumes and servers), the
// breadcrumb of stations or the title of a result list or comparison, the archive status line with
// its cancel and reload buttons, and the watcher dot, all on a rounded field.
//
// The owner calls one of the four updates after every change of the pane's state, then
// showStaging(). An update that would apply the state the bar already shows returns before it
// touches any widget, so the owner may call it as often as it likes. Main thread only.

#include "Commands/Archives/ArchiveStatus.h"
#include "Commands/Pane/PaneStoreTypes.h"
#include "Commands/Pane/SearchResultsSnapshot.h"
#include "PaneUI/Keys/KeyChordQueue.h"
#include "PaneUI/PaneView/ServerActions.h"
#include "PaneUI/PathBar/PathBarModel.h"
#include "PaneUI/PathBar/VolumeEntry.h"
#include "PaneUI/Themes/ContrastReapplying.h"
#include "FileKitCore/Concurrency/Observable.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

class QKeyEvent;
class QMenu;
class QToolButton;

namespace zorvik::paneui {

class ElidingLabel;
class PathBarPathControl;
class PathBarPopUpButton;
class WatcherDot;

class PathBarView final : public QWidget, public ContrastReapplying {
public:
    // What one item of the volume menu stands for.
    struct VolumeMenuAction {
        struct Navigate {
            VolumeEntry volume;
            bool operator==(const Navigate&) const = default;
        };
        struct Eject {
            VolumeEntry volume;
            bool operator==(const Eject&) const = default;
        };
        struct Server {
            ServerEntry entry;
            bool operator==(const Server&) const = default;
        };
        struct Disconnect {
            filekitcore::SFTPConnectionID id;
            bool operator==(const Disconnect&) const = default;
        };
        struct OpenConnectionWindow {
            bool operator==(const OpenConnectionWindow&) const = default;
        };
        struct Inert {
            bool operator==(const Inert&) const = default;
        };
        std::variant<Navigate, Eject, Server, Disconnect, OpenConnectionWindow, Inert> value;
        bool operator==(const VolumeMenuAction&) const = default;
    };

    static constexpr int barHeight = 44;
    static constexpr int fieldHeight = 32;

    explicit PathBarView(QWidget* parent = nullptr);
    ~PathBarView() override;

    using QWidget::update;

    // The four updates.
    void update(const filekitcore::FSPath& path, commands::WatcherStatus watcher);
    void update(const filekitcore::FSPath& archive, const filekitcore::FSPath& origin,
                const std::vector<filekitcore::FSPath>& outerOrigins, const std::optional<commands::ArchiveStatus>& status,
                commands::WatcherStatus watcher);
    void updateCompare(const std::string& title, const filekitcore::FSPath& root, commands::WatcherStatus watcher,
                       bool incomplete);
    void update(const commands::SearchResultsSnapshot& results, commands::WatcherStatus watcher);
    void showStaging(const std::optional<commands::ArchiveStagingStatus>& status);

    // A new volume list: applied now, or after this bar's menu closed.
    void update(const std::vector<VolumeEntry>& volumes);
    // Opens the volume menu from the keyboard; closes another bar's open menu first.
    void showVolumeMenu();

    void applyFieldStyle();
    void reapplyContrast() override;

    // Called by the controls for every key press; true when the bar took it.
    bool forwardKeyDown(const QKeyEvent& event);
    // Called by the controls when they took the keyboard focus.
    void controlTookFocus(Qt::FocusReason reason);
    // A station button was clicked (the button itself, found again among the current ones).
    void componentChosen(const QToolButton* button);
    // A control was used with the mouse (a station clicked, the volume menu closed); the bar
    // hands the keyboard back through onMouseDone.
    void mouseUseEnded();

    // Accessibility identifiers (object names) of the parts: P.path, P.breadcrumb, P.watcher,
    // P.results, P.archiveStatus, P.archiveCancel, P.archiveReload; none clears them.
    void setIdentifierPrefix(const std::optional<std::string>& prefix);
    const std::optional<std::string>& identifierPrefix() const { return identifierPrefix_; }

    // Callbacks; one that is not set is skipped.
    std::function<void(const filekitcore::FSPath&)> onSelectComponent;
    std::function<void()> onFocus;
    // After a control was used with the mouse: none of them keeps the keyboard.
    std::function<void()> onMouseDone;
    KeyChordHandler onKeyChord;
    std::function<bool(const commands::KeyChord&)> forwardsChord;
    std::function<void()> onCancelArchiveIndexing;
    std::function<void()> onReloadServerArchive;
    std::function<void(const VolumeEntry&)> onSelectVolume;
    std::function<void(const VolumeEntry&)> onEjectVolume;
    std::function<void(const ServerEntry&)> onSelectServer;
    std::function<void(const filekitcore::SFTPConnectionID&)> onDisconnectServer;
    std::function<void()> onOpenConnectionWindow;
    // Whether the increased-contrast look is on.
    std::function<bool()> increaseContrastReader;

    // The server section: set once by the pane; the entries before each update(volumes).
    bool offersServers = false;
    std::vector<ServerEntry> servers;

    static std::string resultsText(const std::string& title, const commands::SearchResultsSnapshot::Origin& origin,
                                   bool incomplete) {
        return PathBarModel::resultsText(title, origin, incomplete);
    }

    // What tests and the pane read.
    PathBarPopUpButton& volumePopUp() const { return *volumePopUp_; }
    PathBarPathControl& pathControl() const { return *pathControl_; }
    ElidingLabel& resultsLabel() const { return *resultsLabel_; }
    ElidingLabel& archiveStatusLabel() const { return *archiveStatusLabel_; }
    QToolButton& archiveCancelButton() const { return *archiveCancelButton_; }
    QToolButton& archiveReloadButton() const { return *archiveReloadButton_; }
    QWidget& watcherDot() const;
    commands::WatcherStatus currentWatcher() const { return currentWatcher_; }
    const PathBarModel::Stations& components() const { return components_; }
    const filekitcore::FSPath& currentPath() const { return currentPath_; }
    const std::vector<VolumeEntry>& volumes() const { return volumes_; }
    const std::vector<VolumeMenuAction>& menuActions() const { return menuActions_; }
    const std::optional<std::vector<VolumeEntry>>& pendingVolumes() const { return pendingVolumes_; }
    std::optional<std::size_t> selectedMenuIndex() const { return selectedIndex_; }
    bool showsStaging() const { return showsStaging_; }
    int fieldBorderWidth() const { return fieldBorderWidth_; }
    // How often an update got past its test of the last state, and how often stations were applied.
    int appliedUpdateCount() const { return appliedUpdates_; }
    int stationApplyCount() const { return stationApplies_; }
    // The volume whose mount point holds a local path (the longest one; the first of equals).
    std::optional<VolumeEntry> volumeMatch(const filekitcore::FSPath& path) const;
    // Runs a menu item's action as a choice of the user.
    void volumeChosen(std::size_t index);
    // The top-level menu of any path bar open now; the bar waiting to open its menu.
    static QMenu* trackingMenu();
    static PathBarView* pendingVolumeMenu();

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    struct DirectoryState {
        filekitcore::FSPath path;
        commands::WatcherStatus watcher;
        std::optional<filekitcore::FSPath> root;
        bool operator==(const DirectoryState&) const = default;
    };
    struct ResultsState {
        std::string title;
        filekitcore::FSPath root;
        commands::WatcherStatus watcher;
        bool incomplete;
        commands::SearchResultsSnapshot::Origin origin;
        bool operator==(const ResultsState&) const = default;
    };
    struct CompareState {
        std::string title;
        filekitcore::FSPath root;
        commands::WatcherStatus watcher;
        bool incomplete;
        bool operator==(const CompareState&) const = default;
    };
    struct ArchiveState {
        filekitcore::FSPath path;
        filekitcore::FSPath origin;
        std::vector<filekitcore::FSPath> outer;
        commands::WatcherStatus watcher;
        std::optional<commands::ArchiveStatus> status;
        std::optional<filekitcore::FSPath> root;
        bool operator==(const ArchiveState&) const = default;
    };
    using ChromeState = std::variant<DirectoryState, ResultsState, CompareState, ArchiveState>;

    std::optional<filekitcore::FSPath> volumeRoot(const filekitcore::FSPath& path) const;
    void hideArchiveLine();
    void applyStations(PathBarModel::Stations stations, bool archive);
    void showResultsLabel(const QString& text);
    void setWatcher(commands::WatcherStatus status);
    void showArchiveStatus(const std::optional<commands::ArchiveStatus>& status);
    void refreshChip();
    void rebuildStationsIfTheRootMoved();
    void applyVolumes(std::vector<VolumeEntry> volumes);
    void appendServerItems();
    void addMenuItem(const QString& title, VolumeMenuAction action, bool indented);
    void selectVolume(const filekitcore::FSPath& path);
    void selectServer(const filekitcore::SFTPConnectionID& id);
    void selectItem(std::optional<std::size_t> index);
    std::optional<std::size_t> indexOf(const VolumeMenuAction& action) const;
    void chosen(const VolumeMenuAction& action);
    void menuWillOpen();
    void menuDidClose();

    PathBarPopUpButton* volumePopUp_;
    PathBarPathControl* pathControl_;
    ElidingLabel* resultsLabel_;
    ElidingLabel* archiveStatusLabel_;
    QToolButton* archiveCancelButton_;
    QToolButton* archiveReloadButton_;
    WatcherDot* watcherDot_;

    KeyChordQueue keyChords_;
    bool showsStaging_ = false;
    commands::WatcherStatus currentWatcher_ = commands::WatcherStatus::unavailable;
    std::vector<VolumeEntry> volumes_;
    std::vector<VolumeMenuAction> menuActions_;
    std::optional<std::vector<VolumeEntry>> pendingVolumes_;
    std::optional<std::size_t> selectedIndex_;
    PathBarModel::Stations components_;
    filekitcore::FSPath currentPath_ = filekitcore::FSPath::local("/");
    std::optional<ChromeState> lastAppliedChrome_;
    std::optional<std::string> identifierPrefix_;
    int fieldBorderWidth_ = 1;
    int appliedUpdates_ = 0;
    int stationApplies_ = 0;
    filekitcore::Subscription systemColorsObserver_;
};

}  // namespace zorvik::paneui
