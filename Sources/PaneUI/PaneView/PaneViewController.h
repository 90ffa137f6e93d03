#pragma once
// One pane of the dual-pane window, assembled: the card with the tab strip, the path bar, the
// filter bar, the file table (or the cover in its place) and the status line. The controller owns
// these views, wires their callbacks to its pane store, the workspace and the server actions,
// follows the store and renders again after it changed, takes the key chords of its views before
// the workspace does (type-to-find among them), decides what covers the table, and keeps the
// chrome current. The window pushes in what the workspace decides outside the pane store (active
// side, messages, content mode).
//
// Main thread only. Every callback installed in a view or the store holds the controller weakly
// and answers a neutral value once it is gone.

#include "Commands/PaneSide.h"
#include "Commands/TransientStatus.h"
#include "FileKitCore/Concurrency/Clock.h"
#include "FileKitCore/Concurrency/Observable.h"
#include "FileKitCore/Paths/FSPath.h"
#include "FileKitCore/Uuid.h"
#include "PaneUI/Keys/KeyChordQueue.h"
#include "PaneUI/PaneView/ServerActions.h"
#include "PaneUI/PathBar/VolumeEntry.h"
#include "PaneUI/QuickView/PreviewHeadModel.h"

#include <QObject>
#include <QPointer>

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <unordered_set>
#include <variant>
#include <vector>

class QVBoxLayout;
class QWidget;

namespace zorvik::filekitcore {
class AnyError;
class Clock;
class WorkerPool;
struct ConnectionState;
struct FileItem;
}  // namespace zorvik::filekitcore
namespace zorvik::commands {
class KeyChord;
class PaneStore;
class WorkspaceStore;
struct CommandID;
struct CursorRow;
enum class SortKey : std::uint8_t;
}  // namespace zorvik::commands
namespace zorvik::localfs {
class VolumeNotifications;
}
namespace zorvik::highlighting {
class SyntaxHighlighting;
}
namespace zorvik::preview {
struct PreviewDetails;
}

namespace zorvik::paneui {

class FilterBarView;
class EditorView;
class ListingStateView;
class PaneCardView;
class PaneChrome;
class PaneCompareList;
class PaneComparison;
class PaneContextMenu;
class PaneTabBarView;
class PaneTableController;
class PathBarView;
class PreviewHeadView;
class PreviewView;
struct PreviewHighlightState;
class QuickSearchOverlay;
class StatusLineView;
class TerminalEjectGuard;
class VolumeEjecting;
class VolumeListing;
struct VolumeEntry;
enum class DropSourceKind : std::uint8_t;

// What a pane's content area shows.
enum class PaneContentMode : std::uint8_t { listing, preview, editor };

// An outside observer of the colouring of a pane's preview text.
class PreviewHighlightProbe {
public:
    virtual ~PreviewHighlightProbe() = default;
    // Highlighting started (true) or ended (false).
    virtual void highlightRunningChanged(bool running) = 0;
    // A further running report while highlighting already runs: one more block applied.
    virtual void blockApplied() {}
    // Around the preview's switch to a new text.
    virtual void textWillShow() {}
    virtual void textDidShow() {}
    // Added after one space to the status line's highlighting value; none adds nothing.
    virtual std::optional<std::string> extraAccessibilityText() const = 0;
};

class EditorConflictView;
class EditorView;
using EditorConflictViewMaker = std::function<std::unique_ptr<EditorConflictView>()>;

class PaneViewController final : public QObject {
public:
    using FSPath = filekitcore::FSPath;
    using RemoteLabelOf = std::function<std::optional<filekitcore::RemoteLabel>(const filekitcore::FSEndpoint&)>;
    using ConnectionStateOf =
        std::function<std::optional<filekitcore::ConnectionState>(const filekitcore::FSEndpoint&)>;
    // Plans and submits a drop: sources, target folder, move, source side (none from outside), target side.
    using DropRunner =
        std::function<void(std::vector<FSPath>, FSPath, bool, std::optional<commands::PaneSide>, commands::PaneSide,
                           std::function<void(std::expected<void, filekitcore::AnyError>)>)>;

    // What the window hands to both panes.
    struct Collaborators {
        std::shared_ptr<VolumeListing> volumeListing;
        std::shared_ptr<VolumeEjecting> volumeEjecting;
        localfs::VolumeNotifications* volumeNotifications = nullptr;
        std::shared_ptr<ServerListing> serverListing;
        std::shared_ptr<ServerActions> serverActions;
        std::shared_ptr<TerminalEjectGuard> terminalEjectGuard;
        // The running comparison (none without one) and the factory of one side's compare list.
        std::function<std::shared_ptr<PaneComparison>()> comparison;
        std::function<std::unique_ptr<PaneCompareList>(commands::PaneSide)> makeCompareList;
        RemoteLabelOf remoteLabel;
        ConnectionStateOf connectionState;
        // Calls the handler after every change of the connections' states, until the subscription
        // goes: a card that comes from a connection's state follows it.
        std::function<filekitcore::Subscription(std::function<void()>)> observeConnections;
        // The terminal drawer's: the folder the application's own folder lies in (the shells'
        // session folders go below it; without one no shell starts) and the shells' home (the
        // user's when none).
        std::optional<std::filesystem::path> terminalApplicationSupport;
        std::optional<std::filesystem::path> terminalHome;
    };

    // What the cover's connection card belongs to.
    struct CardSource {
        struct Attempt {
            filekitcore::Uuid id;
            bool operator==(const Attempt&) const = default;
        };
        struct Endpoint {
            filekitcore::SFTPConnectionID id;
            bool operator==(const Endpoint&) const = default;
        };
        std::variant<Attempt, Endpoint> value;
        bool operator==(const CardSource&) const = default;
    };

    // How long a fresh attempt connects before its "connecting" card shows.
    static constexpr auto connectingCardDelay = std::chrono::milliseconds(300);

    PaneViewController(std::shared_ptr<commands::WorkspaceStore> workspace, commands::PaneSide side,
                       Collaborators collaborators);
    ~PaneViewController() override;

    // The pane's root view, the card; built with the controller.
    QWidget* view() const;
    commands::PaneSide side() const { return side_; }
    commands::PaneStore& store() const { return *store_; }
    commands::WorkspaceStore& workspace() const { return *workspace_; }

    // --- Render loop ------------------------------------------------------------------------
    // Brings every part up to date and arms the observation of the store again.
    void render();
    // Runs `done` after the next render has finished.
    void awaitRendered(std::function<void()> done);
    std::int64_t renderCount() const { return renderCount_; }

    // --- Keys and focus -----------------------------------------------------------------------
    // Tries the pane's own handlers, then the workspace; `done` tells whether the chord was taken.
    void handle(const commands::KeyChord& chord, std::function<void(bool)> done);
    // The character a chord types for type-to-find: plain or Shift alone; none for anything else.
    static std::optional<std::string> quickSearchCharacter(const commands::KeyChord& chord);
    const std::optional<std::string>& quickSearchText() const { return quickSearchText_; }
    void endQuickSearch();
    // Puts the keyboard focus on the focus target unless it is there already.
    void focus();
    QWidget* focusTarget() const;

    // --- State pushed by the window -------------------------------------------------------------
    bool isPaneActive() const { return isPaneActive_; }
    void setPaneActive(bool active);
    bool isActiveSide() const { return isActiveSide_; }
    void setActiveSide(bool active);
    bool isPaneSource() const { return isPaneSource_; }
    void setPaneSource(bool source);
    void showTransientStatus(std::optional<commands::TransientStatus> status);
    void applyTransientStatus();
    PaneContentMode contentMode() const { return contentMode_; }
    // Shows the listing, the preview or the editor; the same mode again changes nothing.
    void setContentMode(PaneContentMode mode);
    // The highlighter of this pane's editor, handed in by the window; none highlights nothing.
    // The editor view takes it when it is made.
    const std::shared_ptr<highlighting::SyntaxHighlighting>& editorHighlighter() const { return editorHighlighter_; }
    void setEditorHighlighter(std::shared_ptr<highlighting::SyntaxHighlighting> highlighter) {
        editorHighlighter_ = std::move(highlighter);
    }

    // --- Preview --------------------------------------------------------------------------------
    // The head model and the status facts of the shown preview, filled by the quick view; the
    // head is drawn by applyPreviewHead(), the facts by updateChrome().
    const PreviewHeadModel& previewHeadModel() const { return previewHeadModel_; }
    void setPreviewHeadModel(PreviewHeadModel model) { previewHeadModel_ = std::move(model); }
    const preview::PreviewDetails* previewDetails() const { return previewDetails_.get(); }
    void setPreviewDetails(std::optional<preview::PreviewDetails> details);
    // Where the colouring of the preview text stands, as the preview view reported it last.
    const PreviewHighlightState& previewHighlight() const { return *previewHighlight_; }
    // Told of the preview's colouring; none by default.
    std::shared_ptr<PreviewHighlightProbe> previewHighlightProbe;
    // The user's pick in the preview head's switch.
    std::function<void(PreviewHeadRepresentation)> onPreviewRepresentationChange;
    // Draws the head model into the preview head.
    void applyPreviewHead();
    // The loading card in the preview; the status facts of the preview before are dropped.
    void showPreviewLoading();
    // Whether the preview shows the text of exactly this file now.
    bool isPreviewShowingText(const std::string& url) const;
    // The preview's own keys in preview mode; true when the chord is used up.
    bool previewChordHandled(const commands::KeyChord& chord);

    // --- Editor ---------------------------------------------------------------------------------
    // The pane's editor view, made on first use (with the editor highlighter, the chord handler and
    // the focus callback) and kept, hidden outside the editor mode; null before.
    EditorView& buildEditorView();
    EditorView* builtEditorView() const;
    // The view of a save conflict in this pane, made once by `make`, hidden; null before.
    EditorConflictView& buildConflictView(const EditorConflictViewMaker& make);
    EditorConflictView* builtConflictView() const { return builtConflictView_.get(); }
    // A chord while the pane edits: Escape closes the editor, the rest goes to the workspace.
    void handleEditor(const commands::KeyChord& chord, std::function<void(bool)> done);
    // A chord the editor's text routes to the application: Escape closes the editor; a bound chord
    // is taken at once and runs later through handle(); an unbound one stays with the text.
    bool editorKeyChord(const commands::KeyChord& chord);

    // --- Chrome, covers, filter -------------------------------------------------------------------
    void updateChrome();
    void updateListingState();
    void syncCardOpening();
    void showVolumeMenu();
    void toggleFilterBar();
    void dismissFilterBar();
    // Brings the bar in line with the store; the typed text of a focused field stays unless forced.
    void syncFilterBar(bool forceFieldText);
    bool filterBarExplicitlyOpen() const { return filterBarExplicitlyOpen_; }
    // Inserts a full-size child into the content area directly below the first candidate that
    // lies in it, else below the type-to-find bubble.
    void addMiddleChild(QWidget* child, const std::vector<QWidget*>& below);
    const std::optional<CardSource>& shownCard() const { return shownCard_; }
    bool isArmed(const filekitcore::Uuid& attempt) const { return armedAttempts_.contains(attempt); }
    bool isArming(const filekitcore::Uuid& attempt) const { return armingAttempts_.contains(attempt); }
    const std::vector<VolumeEntry>& volumes() const;
    void setVolumes(std::vector<VolumeEntry> volumes);

    // --- Volumes, free space and ejecting ---------------------------------------------------------
    // How long a volume announced to unmount waits before it is taken up again when still mounted.
    static filekitcore::ClockDuration externalEjectRecoveryDelay;
    // Whether a mount point is mounted: exactly that path text in the process's mount table;
    // false when the table cannot be read.
    static bool systemVolumeIsMounted(const std::string& mountPoint);
    // Reads the volume and server lists again; a newer reload drops the answers of an older one.
    void reloadVolumes();
    // The reactions to the mount notices; the mount paths are path texts.
    void volumesDidChange(const std::optional<std::string>& mountPath);
    void volumeWillUnmount(const std::optional<std::string>& mountPath);
    void volumeWasRenamed(const std::optional<std::string>& from, const std::optional<std::string>& to);
    // Asks for the free space of the volume under the path; a newer question drops older answers.
    void fetchFreeSpace(const FSPath& path);
    // Asks again for the free space of the shown folder's volume, keeping the figure shown until
    // the answer comes: after a job wrote there, or a notice about the volume.
    void refreshFreeSpace();
    // Ejects a volume of the volume menu after the checks for running jobs and the terminal.
    void ejectVolume(const VolumeEntry& entry);
    bool isEjecting(const FSPath& root) const;
    bool hasPendingRecovery(const std::string& mountPath) const { return pendingExternalUnmounts_.contains(mountPath); }
    const std::optional<std::int64_t>& freeBytes() const { return freeBytes_; }
    const std::optional<std::int64_t>& totalBytes() const { return totalBytes_; }
    bool freeSpaceUnknown() const { return freeSpaceUnknown_; }
    std::int64_t freeSpaceAnswerCount() const { return freeSpaceAnswerCount_; }
    std::int64_t volumeReloadRun() const { return volumeReloadRun_; }
    // Whether a mount point is still mounted (the system's mount table unless replaced).
    std::function<bool(const std::string&)> volumeIsMounted = &PaneViewController::systemVolumeIsMounted;
    // The status line message of a refused ejection; also written to the log.
    // "„name“ (PID n)" for each process, joined by ", ", then " benutzt „volume“." for one process,
    // " benutzen „volume“." for more.
    static std::string blockedByUsersText(const std::vector<VolumeEjectReport::User>& users,
                                          const std::string& volumeName);
    static commands::TransientStatus ejectFailureStatus(const std::string& text, const std::string& volumeName,
                                                        const std::string& reason);

    // --- Inline rename ---------------------------------------------------------------------------
    // Whether the cursor entry may be renamed in place now.
    bool canBeginInlineRename() const;
    // Opens the name editor on the cursor entry; true when the editor is live.
    bool beginInlineRename();
    bool isRenamingInline() const { return inlineRename_ != nullptr; }
    // Renames the entry a row stands for, or the entry, unless the name is unusable or unchanged;
    // shows a failure through the workspace's presenter. `done` runs once it has been settled.
    void commitRename(const commands::CursorRow& row, std::string text, std::function<void()> done = {});
    void commitRename(const filekitcore::FileItem& item, std::string text, std::function<void()> done = {});
    // Runs `done` once the next rename commit of the name editor has been settled.
    void awaitRenameCommit(std::function<void()> done) { renameCommitWaiters_.push_back(std::move(done)); }

    // --- Comparison hosting ----------------------------------------------------------------------
    // The side's compare list, made on first need; null without a factory.
    PaneCompareList* buildCompareList();
    // The side's compare list when it was made; null before.
    PaneCompareList* compareList() const { return builtCompareList_.get(); }
    // Offered every chord on a comparison side in listing mode; true when taken.
    bool compareChordHandled(const commands::KeyChord& chord);
    // The path bar during a comparison: its title, or the plain location without one.
    void updateCompareChrome();
    // Names the table for screen readers after its side and what it shows.
    void nameTableForAccessibility();
    void presentCompareDetail(QWidget* view, QWidget* focusTarget);
    void dismissCompareDetail();
    void refocusCompareDetail(QWidget* target);
    QWidget* compareDetailView() const { return compareDetailView_.data(); }
    // "Vergleich: left ↔ right" with the last components of the roots ("/" for the root).
    static std::string compareTitle(const FSPath& leftRoot, const FSPath& rightRoot);

    // --- Replaceable parts (tests put their own in place) -------------------------------------------
    // Adjusts a card made from its kind and the server's label (tests replace it; none by default).
    std::function<commands::PaneConnectionCard(commands::PaneConnectionCard card, const std::string& label,
                                               bool hasProfile)>
        composeCard;
    DropRunner dropRunner;
    // The clock the connecting card's delay runs on (the workspace's unless replaced) and the
    // threads that wait on it.
    filekitcore::Clock* connectionCardClock = nullptr;

    // --- Parts ------------------------------------------------------------------------------------
    PaneTableController& table() const { return *table_; }
    PathBarView& pathBar() const { return *pathBar_; }
    FilterBarView& filterBar() const { return *filterBar_; }
    StatusLineView& statusLine() const { return *statusLine_; }
    PaneTabBarView& tabBar() const { return *tabBar_; }
    ListingStateView& listingState() const { return *listingState_; }
    QuickSearchOverlay& quickSearchOverlay() const { return *quickSearchOverlay_; }
    PaneCardView& card() const { return *card_; }
    QWidget& contentArea() const { return *contentArea_; }
    PreviewHeadView& previewHead() const { return *previewHead_; }
    PreviewView& previewView() const { return *previewView_; }
    PaneChrome& chrome() const { return *chrome_; }
    PaneContextMenu& rowMenu() const { return *rowMenu_; }

    // Runs a command without an explicit selection; a refusal is dropped, other errors logged.
    static void run(const commands::CommandID& id, commands::WorkspaceStore& workspace,
                    std::function<void()> done = {});
    // Logs a failed command ("Kommando gescheitert: …", the error kept private); shows nothing.
    static void report(const filekitcore::AnyError& error);

private:
    struct ConnectionCardChoice;
    class ContentArea;

    void buildViews();
    void wire();
    void armObservation();
    void scheduleRender();
    void locationDidChange(const FSPath& path);
    void makeActiveSide();
    bool focusWasIn(const QWidget* widget) const;

    // Content modes
    void applyContentMode();
    QWidget* headViewOf(PaneContentMode mode);
    void wirePreview();
    void previewHighlightChanged(const PreviewHighlightState& state);
    void updatePreviewChrome();

    // Keys
    void handleInListing(const commands::KeyChord& chord, std::function<void(bool)> done);
    void performInWorkspace(const commands::KeyChord& chord, std::function<void(bool)> done);
    void jumpQuickSearch(const std::string& text);
    // Places the type-to-find bubble again (where it hides no found row).
    void placeQuickSearchOverlay();
    bool commandIs(const commands::KeyChord& chord, const commands::CommandID& id) const;
    bool isBound(const commands::KeyChord& chord) const;

    // Covers
    std::optional<ConnectionCardChoice> connectionCard();
    void armConnectingCard(const filekitcore::Uuid& id);
    void retryFromCard();
    void cancelFromCard();
    void disconnectFromCard();
    bool connectionCardChordHandled(const commands::KeyChord& chord);

    // Volumes
    void observeVolumeChanges();
    // The connection card and the chrome again, after a connection's state changed.
    void observeConnectionChanges();
    void queryFreeSpace(const FSPath& path);
    void ejectAfterJobCheck(const VolumeEntry& entry);
    void releaseAndEject(const VolumeEntry& entry);
    void finishEject(const VolumeEntry& entry);
    void cancelRecovery(const std::string& mountPath);

    // Editor
    void applyEditorMode();
    QWidget* editorFocusTarget();
    void releaseConflictView();

    // Inline rename
    std::optional<filekitcore::FileItem> renameTarget(const commands::CursorRow& row) const;
    std::optional<std::string> endInlineRename(bool aborting, bool restoringFocus);
    void renameEditEnded(bool aborting, bool restoreFocus);
    void settleRenameCommit();

    std::shared_ptr<commands::WorkspaceStore> workspace_;
    commands::PaneSide side_;
    std::shared_ptr<commands::PaneStore> store_;
    Collaborators collaborators_;

    PaneCardView* card_ = nullptr;
    QPointer<QWidget> cardAlive_;  // the card, until the window that holds it deletes it
    PathBarView* pathBar_ = nullptr;
    FilterBarView* filterBar_ = nullptr;
    StatusLineView* statusLine_ = nullptr;
    PaneTabBarView* tabBar_ = nullptr;
    ListingStateView* listingState_ = nullptr;
    QuickSearchOverlay* quickSearchOverlay_ = nullptr;
    QWidget* contentArea_ = nullptr;
    PreviewHeadView* previewHead_ = nullptr;
    PreviewView* previewView_ = nullptr;
    QWidget* stackHolder_ = nullptr;
    QVBoxLayout* headStack_ = nullptr;
    std::unique_ptr<PaneTableController> table_;
    std::unique_ptr<PaneContextMenu> rowMenu_;
    std::shared_ptr<PaneChrome> chrome_;
    std::shared_ptr<KeyChordQueue> pathBarChords_;

    PaneContentMode contentMode_ = PaneContentMode::listing;
    PreviewHeadModel previewHeadModel_;
    std::unique_ptr<preview::PreviewDetails> previewDetails_;
    std::unique_ptr<PreviewHighlightState> previewHighlight_;
    std::shared_ptr<highlighting::SyntaxHighlighting> editorHighlighter_;
    QPointer<EditorView> builtEditorView_;
    std::unique_ptr<EditorConflictView> builtConflictView_;
    QPointer<QWidget> conflictWidgetAlive_;
    std::optional<std::string> quickSearchText_;
    bool filterBarExplicitlyOpen_ = false;
    std::unique_ptr<commands::CursorRow> inlineRename_;  // the row whose name editor is open
    std::vector<std::function<void()>> renameCommitWaiters_;
    std::unique_ptr<PaneCompareList> builtCompareList_;
    QPointer<QWidget> compareDetailView_;
    QPointer<QWidget> compareDetailFocusTarget_;
    bool isPaneActive_ = false;
    bool isActiveSide_ = false;
    bool isPaneSource_ = false;
    std::optional<commands::TransientStatus> transientStatus_;
    std::unique_ptr<std::vector<VolumeEntry>> volumes_;
    std::int64_t volumeReloadRun_ = 0;
    filekitcore::Subscription volumeObservation_;
    filekitcore::Subscription connectionObservation_;
    filekitcore::Subscription jobWritesObservation_;
    struct Recovery;
    std::map<std::string, std::shared_ptr<Recovery>> pendingExternalUnmounts_;
    std::uint64_t recoveryRun_ = 0;
    std::vector<FSPath> ejectingVolumes_;
    std::optional<std::int64_t> freeBytes_;
    std::optional<std::int64_t> totalBytes_;
    bool freeSpaceUnknown_ = false;
    std::int64_t freeSpaceAnswerCount_ = 0;
    std::int64_t freeSpaceRun_ = 0;

    std::unordered_set<filekitcore::Uuid> armingAttempts_;
    std::unordered_set<filekitcore::Uuid> armedAttempts_;
    std::optional<CardSource> shownCard_;
    std::optional<commands::PaneConnectionCard> lastCard_;
    std::optional<filekitcore::RemoteLabel> lastCardLabel_;
    std::stop_source armingStop_;

    filekitcore::Subscription storeObservation_;
    bool renderPending_ = false;
    std::int64_t renderCount_ = 0;
    std::vector<std::function<void()>> renderWaiters_;
    std::shared_ptr<PaneViewController*> self_;
};

}  // namespace zorvik::paneui
