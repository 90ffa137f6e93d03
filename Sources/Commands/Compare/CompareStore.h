#pragma once
// The model of one folder comparison. It runs the comparison engine on a thread of its own and
// applies the engine's events on the main thread, in the order they were sent; it keeps the rows
// with their index, the outcome and progress of the run, and what the user does with the result:
// filter, search text, cursor, marks, the detail row and the copy direction of each row. On top of
// the rows it keeps the display: the tree order of the result lists (built in the background for
// large comparisons), the shown rows and the direction a folder stands for.
//
// Main thread only, like its release. Every observable field notifies its own observers, and only
// when a written value differs from the one it holds.

#include "Commands/Compare/CompareDisplay.h"
#include "Commands/Compare/CompareModel.h"
#include "Commands/Compare/SyncPlan.h"
#include "Commands/Pane/SearchResultsSnapshot.h"
#include "Commands/Workspace/WorkspaceNeighbours.h"
#include "FileKitCore/AnyError.h"
#include "FileKitCore/Concurrency/Observable.h"
#include "FileKitCore/Paths/FSPath.h"
#include "FileKitCore/Paths/FileItem.h"

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace zorvik::filekitcore {
class FileSystem;
class MainQueue;
struct TimestampRule;
}  // namespace zorvik::filekitcore

namespace zorvik::fileops {
struct UndoPolicy;
}  // namespace zorvik::fileops

namespace zorvik::commands {

class ArchiveCompareSupport;
class VolumeResolver;

// Relative paths hashed and compared component by component as row ids compare them.
struct CompareRelativePathHash {
    std::size_t operator()(const std::vector<std::string>& path) const noexcept;
};
struct CompareRelativePathEqual {
    bool operator()(const std::vector<std::string>& a, const std::vector<std::string>& b) const noexcept;
};

class CompareStore : public WorkspaceCompare, public std::enable_shared_from_this<CompareStore> {
public:
    using Emit = std::function<void(const CompareEvent&)>;
    // The comparison to run: blocking, on the engine's thread, whose TaskContext cancel() stops.
    using Runner = std::function<std::expected<void, filekitcore::AnyError>(const CompareOptions&, const Emit&)>;
    using IDSet = std::unordered_set<CompareRowID>;
    using RelativePathSet =
        std::unordered_set<std::vector<std::string>, CompareRelativePathHash, CompareRelativePathEqual>;

    struct Setup {
        filekitcore::FSPath left;
        filekitcore::FSPath right;
        CompareOptions options;
        std::shared_ptr<filekitcore::FileSystem> fileSystem;
        filekitcore::MainQueue* mainQueue = nullptr;  // must outlive the store's engine and builds
        std::shared_ptr<VolumeResolver> volumes;
        Runner runner;  // none: the folder comparer over the store's roots and file system
        std::shared_ptr<ArchiveCompareSupport> archive;
    };

    // The result of probing one side of a row.
    struct Probe {
        enum class Kind : std::uint8_t { present, absent, unreadable };
        Kind kind = Kind::absent;
        std::optional<filekitcore::FileItem> item;  // for `present`
    };

    // One notification per observable field.
    struct Observers {
        filekitcore::Observable<> options, rows, isRunning, outcome, progress, filter, isParked, cursorID, markedIDs,
            searchText, detailRowID, displayTick, syncMarks, isSyncing, lastSyncOpenRows, lastSyncIncompleteBundles;
    };

    // Rows above which the display order is built away from the main thread.
    static constexpr std::size_t foregroundBuildLimit = 3000;

    static std::shared_ptr<CompareStore> make(Setup setup);
    // Stops a running engine; its late events are dropped.
    ~CompareStore() override;
    CompareStore(const CompareStore&) = delete;
    CompareStore& operator=(const CompareStore&) = delete;

    Observers& observers() const { return observers_; }

    // Run. `done` runs on the main thread once the run's outcome is settled, after onFinished and
    // the waiters of awaitFinished(); at once when a run is already in progress.
    void start(std::function<void()> done = {});
    // Cancels a running comparison, waits for its end and starts again.
    void recompare(std::function<void()> done = {});
    void cancel();
    // Also ends the archive support's run.
    void cancelForShutdown();
    // `done` runs at once when nothing runs, else at the end of the run, in arrival order.
    void awaitFinished(std::function<void()> done);

    std::function<void(const CompareProgress&)> onProgress;
    std::function<void(const CompareOutcome&)> onFinished;
    std::function<std::set<CompareSide>()> protectedSidesProvider = [] { return std::set<CompareSide>{}; };

    // State.
    filekitcore::FSPath leftRoot() const override { return left_; }
    filekitcore::FSPath rightRoot() const override { return right_; }
    CompareOptions options() const override { return options_; }
    void setOptions(const CompareOptions& value);
    const std::vector<CompareRow>& rows() const { return rows_; }
    bool isRunning() const { return isRunning_; }
    const std::optional<CompareOutcome>& outcome() const { return outcome_; }
    void setOutcome(const std::optional<CompareOutcome>& value);
    const CompareProgress& progress() const { return progress_; }
    CompareFilter filter() const { return filter_; }
    void setFilter(CompareFilter value);
    bool isParked() const { return isParked_; }
    void setParked(bool value);
    const std::optional<CompareRowID>& cursorID() const { return cursorID_; }
    void setCursorID(const std::optional<CompareRowID>& value);
    const IDSet& markedIDs() const { return markedIDs_; }
    void setMarkedIDs(const IDSet& value);
    const std::string& searchText() const { return searchText_; }
    void setSearchText(const std::string& value);
    std::optional<CompareRowID> detailRowID() const override { return detailRowID_; }
    void setDetailRowID(const std::optional<CompareRowID>& value);
    std::int64_t displayTick() const { return displayTick_; }
    const std::unordered_map<CompareRowID, CompareSyncMark>& syncMarks() const { return syncMarks_; }
    void setSyncMarks(const std::unordered_map<CompareRowID, CompareSyncMark>& value);
    bool isSyncing() const { return isSyncing_; }
    void setSyncing(bool value);
    std::int64_t lastSyncOpenRows() const { return lastSyncOpenRows_; }
    void setLastSyncOpenRows(std::int64_t value);
    const IDSet& lastSyncIncompleteBundles() const { return lastSyncIncompleteBundles_; }
    void setLastSyncIncompleteBundles(const IDSet& value);
    std::int64_t rowsRevision() const { return rowsRevision_; }

    // Rows and lookup.
    const CompareRow* findRow(const CompareRowID& id) const;
    std::optional<CompareRow> row(const CompareRowID& id) const override;
    std::optional<std::size_t> rowIndex(const CompareRowID& id) const;
    bool hasChildRows(const std::vector<std::string>& relativePath) const;
    bool isComplete() const;
    std::set<CompareSide> archiveSides() const;
    bool isWriteProtectedOnBothSides() const;
    // The marked ids when anything is marked, else the cursor alone, else nothing.
    IDSet selectionIDs() const;
    bool isFullyCompared(const CompareRow& row) const;
    // The side's root and the path spelled the way that side spells its names.
    filekitcore::FSPath sidePath(CompareSide side, const std::vector<std::string>& relativePath) const override;
    // The names of the path as the side spells them: each folder as the row above spells it on
    // that side (else on the other side, else as the path has it); `last`, when given, names the
    // last component.
    std::vector<std::string> sideNames(CompareSide side, const std::vector<std::string>& relativePath,
                                       const filekitcore::FileItem* last = nullptr) const;
    // The side's root with the names appended.
    filekitcore::FSPath sideRootAppending(CompareSide side, const std::vector<std::string>& names) const;
    // Stats the entry on a worker; `done` runs on the main thread, also when the store is gone.
    void probe(CompareSide side, const std::vector<std::string>& relativePath, std::function<void(Probe)> done) const;

    // Directions.
    bool mayHaveDirection(const CompareRow& row) const;
    bool allows(const CompareRow& row, CompareDirection direction) const;
    // No direction means `undecided`. A folder with child rows passes it to its leaves.
    void setDirection(std::optional<CompareDirection> direction, const IDSet& ids);
    bool isDirectionMixed(const CompareRow& row) const;
    std::optional<CompareDirection> directionShown(const CompareRow& row) const;

    // Display.
    void invalidateStructure();
    void noteContentChanged();
    // `done` runs on the main thread once the structure matches the content.
    void refreshDisplay(std::function<void()> done);
    bool isStructureCurrent() const { return structureContent_ == contentRevision_; }
    // A background build runs or has a result on its way to the main queue.
    bool isBuildRunning() const { return structureTaskRunning_; }
    const CompareStructure& structure() const { return structure_; }
    // Display orders built so far, in the background or at once.
    std::int64_t structureBuilds() const { return structureBuilds_; }
    std::int64_t displayCount() const;
    const CompareRow& displayRow(std::int64_t index) const;
    std::optional<std::int64_t> displayIndex(const CompareRowID& id) const;
    const CompareCounts& displayCounts() const;
    CompareDirectionShown displayDirection(std::int64_t index) const;
    CompareDirectionShown shownDirection(std::size_t rowIndex) const;

    // Navigation, direction cycling and the detail view.
    static bool hasDetail(const CompareRow& row);
    std::optional<CompareRowID> nextDifference(const std::optional<CompareRowID>& after, bool wrapping) const;
    std::optional<CompareRowID> previousDifference(const std::optional<CompareRowID>& before, bool wrapping) const;
    void cycleDirection(const CompareRowID& id);
    bool openDetail(const std::optional<CompareRowID>& id);
    void closeDetail() override;
    void resolveDetail(std::optional<CompareSide> side) override;

    // The workspace's view of the comparison.
    CompareCommandState commandState() const override;
    // After the detail row, the outcome or the parking changed.
    [[nodiscard]] filekitcore::Subscription observe(std::function<void()> changed) override;
    std::set<CompareSide> protectedSides() const override;

    // Re-evaluation: reads the given rows again and rebuilds them and the folders above them;
    // drops rows gone on both sides. `freshDirections` gives rebuilt file rows their default
    // direction; else a row keeps its direction while its state stays. Never fails; `done`
    // runs once on the main thread when the rows are written back (or the store is gone).
    void reevaluate(std::vector<CompareRowID> rows, bool freshDirections, std::function<void()> done) override;

    // The filter cache: the rows the filter shows with their folders, in row order, and the
    // number of rows each filter accepts (folders with rows below them not counted).
    const std::vector<CompareRow>& visibleRows() const;
    const std::map<CompareFilter, std::int64_t>& counts() const;

    // Sync. The rows as the planner gets them: each with the direction the sync uses, none
    // outside the selection of `marked` (all rows that pass the filter and search when empty).
    std::vector<CompareRow> syncInput(const IDSet& marked) const;
    // The rows of that selection that differ but may carry no direction (links, kinds, names).
    std::int64_t syncByHand(const IDSet& marked) const;
    // `confirm` gets the completed preview and answers whether to go ahead; `run` runs the
    // plans and answers the per-row results, none when it started nothing. Both are called on
    // the main thread and answer there, through their callbacks. `done` gets the result.
    using SyncConfirm = std::function<void(const SyncPreview&, std::function<void(bool)>)>;
    using SyncRun =
        std::function<void(std::vector<SyncPlan>, std::function<void(std::optional<std::vector<SyncRowResult>>)>)>;
    void sync(const IDSet& marked, fileops::UndoPolicy undoPolicy, SyncConfirm confirm, SyncRun run,
              std::function<void(SyncResult)> done);
    std::optional<CompareSyncMark> syncMark(const CompareRowID& id) const;

    // The group of the current filter as a result list of one side's entries, and how many
    // entries it had before further names of an already listed file were dropped.
    struct GroupList {
        SearchResultsSnapshot list;
        std::int64_t requested = 0;
    };
    GroupList groupList(CompareSide side) const;
    SearchResultsSnapshot groupToTab(CompareSide side) const;

    // Changing rows in place (the re-evaluation and the sync): the index is rebuilt from `rows`.
    void rebuildIndex();

private:
    explicit CompareStore(Setup setup);

    struct EngineRun;
    struct FilterCache;
    struct Fresh;
    struct Reevaluation;
    struct SyncState;
    struct ShownCache;
    struct FlagsCache;

    void resetRows();
    void apply(std::uint64_t generation, const CompareEvent& event);
    void appendBatch(const std::vector<CompareRow>& batch);
    void finishRun(const std::shared_ptr<EngineRun>& run, const std::expected<void, filekitcore::AnyError>& result);
    void settle(const std::expected<void, filekitcore::AnyError>& result);
    void advanceDisplayTick();
    CompareDirectionShown directionShownOrMixed(const CompareRow& row) const;

    std::optional<CompareDirection> defaultDirection(const CompareRow& row, const filekitcore::TimestampRule& rule) const;
    static void finishGone(const std::shared_ptr<Reevaluation>& state);
    void reevaluateNextRow(const std::shared_ptr<Reevaluation>& state);
    void freshRow(const CompareRow& row, const filekitcore::TimestampRule& rule, std::function<void(Fresh)> done);
    void judgeRow(const CompareRow& row, const filekitcore::TimestampRule& rule, const Probe& left, const Probe& right,
                  std::function<void(Fresh)> done);
    void startFolders(const std::shared_ptr<Reevaluation>& state);
    void rebuildNextFolder(const std::shared_ptr<Reevaluation>& state);
    void rebuildFolder(const std::shared_ptr<Reevaluation>& state, std::size_t position, const Probe& left,
                       const Probe& right);
    void writeBack(const std::shared_ptr<Reevaluation>& state);
    const FilterCache& refreshedCache() const;

    // Whether a row takes part in a sync of `marked`; `directed`: only rows that may carry a direction.
    std::function<bool(const CompareRow&)> syncSelection(const IDSet& marked, bool directed) const;
    void confirmAndRun(const std::shared_ptr<SyncState>& state);
    void restoreMarks(const std::shared_ptr<SyncState>& state);
    const CompareRow* enclosingBundle(const CompareRow& row) const;
    void applyResults(const std::vector<SyncRowResult>& results, std::function<void(SyncResult)> done);
    void throughMacBytes(const SyncPreview& preview, std::function<void(std::optional<std::int64_t>)> done);

    void setSortEntry(std::size_t rowIndex, CompareSortEntry entry);
    void rebuildSortEntries();
    void buildStructureNow();
    void scheduleBuild();
    void installBuild(std::int64_t epoch, std::int64_t content, CompareStructure result);
    const CompareShown& currentShown() const;
    const CompareDirectionFlags& currentFlags() const;
    const CompareSearchIndex& searchIndex() const;

    filekitcore::FSPath left_;
    filekitcore::FSPath right_;
    CompareOptions options_;
    std::shared_ptr<filekitcore::FileSystem> fileSystem_;
    filekitcore::MainQueue* main_;
    std::shared_ptr<VolumeResolver> volumes_;
    std::shared_ptr<ArchiveCompareSupport> archive_;
    Runner runner_;

    std::vector<CompareRow> rows_;
    std::unordered_map<CompareRowID, std::size_t> index_;
    RelativePathSet foldersWithChildren_;
    bool isRunning_ = false;
    std::optional<CompareOutcome> outcome_;
    CompareProgress progress_;
    CompareFilter filter_ = CompareFilter::differences;
    bool isParked_ = false;
    std::optional<CompareRowID> cursorID_;
    IDSet markedIDs_;
    std::string searchText_;
    std::optional<CompareRowID> detailRowID_;
    std::int64_t displayTick_ = 0;
    std::unordered_map<CompareRowID, CompareSyncMark> syncMarks_;
    bool isSyncing_ = false;
    std::int64_t lastSyncOpenRows_ = 0;
    IDSet lastSyncIncompleteBundles_;
    std::int64_t rowsRevision_ = 0;

    std::shared_ptr<EngineRun> producer_;
    std::uint64_t runGeneration_ = 0;
    std::vector<std::function<void()>> finishedWaiters_;
    std::vector<std::function<void()>> startDone_;

    CompareSortChunks sortChunks_;
    CompareSortKeys sortKeys_;
    CompareStructure structure_;
    std::int64_t structureContent_ = -1;
    std::int64_t structureEpoch_ = 0;
    bool structureTaskRunning_ = false;
    std::int64_t contentRevision_ = 0;
    std::int64_t structureBuilds_ = 0;
    std::vector<std::function<void()>> refreshWaiters_;
    mutable std::unique_ptr<ShownCache> shownCache_;
    mutable std::unique_ptr<FlagsCache> flagsCache_;
    mutable std::unique_ptr<FilterCache> filterCache_;
    mutable CompareSearchIndex searchIndex_;  // the rows folded so far, from the first search on

    mutable Observers observers_;
};

}  // namespace zorvik::commands
