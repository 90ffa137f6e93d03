#pragma once
// One file pane: its tabs, the listing, watching and folder-size work of the tab on show, and
// every operation that changes a tab. A main-thread object: every member runs on the main
// thread; blocking file-system work runs on worker threads and its results come back through the
// main queue, where a result of overtaken work is dropped.

#include "Commands/Archives/ArchiveStatus.h"
#include "Commands/CommandEffect.h"
#include "Commands/Pane/CursorRestore.h"
#include "Commands/Pane/PaneDeparture.h"
#include "Commands/Pane/PaneState.h"
#include "Commands/Pane/PaneStoreTypes.h"
#include "Commands/Pane/Rows/RowFormatter.h"
#include "Commands/Pane/Rows/RowSnapshot.h"
#include "FileKitCore/Concurrency/Clock.h"
#include "FileKitCore/Concurrency/Observable.h"
#include "FileKitCore/Concurrency/WatchArming.h"
#include "FileKitCore/Paths/VolumeIdentityPolicy.h"

#include <cstdint>
#include <expected>
#include <stop_token>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace zorvik::filekitcore {
class FileSystem;
class MainQueue;
class WorkerPool;
struct ListingSummary;
class AnyError;
}  // namespace zorvik::filekitcore

namespace zorvik::commands {

class ArchiveBook;
class ListingShares;
class PaneLocationHooks;
struct ArchiveLocationSnapshot;
struct ArchiveOpenResult;
struct ArchiveStatus;
struct ServerArchiveOpenResult;
class PaneTreeWalker;

class PaneStore : public std::enable_shared_from_this<PaneStore> {
public:
    using FileItem = filekitcore::FileItem;
    using FileID = filekitcore::FileID;
    using FSPath = filekitcore::FSPath;
    using Uuid = filekitcore::Uuid;
    using Callback = std::function<void()>;

    struct Config {
        std::shared_ptr<filekitcore::FileSystem> fileSystem;
        std::shared_ptr<ArchiveBook> archives;
        filekitcore::ClockDuration watchDebounce = std::chrono::milliseconds(150);
        filekitcore::MainQueue* mainQueue = nullptr;
        // Listings and identity probes.
        filekitcore::WorkerPool* workers = nullptr;
        // Work that may take long or hang on a dead mount gets pools of its own, so that it never
        // holds up listings: folder-size walks, archive registrations, and path resolutions (each
        // under `resolveLimit`). Each defaults to a small shared pool.
        filekitcore::WorkerPool* sizeWalkers = nullptr;
        filekitcore::WorkerPool* archiveWorkers = nullptr;
        filekitcore::WorkerPool* resolvers = nullptr;
        // Long waits: watch streams and debounce timers (defaults to a shared pool of its own).
        filekitcore::WorkerPool* waiters = nullptr;
        filekitcore::Clock* clock = nullptr;  // defaults to the continuous clock
        std::shared_ptr<PaneTreeWalker> treeWalker;
        // Turns entries into rows; the system's locale and time zone with unit sizes when absent.
        std::optional<RowFormatter> formatter;
        // Shared with the other pane of the window: a fresh listing of a folder the other pane has
        // just begun to list the same way joins that listing. None: every listing reads on its own.
        std::shared_ptr<ListingShares> listingShares;
    };

    // The observed values; observers hear which one was written.
    enum class Change : std::uint8_t {
        stack,
        cellStyleRevision,
        commandTint,
        suppressionDepth,
        listingCount,
        watcherStatus,
        archiveStaging
    };

    // How long a path resolution may take before it counts as no answer.
    static constexpr filekitcore::ClockDuration resolveLimit = std::chrono::seconds(2);

    // Creates the store with one tab on `start` and starts its listing and watch.
    static std::shared_ptr<PaneStore> make(Config config, FSPath start);
    ~PaneStore();
    PaneStore(const PaneStore&) = delete;
    PaneStore& operator=(const PaneStore&) = delete;

    [[nodiscard]] filekitcore::Subscription observe(std::function<void(Change)> handler);

    // --- Tabs and publication -------------------------------------------------------------
    const PaneStack& stack() const { return stack_; }
    // Stores a whole stack; an equal one is stored without telling observers.
    void setStack(PaneStack stack);
    // Changes the stack in place; always tells observers.
    void mutateStack(const std::function<void(PaneStack&)>& change);
    const PaneState& pane() const { return stack_.active().pane; }
    bool hasPendingInvalidation() const { return stack_.active().hasPendingInvalidation; }
    void setHasPendingInvalidation(bool pending);
    std::int64_t suppressionDepth() const { return suppressionDepth_; }
    bool isSuppressed() const { return suppressionDepth_ > 0; }
    std::int64_t listingCount() const { return listingCount_; }
    WatcherStatus watcherStatus() const { return watcherStatus_; }
    void setWatcherStatus(WatcherStatus status);
    std::int64_t listingGeneration() const { return listingGeneration_; }
    const std::shared_ptr<ArchiveBook>& archives() const { return config_.archives; }
    filekitcore::FileSystem& fileSystem() const { return *config_.fileSystem; }
    const std::shared_ptr<filekitcore::FileSystem>& sharedFileSystem() const { return config_.fileSystem; }
    // Marks that wait for their entries after a change of the listing.
    bool hasMarksInFlight() const { return !marksInFlight_.empty(); }
    bool isResolvingLink() const { return isResolvingLink_; }
    void setResolvingLink(bool resolving) { isResolvingLink_ = resolving; }
    void setLocationHooks(std::shared_ptr<PaneLocationHooks> hooks) { hooks_ = std::move(hooks); }

    Callback onMarksNotRestored;
    std::function<std::optional<FileID>()> visibleTopRowProvider;
    std::function<void(const FSPath&)> onLocationChanged;
    std::function<void(const Uuid&)> onTabClosed;

    // The active tab's visible entries, cached until the next stack write.
    const std::vector<FileItem>& visibleEntries() const;
    // The active tab's display rows, cached until the next write of the stack, the tint or the size style.
    // A cursor move patches the cached rows in place instead of building them again.
    const std::vector<RowSnapshot>& rows() const;
    // The same rows as a shared value. A holder keeps the vector alive across rebuilds; while it is
    // still the store's current one, `rowsPatchedSince` tells which rows changed in place.
    std::shared_ptr<const std::vector<RowSnapshot>> sharedRows() const;
    // Counts every rebuild and every in-place patch of the rows.
    std::uint64_t rowRevision() const { return rowRevision_; }
    // The positions of the rows patched in place after `revision`, or none when the rows were built
    // again since (or too many patches were made to remember them).
    std::optional<std::vector<std::size_t>> rowsPatchedSince(std::uint64_t revision) const;
    std::size_t rowCount() const { return rows().size(); }
    const RowSnapshot& row(std::size_t index) const { return rows()[index]; }
    const RowFormatter& formatter() const { return *config_.formatter; }
    const std::shared_ptr<ListingShares>& listingShares() const { return config_.listingShares; }
    std::int64_t cellStyleRevision() const { return cellStyleRevision_; }
    void setSizeColumnStyle(SizeColumnStyle style);
    const std::optional<CommandEffect::Tint>& commandTint() const { return commandTint_; }
    // Stores the tint when it differs from the stored one.
    void setCommandTint(std::optional<CommandEffect::Tint> tint);
    // As the active tab's own, but found through the visible positions instead of a walk.
    std::optional<FileItem> cursorItem() const;
    std::vector<FileItem> effectiveSelection() const;

    // Resets a tab state for showing another location (the caller writes it back).
    void relocate(PaneState& state, const FSLocation& location);
    void didChangeLocation(LocationChangeCause cause);
    void withLocationCause(LocationChangeCause cause, const std::function<void()>& body);
    void notifyTabClosed(const Uuid& id);
    void addTabClosedObserver(std::function<void(const Uuid&)> observer);
    void addLocationObserver(std::function<void(const LocationChange&)> observer);

    // Waiters run later on the main thread, never inside the call that resumes them.
    void awaitListingSettled(Callback done);
    void awaitListingSettledAfterOwnWrite(Callback done);
    void awaitFolderSizesSettled(Callback done);
    void awaitResolveSettled(Callback done);
    void settle();
    void settleBeforeFollowUp();
    void finishResolve();
    void guardMarksThroughNextListing();

    // --- Listing --------------------------------------------------------------------------
    // Re-reads the active folder behind the rows on show, keeping cursor and marks.
    void refresh();
    void startListing(const CursorRestore& restore, bool keepRowsUntilFirstBatch);
    // A fresh listing of the active folder with the watch that replays from it: the listing
    // reads once the watch is armed (for a short while at most), so that the watch need not
    // examine every entry again for what changed in between.
    void startListingAndWatching(const CursorRestore& restore);

    // --- Cursor and mark restore rules ------------------------------------------------------
    static std::optional<CursorRow> restoredCursor(const CursorRestore& restore, const PaneState& state);
    static void applyDefaultCursor(PaneState& state);
    static void dropStaleCursor(PaneState& state);
    static void dropStaleTopRowWish(PaneState& state);
    static void enforceVisibilityInvariants(PaneState& state);

    // --- Navigation and history -----------------------------------------------------------
    void navigate(const FSPath& path);
    void navigate(const FSPath& path, std::string cursorOn);
    void navigate(const FSPath& path, const PaneDeparture& returningTo);
    void goToParent();
    // Enters the cursor's folder or the parent row; returns the cursor item when it is anything else.
    std::optional<FileItem> enterCursorItem();
    HistoryEntry historyEntry(const PaneState& state) const;
    PaneDeparture departure() const;
    std::unordered_set<MarkedEntry> markedEntries(const PaneState& state) const;
    void goBack();
    void goForward();
    void applyHistoryMove(bool back, const std::optional<FSLocation>& replacing,
                          const std::optional<std::string>& cursorOn);
    bool isArchiveReopenBusy() const { return archiveReopenBusy_; }

    // --- Cursor and marks -----------------------------------------------------------------
    void setCursor(std::optional<CursorRow> row);
    void moveCursor(std::int64_t by);
    void pageCursor(std::int64_t by) { moveCursor(by); }
    void moveCursorToStart();
    void moveCursorToEnd();
    MarkToggleOutcome toggleMark();
    MarkToggleOutcome toggleMarkAndAdvance();
    MarkToggleOutcome toggleMarkAndMove(std::int64_t by);
    void markAll();
    void unmarkAll();
    void invertMarks();
    void applyPatternMarks(const filekitcore::NamePattern& pattern, bool includeDirectories, bool adding);
    void setMarked(std::unordered_set<FileID> ids);
    void applyMouseMark(MouseMarkGesture gesture, const CursorRow& row);
    void applyMouseMarkAtRow(MouseMarkGesture gesture, std::int64_t position);
    bool jumpCursor(std::string_view matching);
    void setSort(SortSpec sort);
    // The rows of the tab on show: the parent row when shown, then one per visible entry.
    std::vector<CursorRow> cursorRows() const;

    // --- Name filter and hidden entries -----------------------------------------------------
    void setFilter(std::string text);
    void clearFilter() { setFilter(std::string()); }
    void setShowsHiddenEntries(bool show);

    // --- Watching and invalidation ----------------------------------------------------------
    void startWatching(bool replayingFromTheListing);
    void stopActiveWatch();
    void stopWatching();
    void suppressInvalidations();
    void resumeInvalidations();
    void markBackgroundTabs(const std::unordered_set<FSPath>& paths);
    void volumeChanged(const FSPath& mountPath);
    void releaseVolume(const FSPath& mountPath);
    bool activeLocationIsUnder(const FSPath& path) const;
    // Renames of a volume's mount folder; true when a tab location was rewritten.
    bool volumeRenamed(std::string_view from, std::string_view to);

    // --- Tabs -----------------------------------------------------------------------------
    void selectTab(std::size_t position);
    void nextTab();
    void openTab(const std::optional<FSPath>& path = std::nullopt);
    Uuid openComparisonTab(const FSPath& root, CompareSide side);
    void openResultsTab(SearchResultsSnapshot snapshot, bool writeProtected);
    TabCloseOutcome closeActiveTab();
    TabCloseOutcome closeTab(std::int64_t position);
    bool relocateTab(const Uuid& id, const FSPath& path, const std::optional<PaneDeparture>& returningTo);
    void toggleActiveTabLock();
    void toggleTabLock(const Uuid& id);
    void toggleWriteProtection(const Uuid& id);
    void setReadOnlyShare(bool readOnly, const Uuid& tab);
    bool retargetResultsReturn(const Uuid& tab, const FSPath& path);

    // --- Folder sizes ---------------------------------------------------------------------
    void computeFolderSize(const FileItem& item);
    std::int64_t folderSizeTasksInFlight() const { return folderSizeTasksInFlight_; }

    // --- Preview departures ---------------------------------------------------------------
    std::optional<PaneDeparture> notePreviewStep(const FSPath& target, bool isPreviewStep);
    std::optional<PaneDeparture> takePreviewDeparture(const Uuid& tab, const FSPath& target);
    void forgetPreviewDepartures() { previewDepartures_.clear(); }
    std::optional<FileID> takeTopRowWish();
    const std::unordered_map<Uuid, PreviewDepartureMemo>& previewDepartures() const { return previewDepartures_; }

    // --- Locations ------------------------------------------------------------------------
    // The full path of an entry of the active tab.
    FSPath path(const FileItem& item) const { return pane().path(item); }
    // The active tab's entries when it shows a completely listed plain local folder.
    std::optional<std::vector<FileItem>> commandSnapshotItems() const;
    // The entries ordered by the state's sort order; `nameKeys`, when given, are the names'
    // collation keys in the items' order.
    std::vector<FileItem> sorted(std::vector<FileItem> items, const PaneState& state,
                                 std::vector<std::string> nameKeys = {}) const;
    // For the root of an archive whose file the book knows: the folder holding it and its name.
    std::optional<std::pair<FSPath, std::string>> archiveExit(const FSPath& path) const;
    // The file the archive of an archive path was opened from.
    std::optional<FSPath> archiveOrigin(const FSPath& path) const;
    // For an archive file inside an archive: where to go instead of reopening it.
    struct ArchiveFallback {
        FSLocation location;
        std::optional<std::string> cursorName;
    };
    std::optional<ArchiveFallback> innerArchiveFallback(const FSPath& archiveFile) const;
    // Makes a state show a result list.
    void install(SearchResultsSnapshot snapshot, PaneState& state) const;

    // --- Result lists after file operations ---------------------------------------------------
    // Each applies to the result list of every tab; a tab whose list changed shows it at once.
    // Takes the hits at the paths (and below them, when asked) out; answers them per list.
    std::unordered_map<SearchResultsID, std::vector<SearchHit>> removeEntries(const std::unordered_set<FSPath>& paths,
                                                                              bool includingDescendants);
    // Gives the hits at each `first` the path `second`, pair after pair.
    void renameEntries(const std::vector<std::pair<FSPath, FSPath>>& pairs);
    // Puts hits back into the list with that id.
    void reinsertEntries(const std::vector<SearchHit>& hits, const SearchResultsID& into);

    // --- Result lists in a tab, server tabs (PaneLocations/) -----------------------------------
    // Shows the list in the active tab with a history step. A list shown over a list leaves to
    // where the first one would; a `path` sort stays.
    void present(SearchResultsSnapshot snapshot);
    // Leaves the active tab's result list for the place it was opened from, reopening the
    // archive there when it is no longer open; nothing on a folder or a comparison side.
    void leaveResults();
    // Shows the paths a terminal handed over that exist, as a result list; the paths are probed
    // on a worker. `done` runs once on the main thread when the list is shown, or at once when
    // there is nothing to show.
    void presentTerminalList(std::vector<std::string> paths, bool truncated, std::int64_t invalid,
                             Callback done = {});
    struct TerminalProbe {
        std::vector<SearchHit> hits;  // in list order, with empty relative paths
        std::int64_t missing = 0;     // relative, unusable, unreachable and unasked paths
    };
    // Asks the file system for each absolute path in turn; once `stop` is requested the rest
    // count as missing without being asked.
    static TerminalProbe probeTerminalList(const std::vector<std::string>& paths, filekitcore::FileSystem& fileSystem,
                                           std::stop_token stop);
    // The deepest local folder holding the parents of all paths; "/" for none.
    static FSPath commonAncestor(const std::vector<FSPath>& paths);
    const Uuid& activeTabID() const { return stack_.active().id; }
    // Sets or clears the connection attempt of a tab; an equal value is not written.
    void setConnectionAttempt(std::optional<ConnectionAttempt> attempt, const Uuid& tab);
    std::optional<ConnectionAttempt> connectionAttempt(const Uuid& tab) const;

    // --- Archive locations ----------------------------------------------------------------
    // The archives of every tab's location and history entries, which the book keeps open.
    std::unordered_set<filekitcore::ArchiveID> referencedArchives() const;
    // Registers a local archive file and, with `enter`, puts the active tab at its root. `done`
    // runs once on the main thread.
    void openArchive(const FSPath& file, bool enter, std::function<void(ArchiveOpenResult)> done);
    // The archive files behind an archive path, innermost first, at most 16.
    std::vector<FSPath> archiveOriginChain(const FSPath& path) const;
    // The chain's last link when it lies outside any archive.
    std::optional<FSPath> outermostArchiveOrigin(const FSPath& path) const;
    // The book's status of the active tab's archive.
    std::optional<ArchiveStatus> archiveStatus() const;
    void cancelArchiveIndexing();
    // The active archive location's watch reported a change of the archive file.
    void archiveFileChanged();
    // Leaves the active archive for the folder of its file when the file is gone; `left` says
    // whether it did.
    void leaveArchiveIfFileIsGone(std::function<void(bool)> left = {});
    // The same check at once, for local archive files.
    bool leaveArchiveIfFileIsMissingNow();
    // Moves a tab restored at the folder of an archive file into the archive, unless the user
    // moved it meanwhile.
    void reopenArchiveAfterRestart(const Uuid& tab, const ArchiveLocationSnapshot& archive);
    // The rows with the notes of their archive entries.
    std::vector<RowSnapshot> annotatedRows(std::vector<RowSnapshot> rows) const;

    // --- Staged archives ------------------------------------------------------------------
    // What the path bar shows while an archive is copied before it opens; none when idle.
    const std::optional<ArchiveStagingStatus>& archiveStaging() const { return archiveStaging_; }
    bool isStagingArchive() const { return archiveStagingTask_ != nullptr; }
    // Stages a server archive file and enters it, landing in the folder `inside` when it is one.
    // A new staging in the pane supersedes the running one, which ends as `ended`.
    void openServerArchive(const FSPath& file, std::vector<std::string> inside,
                           std::function<void(ServerArchiveOpenResult)> done);
    // Stages an archive file inside an open archive and enters it. `outerToken` is the token of
    // the outermost archive file's stamp; `noteOuterStamp` records that stamp for the new
    // archive (with whether the copy was made from it) once it is registered.
    void openInnerArchive(const FSPath& file, std::optional<std::string> outerToken,
                          std::function<void(const filekitcore::ArchiveID&, bool current)> noteOuterStamp,
                          std::function<void(ServerArchiveOpenResult)> done);
    // Stages the server archive behind the active tab again (its file changed on the server).
    void reloadServerArchive(std::function<void()> done = {});
    // The status-line text of a failed staging.
    static std::string stagingFailure(const filekitcore::AnyError& error, const std::string& name);

private:
    // Runs `edit` on every tab's left list and shown list; a tab whose shown list it changed
    // (answering true) gets its entries from the hits again. Answers whether the active tab's
    // shown list changed.
    bool editResultLists(const std::function<bool(SearchResultsSnapshot&)>& edit);
    // The common end of every way out of a result list.
    void completeLeaveResults(const SearchResultsSnapshot& snapshot, const std::optional<FSLocation>& replacing,
                              const std::optional<std::string>& cursorOn);
    // Opens the archive file behind the list's return place again, then leaves the list.
    void reopenResultsReturn(const SearchResultsSnapshot& snapshot, const FSPath& file);

    struct Task;
    using TaskHandle = std::shared_ptr<Task>;
    struct ListingRun;
    struct Waiter {
        Callback done;
        bool needsFollowUp = false;
    };
    struct CursorNeighbourhood {
        std::vector<FileID> following;
        std::vector<FileID> preceding;
        static std::optional<CursorNeighbourhood> of(const PaneState& state);
        std::optional<CursorRow> survivor(const PaneState& state) const;
    };
    struct MarksGuard {
        std::unordered_set<FileID> marks;
        std::int64_t generation = 0;
    };
    struct CursorWish {
        FileID id;
        std::optional<CursorRow> parkedOn;
    };

    PaneStore(Config config, FSPath start);
    void start();

    void tell(Change change);
    void writeActive(PaneState state);
    void resumeLater(Callback done);
    TaskHandle newTask() const;
    filekitcore::WorkerPool& waiters() const;
    filekitcore::Clock& clock() const;
    std::optional<std::size_t> tabIndex(const Uuid& id) const;

    // Listing
    // `keys` are the items' collation keys, made where the batch was listed.
    void onListingBatch(std::vector<FileItem> items, const std::vector<FileID>& twins, std::vector<std::string> keys);
    void shareListedEntries();
    void onListingEnd(const filekitcore::ListingSummary& summary, const CursorRestore& restore,
                      std::optional<filekitcore::VolumeIdentityPolicy> policy);
    void onListingCutShort(std::optional<filekitcore::VolumeIdentityPolicy> policy);
    void onListingFailed(const filekitcore::AnyError& error, std::optional<filekitcore::VolumeIdentityPolicy> policy);
    void append(std::vector<FileItem> items, const std::vector<FileID>& twins, std::vector<std::string> keys);
    void complete(std::int64_t skippedCount, const CursorRestore& restore);
    void truncate(std::optional<ListingState> failure);
    std::optional<CursorRestore> commitStagedRefresh(PaneState& state, const std::optional<CursorRestore>& restore);
    void finishRun();
    // The position of a visible entry among the visible entries.
    std::optional<std::size_t> visiblePosition(const EntryKey& key) const;
    // Whether the cursor is still the one a fresh listing placed by default.
    bool cursorIsStillDefault(const PaneState& state) const;
    void startResolvingLocation(const FSPath& path, std::int64_t generation);
    void cancelListingWork();
    // Cancels the listing and resolve tasks and lets go of them.
    void dropListingWork();

    // Marks through a listing
    void putMarksInFlight(PaneState& state, const std::vector<FileItem>& oldEntries);
    void restoreMarks(const std::vector<FileItem>& items, PaneState& state);
    bool settleReturnMarks(PaneState& state, const std::unordered_set<FileID>& marksBefore);
    void handBackMarksInFlight();

    // Navigation
    void navigate(const FSPath& path, const CursorRestore& restore, const std::unordered_set<MarkedEntry>& marked,
                  const std::optional<std::string>& filter, const std::optional<FileID>& topRow);
    void moveInHistory(bool back);
    void reopenHistoryArchive(const HistoryEntry& entry, const FSPath& file, bool back);

    // Cursor and marks
    std::vector<FileItem> markableEntries() const;

    // Watching
    void runWatchLoop(const FSPath& path, std::optional<std::uint64_t> since, const Uuid& tabID, TaskHandle task,
                      std::shared_ptr<filekitcore::WatchArming::Ticket> ticket);
    void onWatchEvent(const TaskHandle& task, const Uuid& tabID);
    void onWatchFinished(const TaskHandle& task, const Uuid& tabID);
    void scheduleDebounce();
    void applyDebounceDecision();
    void settleDebounce();
    void refreshOrDefer();
    void dropBackgroundWatch(const Uuid& tabID);

    // Archive locations
    // Whether the active tab still has this id and location (asked after every wait).
    bool stillActive(const Uuid& tab, const FSLocation& location) const;
    // Runs `work` on an archive worker and `then` on the main thread, unless the store is gone.
    // Runs `work` on an archive worker and, back on the main thread, `passed` when the active
    // tab still has the id and location it had before, else `moved`. Nothing runs once the
    // store is gone. Every archive wait of the pane goes through here.
    template <class R>
    void afterArchiveWork(std::function<R()> work, std::function<void(PaneStore&, R)> passed,
                          std::function<void(PaneStore&, R)> moved);
    void leaveToFolderOf(const FSPath& file, const filekitcore::ArchiveID& id);
    void registerForOpening(const FSPath& file, bool enter, bool retried, std::function<void(ArchiveOpenResult)> done);

    // Tabs
    void leaveActiveTab();
    void resumeActiveTab();
    PaneState newTabState(const FSLocation& location) const;
    std::optional<PaneState> reusableListing(const TabState& tab) const;
    void appendAndActivate(TabState tab);

    // Folder sizes
    void finishFolderSize(const FileID& id, const Uuid& tabID, const FSLocation& location, const TaskHandle& task,
                          std::optional<std::vector<FileItem>> result);
    void settleFolderSizes();
    // Stops the walks of tabs that are gone or show another location now.
    void stopDepartedFolderSizes();

    PaneState takeActive();
    bool mergeSortedBatch(SharedEntries& entries, std::vector<FileItem>& batch, std::vector<std::string> keys,
                          const PaneState& state);

    Config config_;
    std::shared_ptr<PaneLocationHooks> hooks_;
    filekitcore::Observable<Change> changes_;

    PaneStack stack_;
    mutable std::shared_ptr<std::vector<RowSnapshot>> rowCache_;
    mutable std::uint64_t rowRevision_ = 0;
    // Rows patched in place since the cache was built, as (revision, position); the oldest are dropped
    // past a bound, raising the floor below which nothing can be answered.
    mutable std::vector<std::pair<std::uint64_t, std::size_t>> rowPatches_;
    mutable std::uint64_t rowPatchFloor_ = 0;
    bool patchCursorRows(const std::optional<CursorRow>& before, const std::optional<CursorRow>& after);
    std::optional<std::size_t> rowPosition(const CursorRow& row) const;
    std::int64_t cellStyleRevision_ = 0;
    std::optional<CommandEffect::Tint> commandTint_;
    mutable std::optional<std::vector<FileItem>> visibleCache_;
    mutable bool visibleIsAll_ = false;  // the entries are on show as they are; the cache stays empty
    // The position of every visible entry by its key, built on demand and dropped with the cache
    // above, so that moving the cursor in a large folder does not walk it.
    mutable std::optional<std::unordered_map<EntryKey, std::size_t>> positionCache_;
    std::vector<std::string> runKeys_;  // collation keys of the entries a fresh listing has shown so far
    // Frees the keys and their room (assigning `{}` would keep the room of all of them).
    void dropRunKeys() { std::vector<std::string>().swap(runKeys_); }
    std::int64_t runKeysGeneration_ = -1;
    bool isResolvingLink_ = false;

    TaskHandle listingTask_;
    TaskHandle resolveTask_;
    std::int64_t resolveTasksInFlight_ = 0;
    std::vector<Callback> resolveSettledWaiters_;
    std::int64_t listingGeneration_ = 0;
    std::optional<CursorRestore> restoreInFlight_;
    std::optional<CursorRow> defaultCursor_;  // placed by default while a fresh listing runs
    std::unordered_set<FileID> marksInFlight_;
    std::unordered_map<FileID, MarkedEntry> marksInFlightExpected_;
    std::optional<MarksGuard> marksGuardedThroughListing_;
    std::optional<CursorWish> cursorWishAfterSwap_;
    std::optional<filekitcore::VolumeIdentityPolicy> swapIdentityPolicy_;
    bool marksDroppedInSwap_ = false;
    std::optional<std::uint64_t> stagedEventID_;
    // Set while startListingAndWatching() starts its listing; the ticket of the watch to follow.
    bool watchFollowsListing_ = false;
    std::shared_ptr<filekitcore::WatchArming::Ticket> listingWatchTicket_;
    std::unordered_map<Uuid, PreviewDepartureMemo> previewDepartures_;
    std::optional<std::vector<FileItem>> stagedRefresh_;
    std::unordered_set<FileID> stagedTwins_;  // the twin ids of the staged refresh
    std::vector<std::string> stagedKeys_;     // the collation keys of the staged entries, in their order
    bool refreshAgainAfterSwap_ = false;
    std::vector<Waiter> settledWaiters_;
    std::int64_t folderSizeTasksInFlight_ = 0;
    std::vector<Callback> folderSizeSettledWaiters_;
    struct FolderSizeWalk {
        FSLocation location;
        TaskHandle task;
    };
    std::unordered_map<FolderSizeKey, FolderSizeWalk> inFlightFolderSizes_;
    TaskHandle watchTask_;
    std::unordered_map<Uuid, TaskHandle> backgroundWatches_;
    std::unordered_set<Uuid> staleTabs_;
    struct StagingPlace {
        Uuid run;
        Uuid tab;
        FSLocation location;
    };
    struct StagingTask;
    using StagingLoad = std::function<void(std::function<void(std::int64_t, std::int64_t)> progress,
                                           std::stop_token stop,
                                           std::function<void(std::expected<std::pair<std::string, bool>, filekitcore::AnyError>)>)>;
    void openThroughStage(const FSPath& file, std::vector<std::string> inside,
                          std::optional<filekitcore::ArchiveID> parent,
                          std::function<void(const filekitcore::ArchiveID&, bool current)> noteOuterStamp,
                          StagingLoad load, std::function<void(ServerArchiveOpenResult)> done);
    void noteStagingProgress(const Uuid& run, const std::string& name, std::optional<double> fraction);
    void setArchiveStaging(std::optional<ArchiveStagingStatus> status);
    void registerStaged(const FSPath& file, const std::string& url, bool current, std::vector<std::string> inside,
                        std::optional<filekitcore::ArchiveID> parent, bool retried, const Uuid& tab,
                        const FSLocation& location,
                        std::function<void(const filekitcore::ArchiveID&, bool current)> noteOuterStamp,
                        std::function<void(ServerArchiveOpenResult)> done);
    std::optional<ArchiveStagingStatus> archiveStaging_;
    std::optional<StagingPlace> archiveStagingPlace_;
    std::shared_ptr<StagingTask> archiveStagingTask_;

    TaskHandle archiveReopenTask_;
    bool archiveReopenBusy_ = false;
    TaskHandle debounceTask_;
    std::int64_t suppressionDepth_ = 0;
    std::vector<Callback> debounceSettledWaiters_;
    std::int64_t listingCount_ = 0;
    WatcherStatus watcherStatus_ = WatcherStatus::unavailable;
    std::vector<std::function<void(const Uuid&)>> tabClosedObservers_;
    std::vector<std::function<void(const LocationChange&)>> locationObservers_;
    std::optional<LocationChangeCause> locationCauseOverride_;
};

}  // namespace zorvik::commands
