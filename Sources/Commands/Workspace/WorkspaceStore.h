#pragma once
// The state of one main window: its two panes, the active side, the sides covered by the quick
// view or the editor, the key map, the command registry, the job tracker and the undo stack, the
// status-line message, and the hooks through which the window and its services plug in. Every
// command runs through it, and it turns the window into the saved workspace and back.
//
// A main-thread object. Operations that wait (for the file system's capabilities, a command, the
// editor's leave question) answer through a completion that runs once on the main thread; every
// task that outlives its call holds the store weakly and ends without effect once it is gone.

#include "Commands/Command.h"
#include "Commands/CommandRegistry.h"
#include "Commands/CommandServices.h"
#include "Commands/Jobs/RunnerWorkspace.h"
#include "Commands/Jobs/TransferRegistry.h"
#include "Commands/Keymap/Keymap.h"
#include "Commands/Pane/PaneStore.h"
#include "Commands/Pane/TypingPreviewGuard.h"
#include "Commands/TransientStatus.h"
#include "Commands/Editor/EditorTextFormat.h"
#include "Commands/Workspace/CompareSession.h"
#include "Commands/Workspace/FunctionBarWorkspace.h"
#include "Commands/Workspace/SavedServerTab.h"
#include "Commands/Workspace/WorkspaceNeighbours.h"
#include "Commands/Workspace/WorkspaceSnapshot.h"
#include "Commands/WriteProtection.h"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace zorvik::filekitcore {
class Clock;
class MainQueue;
class TaskContext;
class WorkerPool;
struct EntryIdentity;
}  // namespace zorvik::filekitcore
namespace zorvik::fileops {
struct Journal;
}

namespace zorvik::commands {

class CompareStore;
class ComparePrompting;
struct SyncResult;
class QuickViewArchiveHosting;
class SaveAsZipPrompting;
class SaveLeftovers;
struct CompareMergeRequest;
class TrackedQueue;
struct TrackedJob;
class UndoStack;
struct UndoOutcome;
struct UndoRecord;
struct JobAccepted;
struct PresentedError;

// Why dispatch did not run a command.
struct CommandError final : filekitcore::ErrorOf<CommandError> {
    enum class Kind : std::uint8_t { disabled, unknown };
    Kind kind = Kind::disabled;
    CommandID id;

    CommandError(Kind k, CommandID i) : kind(k), id(std::move(i)) {}
    static CommandError disabled(CommandID id) { return {Kind::disabled, std::move(id)}; }
    static CommandError unknown(CommandID id) { return {Kind::unknown, std::move(id)}; }
    std::string describe() const override;
    bool operator==(const CommandError& other) const { return kind == other.kind && id == other.id; }
};

enum class ChordOutcome : std::uint8_t { performed, disabled, unbound };

enum class JobUndoOutcome : std::uint8_t { performed, notOnTop, busy, refusedWriteProtected };

// A server tab re-created as a placeholder by a restore, waiting for its server.
struct RestoredServerTab {
    PaneSide side = PaneSide::left;
    filekitcore::Uuid tab;
    SavedServerTab server;
    bool operator==(const RestoredServerTab&) const = default;
};
std::size_t hashValue(const RestoredServerTab& tab);

class WorkspaceStore : public RunnerWorkspace,
                       public FunctionBarWorkspace,
                       public std::enable_shared_from_this<WorkspaceStore> {
public:
    using FSPath = filekitcore::FSPath;
    using FileItem = filekitcore::FileItem;
    using Uuid = filekitcore::Uuid;
    using ChordResult = std::expected<ChordOutcome, filekitcore::AnyError>;

    struct Config {
        CommandServices services;
        FSPath leftStart;
        FSPath rightStart;
        Keymap keymap;
        std::shared_ptr<const CommandRegistry> registry;
        filekitcore::ClockDuration pollInterval = std::chrono::milliseconds(250);
        filekitcore::ClockDuration watchDebounce = std::chrono::milliseconds(150);
        std::ptrdiff_t undoCapacity = 10;
        filekitcore::MainQueue* mainQueue = nullptr;
        // Times the status-line expiry and the job tracker's polls; the continuous clock when null.
        filekitcore::Clock* clock = nullptr;
        // Capability queries of command contexts; the general pool when null.
        filekitcore::WorkerPool* workers = nullptr;
        // The status-line expiry sleeps here; a small pool of the store's own when null.
        filekitcore::WorkerPool* waiters = nullptr;
        // The pools, clock and tree walker of the two panes (file system, archives, debounce,
        // main queue and formatter are filled in by the store).
        PaneStore::Config pane;
        // The jobs the tracker follows; the services' queue when null.
        std::shared_ptr<TrackedQueue> trackedQueue;
        // The pass of a folder comparison, blocking on the comparison's own thread; the folder
        // comparer over the two roots when none.
        std::function<std::expected<void, filekitcore::AnyError>(const CompareOptions&,
                                                                 const std::function<void(const CompareEvent&)>&)>
            compareRunner;
    };

    // The observed values; observers hear which one was assigned.
    enum class Change : std::uint8_t {
        activeSide,
        defaults,
        keymap,
        pageSize,
        transientStatus,
        showsHiddenEntries,
        sizeColumnStyle,
        showsExtensionColumn,
        quickViewSide,
        editorSide,
        editor,
        editorIsFullWidth,
        editorOpenRequest,
        compare
    };

    // The messages the store defines.
    static TransientStatus planningStatus();
    static TransientStatus duplicateTransferStatus();
    static TransientStatus staleListingStatus();
    static TransientStatus marksNotRestoredStatus();
    static constexpr TransientStatus::Duration planningDuration = std::chrono::hours(1);

    static std::shared_ptr<WorkspaceStore> make(Config config);
    ~WorkspaceStore() override;
    WorkspaceStore(const WorkspaceStore&) = delete;
    WorkspaceStore& operator=(const WorkspaceStore&) = delete;

    [[nodiscard]] filekitcore::Subscription observe(std::function<void(Change)> handler);
    // Once per ended job that changed the content of folders, with those folders: what a view
    // keeps about their volumes (free space) is out of date.
    [[nodiscard]] filekitcore::Subscription observeJobWrites(
        std::function<void(const std::vector<filekitcore::FSPath>& folders)> handler);

    // --- State ----------------------------------------------------------------------------
    PaneStore& left() override { return *left_; }
    PaneStore& right() override { return *right_; }
    const std::shared_ptr<PaneStore>& pane(PaneSide side) const { return side == PaneSide::left ? left_ : right_; }
    PaneStore& source() { return *pane(activeSide_); }
    PaneStore& target() { return *pane(otherSide(activeSide_)); }
    CommandServices& services() override { return services_; }
    const CommandRegistry& registry() const override { return *registry_; }
    JobTracker& jobs() override { return *jobs_; }
    const std::shared_ptr<JobTracker>& jobTracker() const { return jobs_; }
    UndoStack& undo() { return *undo_; }
    filekitcore::Clock& clock() const { return *clock_; }
    filekitcore::MainQueue& mainQueue() const { return *main_; }
    // Where commands run their blocking work.
    filekitcore::WorkerPool& workers() const { return *workers_; }

    PaneSide activeSide() const override { return activeSide_; }
    void setActiveSideValue(PaneSide side);  // a plain assignment (observation rules only)
    const OperationDefaults& defaults() const override { return defaults_; }
    void setDefaults(OperationDefaults defaults);
    const Keymap& keymap() const override { return keymap_; }
    void setKeymap(Keymap keymap);
    std::int64_t pageSize() const { return pageSize_; }
    void setPageSize(std::int64_t rows);
    const std::optional<TransientStatus>& transientStatus() const { return transientStatus_; }

    bool showsHiddenEntries() const override { return showsHiddenEntries_; }
    void setShowsHiddenEntries(bool show);
    SizeColumnStyle sizeColumnStyle() const { return sizeColumnStyle_; }
    void setSizeColumnStyle(SizeColumnStyle style);
    bool showsExtensionColumn() const { return showsExtensionColumn_; }
    void setShowsExtensionColumn(bool show);
    std::optional<PaneSide> quickViewSide() const override { return quickViewSide_; }
    void setQuickViewSide(std::optional<PaneSide> side);
    std::optional<PaneSide> editorSide() const { return editorSide_; }
    void setEditorSide(std::optional<PaneSide> side);
    const std::shared_ptr<WorkspaceEditor>& editor() const { return editor_; }
    void setEditor(std::shared_ptr<WorkspaceEditor> editor);  // notifies on every assignment
    bool editorIsFullWidth() const { return editorIsFullWidth_; }
    void setEditorIsFullWidth(bool on);
    std::int64_t editorOpenRequest() const { return editorOpenRequest_; }
    void setEditorOpenRequest(std::int64_t value);
    const std::shared_ptr<WorkspaceCompare>& compare() const { return compare_; }
    void setCompare(std::shared_ptr<WorkspaceCompare> compare);  // notifies on every assignment
    // The open comparison as its result store; null without one (or for another kind of compare).
    const std::shared_ptr<CompareStore>& compareStore() const { return compareStore_; }

    // The pane covered by the quick view, and the pane whose cursor it follows; null without it.
    PaneStore* quickViewStore() const;
    PaneStore* quickViewSource() const;
    // The pane opposite the editor; null without it.
    PaneStore* editorSource() const;

    bool hasRunningJobs() const;
    bool hasOpenWork() const { return hasRunningJobs() || undoInFlight; }
    bool isPlanning() const { return planningCount_ > 0; }
    std::int64_t planningCount() const { return planningCount_; }
    bool isShuttingDown() const override { return isShuttingDown_; }

    const std::vector<std::string>& pendingLocalTerminalTabs() const { return restoredLocalTerminalTabs; }
    std::vector<std::string> takeRestoredLocalTerminalTabs() { return std::exchange(restoredLocalTerminalTabs, {}); }

    // --- Hooks (set by the window and the services; each is called only when set) ---------
    std::function<void(const CommandID&)> onCommandWillPerform;
    std::function<void(const CommandID&)> onCommandPerformed;
    std::function<TypingPreviewState()> typingPreviewState;
    std::function<void(const JobAccepted&)> onJobAccepted;
    std::function<void()> onDuplicateJobHook;
    std::function<void(bool)> onUndoInFlightChange;
    std::function<std::optional<std::string>(const filekitcore::FSEndpoint&)> serverName;
    std::function<void(const std::optional<filekitcore::FSEndpoint>&)> onCancelViewDownloads;
    std::function<std::optional<SavedServerTab>(const Uuid&, const FSPath&)> serverTabDescriber;
    std::function<std::vector<std::string>()> localTerminalFolders;
    // The open comparison's record: set and cleared together with compare().
    std::optional<CompareSession> compareSession;
    // The options last confirmed at the start question, offered next time; not saved.
    CompareOptions lastCompareOptions;
    // Asks the start and the sync question; set by the application.
    std::weak_ptr<ComparePrompting> comparePrompter;
    // Makes a new editor model without a file over the services' save-leftover book; installed
    // by the application. Without it no editor opens.
    std::function<std::shared_ptr<WorkspaceEditor>(const std::shared_ptr<SaveLeftovers>&)> editorFactory;

    // Saving as ZIP: the window's sheet (none without a window that presents sheets); the local
    // folder in which archives for servers are built and whose "Ledger" holds the temp ledger
    // (none until the application's wiring sets it) with its free-space function (the system's
    // query when unset); and the hooks handed unchanged to every ZIP job.
    std::weak_ptr<SaveAsZipPrompting> saveAsZipPrompter;
    std::optional<std::filesystem::path> zipStagingRoot;
    std::function<std::optional<std::int64_t>(const std::filesystem::path&)> zipStagingFreeSpace;
    std::function<void(const std::filesystem::path&)> zipPackHook;
    std::function<std::expected<void, filekitcore::AnyError>(const std::optional<std::vector<std::uint8_t>>&,
                                                             const std::string&)>
        zipQuarantineApply;
    std::function<int(const std::string&)> zipSpoolUnlink;
    std::function<std::optional<filekitcore::AnyError>()> zipWriteFault;

    std::vector<RestoredServerTab> restoredServerTabs;
    std::vector<std::string> restoredLocalTerminalTabs;
    std::unordered_set<std::string> ownEjects;
    std::unordered_map<fileops::JobID, std::vector<PaneSide>> suppressedPanes;
    bool undoInFlight = false;

    void cancelViewDownloads(const std::optional<filekitcore::FSEndpoint>& endpoint);

    // --- Runner interface -----------------------------------------------------------------
    TransferRegistry& transfersInFlight() override { return transfersInFlight_; }
    std::shared_ptr<RemoteViewCache> remoteViewCache() const override { return remoteViewCache_; }
    // Also registers the archive view source over this window's archive book with the cache.
    void setRemoteViewCache(std::shared_ptr<RemoteViewCache> cache);
    std::optional<std::string> serverDisplayName(const filekitcore::FSEndpoint& endpoint) const override {
        return serverName ? serverName(endpoint) : std::nullopt;
    }
    // The quick view's host for archive entries, once a window attached one.
    std::weak_ptr<QuickViewArchiveHosting> quickViewArchiveHost;
    // The local copies (local paths) of server files and archive entries that the quick look
    // made, by the item's path; the Quick Look panel lists a remote item through its copy.
    std::unordered_map<FSPath, std::string> quickLookCopies;
    // Whether the last quick look was given its items explicitly; false at start.
    bool quickLookTargetIsExplicit = false;
    std::unordered_set<fileops::JobID>& viewingJobs() override { return viewingJobs_; }
    const std::unordered_set<FSPath>& writeProtectedFolders() const override;
    const std::function<void()>& onDuplicateJob() const override { return onDuplicateJobHook; }
    void acceptJob(JobAcceptedKind kind, std::int64_t count, const std::vector<FSPath>& sources) override;
    void suppressPanes(fileops::JobID job, const std::vector<FSPath>& folders) override;
    // Ends the job's hold on the panes and reads both panes again where nothing else holds them.
    void finishPanes(fileops::JobID job);

    // --- Write protection -----------------------------------------------------------------
    bool isWriteProtected(const Uuid& tab) const;
    std::optional<WriteProtection> writeProtectionFor(const CommandID& command) const;
    // The refusal that creating, making and renaming show in a write-protected tab.
    static PresentedError entranceRefusal(WriteProtection kind);

    // --- New folders and files, renaming ----------------------------------------------------
    // The new entry's path, or the error for the caller to show. Each runs in the active pane as
    // it is at the call; `done` runs once on the main thread, not at all once the store is gone.
    using FileWorkResult = std::expected<FSPath, PresentedError>;
    using FileWorkCompletion = std::function<void(FileWorkResult)>;
    void makeDirectory(std::string name, FileWorkCompletion done);
    void makeFile(std::string name, FileWorkCompletion done);
    // Renames an entry of the active pane where it is.
    void rename(const FileItem& item, std::string newName, FileWorkCompletion done);

    // --- Finished jobs ----------------------------------------------------------------------
    // What the store's file work answers while the window closes: "Zorvik wird beendet.", ECANCELED.
    static PresentedError shutdownError();
    // Takes what a finished move, trash or delete removed out of both panes' result lists;
    // answers the removed hits per list.
    std::unordered_map<SearchResultsID, std::vector<SearchHit>> pruneResults(const TrackedJob& job,
                                                                             const fileops::Journal& journal);
    // Carries the new names of a finished rename job into both panes' result lists.
    void settleRenameJob(const TrackedJob& job, const fileops::Journal& journal);

    // --- Undo -------------------------------------------------------------------------------
    // Undoes the newest record; nothing while an undo runs or the window closes. `done` runs once
    // the undo has ended (after its error sheet was dismissed).
    void undoLast(std::function<void()> done = {});
    // Undoes the newest record when it holds the job.
    void undo(fileops::JobID job, std::function<void(JobUndoOutcome)> done);
    // Runs `done` once no undo is in flight (at once when none is); waiters run in arrival order.
    void awaitUndoSettled(std::function<void()> done);
    // Whether undoing the newest record would write into a folder of a write-protected tab.
    bool topUndoIsRefusedByWriteProtection() const;
    // The same for the Edit menu, which asks often: an answer is kept for a short time.
    bool topUndoIsRefusedByWriteProtectionForMenu();
    // Deletes the backups of a record that left the stack for good; discards run one at a time.
    void discardEvicted(UndoRecord record);
    // At quit: empties the stack and discards the backups of all its records at once.
    void discardAllBackups(std::function<void()> done);
    bool hasBackupsToDiscard() const;
    // Runs `done` once no backup discard started by `discardEvicted` is pending or running.
    void awaitBackupDiscardSettled(std::function<void()> done);

    // --- Volumes ----------------------------------------------------------------------------
    // Whether an open job reads or writes on or below the volume's root.
    bool hasRunningJobs(const FSPath& under) const;
    // Asks whether to eject although a job runs there; true: eject anyway.
    void confirmEject(std::string volumeName, std::function<void(bool)> answer);
    // Both panes let go of the volume, or take it up again.
    void releaseVolume(const FSPath& root);
    void reacquireVolume(const FSPath& root);
    // The mount points this window is ejecting itself.
    void noteOwnEject(const FSPath& mountPoint);
    void forgetOwnEject(const FSPath& mountPoint);
    // Forgets the mount point; true when this window had noted it.
    bool takeOwnEject(std::string_view mountPoint);

    // --- Server hooks: what the server layer changes in panes (WorkspaceStoreServers.cpp) ----
    PaneStore& store(PaneSide side) const { return *pane(side); }
    // Asks whether to disconnect although jobs run on the server; true: disconnect.
    void confirmDisconnect(std::string serverName, std::function<void(bool)> answer);
    // The open jobs that change or read the path or anything below it, in the tracker's order.
    std::vector<fileops::JobID> runningJobIDs(const FSPath& under) const;
    // Moves every tab on the endpoint, or inside an archive opened from it, to the newest local
    // place of its back history, else to `home`.
    void leaveEndpoint(const filekitcore::FSEndpoint& endpoint, const FSPath& home);
    // Moves every tab inside an archive opened from the endpoint to the folder of the archive file.
    void leaveServerArchives(const filekitcore::FSEndpoint& endpoint);
    // For a lost connection: stops its view downloads, then purges what the window holds of it.
    void releaseViewCopies(const filekitcore::SFTPConnectionID& id, std::function<void()> done = {});
    // Lets go of a connection's archives and staged copies and deletes its view copies; `done`
    // runs on the main thread once the cache has deleted them.
    void purgeViewCopies(const filekitcore::SFTPConnectionID& id, std::function<void()> done = {});
    void postDisconnected(const std::string& serverName);
    void postServerNote(const std::string& text);
    void postStartFolderUnresolved(const std::string& path);

    // --- Function-key bar -----------------------------------------------------------------
    [[nodiscard]] filekitcore::Subscription observeFunctionBarState(std::function<void()> changed) override;

    // --- Dispatch -------------------------------------------------------------------------
    // Handles one key chord; fails only with the command's own errors.
    void perform(const KeyChord& chord, std::function<void(ChordResult)> done);
    // Runs a command, on the items when given; refusals fail with CommandError.
    void perform(const CommandID& id, std::optional<std::vector<FileItem>> on, CommandCompletion done);
    void perform(const CommandID& id, CommandCompletion done) { perform(id, std::nullopt, std::move(done)); }
    // The context a command would see now.
    void context(std::optional<std::vector<FileItem>> selection, std::function<void(CommandContext)> done);
    void context(std::function<void(CommandContext)> done) { context(std::nullopt, std::move(done)); }
    // Whether a command would run now, without running it and without posting anything.
    void isEnabled(const CommandID& id, std::function<void(bool)> answer);
    void isEnabled(const CommandID& id, const std::vector<FileItem>& on, std::function<void(bool)> answer);
    // The source pane's entries that an explicit target names; none when it names anything else.
    std::optional<std::vector<FileItem>> explicitTarget(const CommandID& id, const std::vector<FileItem>& items) const;

    // --- Status line ----------------------------------------------------------------------
    void post(const TransientStatus& status) override;
    // Creates the archive stager with its question and its report unless the book has one.
    std::shared_ptr<ArchiveStage> wireArchiveStage() override;
    void beginPlanning() override;
    void endPlanning() override;
    void reportStaleListing() override;
    void beginShutdown();

    // --- Sides, quick view, view options ----------------------------------------------------
    void setActiveSide(PaneSide side);
    void switchPane() { setActiveSide(otherSide(activeSide_)); }
    void toggleQuickView();
    // F3 on an archive entry the quick view cannot read directly: switches the quick view on and
    // shows the entry's view copy; answers true when it took the command over (false: toggle).
    void toggleQuickViewLoadingArchiveEntry(std::function<void(bool)> handled);
    // Toggles after asking the editor whether it may be left; `done` tells whether it toggled.
    void toggleQuickViewConfirming(std::function<void(bool)> done);
    void closeQuickViewIfOpen();
    void toggleEditorFullWidth();
    void setEditorFullWidth(bool on);
    void toggleHiddenEntries() { setShowsHiddenEntries(!showsHiddenEntries_); }
    void toggleExtensionColumn() { setShowsExtensionColumn(!showsExtensionColumn_); }
    // Told when the editor ended; the editor hosting hangs its clean-up here.
    std::function<void()> onEditorDidEnd;

    // --- Editor hosting ---------------------------------------------------------------------
    // Opens the editor opposite the active side, or brings it forward; counts every request.
    void openEditor();
    // Whether the open editor shows the file, or a card for the entry, at the path.
    bool editorShows(const FSPath& path) const;
    // Closes the editor, asking first when its text is unsaved; nothing while a question is open.
    void closeEditor(EditorExitWay way);
    // Asks when needed and closes; true when the editor is closed or none was open.
    void closeEditorConfirming(EditorExitWay way, std::function<void(bool)> done);
    // Asks when needed and does not close; true when the caller may go on. With an endpoint only
    // an editor whose file lies on that endpoint is asked.
    void confirmLeavingEditor(EditorExitWay way, std::optional<filekitcore::FSEndpoint> endpoint,
                              std::function<void(bool)> done);
    void saveEditor(std::function<void()> done);
    // Shows the crash copy in the editor and puts the pane beside it onto the file. Restores run
    // one after another; `done` runs once this one has ended.
    void restoreRecoveredEditor(const EditorRecoverySnapshot& snapshot, const FSPath& path,
                                std::shared_ptr<filekitcore::FileSystem> fileSystem, std::function<void()> done);
    // Opens a comparison's merged text in the editor; true when the editor shows it.
    void openMerge(const CompareMergeRequest& request, std::function<void(bool)> done);
    // The same opening for a text whose expected identity the caller made; `returningTo` is the
    // comparison row to compare again when the editor ends.
    struct PrefilledText {
        std::string text;
        FSPath path;
        std::shared_ptr<filekitcore::FileSystem> fileSystem;
        FileIdentity expecting;
        EditorTextFormat format;
        std::optional<EditorReadOnlyReason> readOnly;
        std::optional<CompareRowID> returningTo;
    };
    void openEditorPrefilled(PrefilledText prefilled, std::function<void(bool)> done);
    // A new editor from the factory, wired to the window; null without a factory.
    std::shared_ptr<WorkspaceEditor> makeEditorStore();
    // Closes the editor without asking.
    void performCloseEditor();
    // Runs one leave question at a time: ignored while one runs. `body` calls its argument once
    // it has ended.
    void startLeave(std::function<void(std::function<void()>)> body);

    // --- Folder comparison (WorkspaceStoreCompare.cpp, WorkspaceStoreCompareTabs.cpp) --------
    // Why a comparison cannot start now; none when it can.
    std::optional<std::string> compareFoldersDisabledReason() const;
    // Asks for the options, then begins. `done` runs once on the main thread (not once the store is gone).
    void compareFolders(std::function<void()> done = {});
    // Opens a comparison of the two panes' folders; true when one was opened.
    void beginCompare(CompareOptions options, std::function<void(bool)> done = {});
    // A new pass over the same folders once the running one ended; nothing while syncing.
    void recompareFolders(std::function<void()> done = {});
    void cancelCompareForShutdown();
    // Each pane back on the tab it showed before; the comparison tabs close.
    void endCompare();
    // The tab a pane returns to from its comparison tab; none when it has no other.
    static std::optional<std::size_t> tabToReturnTo(const PaneStore& pane, const CompareSession& session,
                                                    PaneSide side);
    // The sides the comparison must not write: protected by the user or inside an archive.
    std::set<CompareSide> compareProtectedSides() const;
    // The sides whose comparison tab, or the tab before it, the user protected.
    std::set<CompareSide> compareUserProtectedSides() const;
    // Confirms the preview, runs the plans as a job and reports the result.
    void syncCompared(std::function<void()> done = {});
    // What the status line tells of a sync's result, read with the store's marks after it.
    static std::optional<TransientStatus> syncStatus(const SyncResult& result, const CompareStore& store);
    // The shown group of the focused side as a result list in a new tab of that pane.
    void compareGroupToTab();
    // Both panes leave their comparison tabs, which stay open; resuming shows them again.
    void parkCompare();
    void resumeCompare();

    // --- Closing tabs -----------------------------------------------------------------------
    bool tabCloseNeedsQuestion(PaneStore& pane, const std::optional<Uuid>& tab) const;
    // None when the user kept editing.
    void closeTabConfirming(PaneStore& pane, std::optional<Uuid> tab,
                            std::function<void(std::optional<TabCloseOutcome>)> done);
    void reportTabClose(TabCloseOutcome outcome);

    // --- Saved workspace --------------------------------------------------------------------
    WorkspaceSnapshot snapshot(const FSPath& home) const;
    void restore(const WorkspaceSnapshot& snapshot);

    // What capturing one pane gives: its saved form and how many of its tabs could not be saved.
    struct PaneCapture {
        PaneSnapshot pane;
        std::int64_t dropped = 0;
    };
    // Where a tab is saved: a path, and the archive to reopen there when there is one.
    struct PersistedLocation {
        FSPath path;
        std::optional<ArchiveLocationSnapshot> archive;
    };
    static PaneCapture snapshot(const PaneStore& pane, const FSPath& home, const std::optional<Uuid>& substituteActive,
                                const std::function<std::optional<SavedServerTab>(const Uuid&, const FSPath&)>& describer);
    static PersistedLocation persisted(const PaneState& state, const PaneStore& pane);
    static std::vector<std::pair<Uuid, SavedServerTab>> restore(const PaneSnapshot& snapshot, PaneStore& pane);
    static std::vector<std::pair<Uuid, SavedServerTab>> restoreServerTabs(const PaneSnapshot& snapshot, PaneStore& pane);

private:
    struct Expiry;

    explicit WorkspaceStore(Config config);
    void wire();
    void tell(Change change);
    // Stores a value and tells observers, unless it equals the one stored.
    template <class T>
    bool assign(T& field, T value, Change change) {
        if (field == value) return false;
        field = std::move(value);
        tell(change);
        return true;
    }

    // Dispatch
    CommandContext buildContext(const std::optional<std::vector<FileItem>>& explicitItems) const;
    void withCapabilities(CommandContext context, std::function<void(CommandContext)> done);
    std::optional<TransientStatus> refusal(const CommandID& id, const CommandContext& context) const;
    bool guardRefuses(const CommandID& id, const CommandContext& context) const;
    void explainRefusal(const CommandID& id, const CommandContext& context);
    bool marksInFlight(const PaneStore& pane) const;

    // Status line
    void cancelExpiry();
    void setTransientStatus(std::optional<TransientStatus> status);

    // Sides
    void performToggleQuickView();
    void editorDidEnd();

    // Editor hosting
    struct EditorHosting;
    EditorHosting& editorHosting();  // made on first use
    void performRestoreRecovered(const EditorRecoverySnapshot& snapshot, const FSPath& path,
                                 std::shared_ptr<filekitcore::FileSystem> fileSystem, std::function<void()> done);

    // The worker hop of the store's own file work: `then(store, result)` on the main thread
    // unless the store is gone.
    template <class Work, class Then>
    void offMain(Work work, Then then);
    // The context of the store's own file work: the job lane, and the leftover ledger without a job.
    filekitcore::TaskContext fileWorkContext() const;

    // New folders and files, renaming
    std::optional<PresentedError> refuseFileWork(WriteProtection kind, const PaneStore& active);
    void finishCreation(const std::shared_ptr<PaneStore>& active, const FSPath& created, UndoRecord record,
                        std::optional<filekitcore::FileID> cursorOn, FileWorkCompletion done);
    void pushRenameUndo(const FSPath& from, const FSPath& to, std::optional<filekitcore::EntryIdentity> landed);
    void settleRename(const FSPath& from, const FSPath& to, const std::shared_ptr<PaneStore>& active,
                      std::function<void()> done);
    void markBackgroundTabsAt(const FSPath& folder);

    // Finished jobs
    void onJobTerminal(const TrackedJob& job, const std::shared_ptr<const fileops::Journal>& journal);
    void recordUndo(const TrackedJob& job, const fileops::Journal& journal,
                    std::unordered_map<SearchResultsID, std::vector<SearchHit>> prunedHits);
    // Pushes the record; a record that falls off the bottom has its backups discarded.
    void pushUndo(UndoRecord record);

    // Undo
    struct UndoWork;
    UndoWork& undoWork();  // made on first use
    bool beginUndo();
    void perform(UndoRecord record, std::function<void()> done);
    void reportUndo(const UndoRecord& record, const UndoOutcome& outcome, std::function<void()> done);
    void settleUndo();
    void runNextDiscard();
    static std::string stepCount(std::int64_t count);

    // Volumes
    static std::string mountKey(std::string_view posix);

    // Folder comparison
    bool canBeginCompare() const;
    void openCompare(const CompareOptions& options);
    void launchCompareRun();
    void compareRunFinished(const std::shared_ptr<CompareStore>& store, const CompareOutcome& outcome,
                            const Uuid& activity);
    void installCompareObservers();
    void compareLocationChanged(PaneSide side, const LocationChange& change);
    // Reads again the rows of the open comparison whose entries `record` touched (an undo has
    // just reversed it); `done` runs on the main thread when the rows are written back.
    void reevaluateCompareAfterUndo(const UndoRecord& record, std::function<void()> done);

    Config config_;
    CommandServices& services_ = config_.services;
    std::shared_ptr<const CommandRegistry> registry_;
    filekitcore::MainQueue* main_ = nullptr;
    filekitcore::Clock* clock_ = nullptr;
    filekitcore::WorkerPool* workers_ = nullptr;
    filekitcore::WorkerPool* waiters_ = nullptr;
    std::unique_ptr<filekitcore::WorkerPool> ownWaiters_;
    std::shared_ptr<PaneStore> left_;
    std::shared_ptr<PaneStore> right_;
    std::shared_ptr<JobTracker> jobs_;
    std::unique_ptr<UndoStack> undo_;

    PaneSide activeSide_ = PaneSide::left;
    OperationDefaults defaults_;
    Keymap keymap_;
    std::int64_t pageSize_ = 20;
    std::optional<TransientStatus> transientStatus_;
    bool showsHiddenEntries_ = false;
    SizeColumnStyle sizeColumnStyle_ = SizeColumnStyle::units;
    bool showsExtensionColumn_ = false;
    std::optional<PaneSide> quickViewSide_;
    std::optional<PaneSide> editorSide_;
    std::shared_ptr<WorkspaceEditor> editor_;
    bool editorIsFullWidth_ = false;
    std::int64_t editorOpenRequest_ = 0;
    std::shared_ptr<WorkspaceCompare> compare_;
    std::shared_ptr<CompareStore> compareStore_;

    std::shared_ptr<RemoteViewCache> remoteViewCache_;
    std::unordered_set<fileops::JobID> viewingJobs_;
    TransferRegistry transfersInFlight_;
    mutable std::unordered_set<FSPath> writeProtectedFolders_;
    std::int64_t planningCount_ = 0;
    bool isShuttingDown_ = false;
    std::shared_ptr<Expiry> expiry_;
    std::shared_ptr<UndoWork> undoWork_;
    std::shared_ptr<EditorHosting> editorHosting_;

    filekitcore::Observable<Change> changes_;
    filekitcore::Observable<std::vector<filekitcore::FSPath>> jobWrites_;
    filekitcore::Subscription trackerSubscription_;
};

}  // namespace zorvik::commands

template <>
struct std::hash<zorvik::commands::RestoredServerTab> {
    std::size_t operator()(const zorvik::commands::RestoredServerTab& t) const noexcept {
        return zorvik::commands::hashValue(t);
    }
};
