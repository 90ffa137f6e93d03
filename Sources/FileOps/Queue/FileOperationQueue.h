#pragma once
// The one queue of the process that runs file-operation jobs. A finished plan becomes a job,
// answered at once with its id; its rows run on threads of the queue's own pool (one per running
// row, at low priority), within the limits of the row scheduling: per job one folder, rename,
// trash or removal row at a time and in plan order (the three rows that swap two names run as
// one exchange where the volume can, and end together), and per volume or server connection,
// over all jobs, as many transfers as its device takes. Every row ends in one journal entry;
// when all have ended, the job is flushed where removable media want it, half-done renames of a
// cancelled rename job are moved back, and the job is published with its terminal state. Jobs
// stay queryable for the life of the queue.
//
// All job state sits behind one mutex that is never held while calling out (the engine, the
// ledger, the file system, waiters); the only state a row shares with the queue while it runs
// is its RowSignals cell.

#include "FileKitCore/Concurrency/Clock.h"
#include "FileKitCore/FileSystem.h"
#include "FileKitCore/Operations/EntryState.h"
#include "FileKitCore/Operations/JournalEntry.h"
#include "FileKitCore/Operations/Writing.h"
#include "FileOps/Engine/JobID.h"
#include "FileOps/Engine/Journal.h"
#include "FileOps/Planning/OperationPlan.h"
#include "FileOps/Planning/RoutingVolumeAttributor.h"
#include "FileOps/Queue/JobProgress.h"
#include "FileOps/Queue/SchedulingProfile.h"
#include "FileOps/Undo/UndoPlanner.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <unordered_map>
#include <vector>

namespace zorvik::volumetopology {
class VolumeTopologyCache;
}
namespace zorvik::filekitcore {
class WorkerPool;
}

namespace zorvik::fileops {

class ArchiveRowExecutor;
class ZipPackRowExecutor;
class LeftoverLedger;

class FileOperationQueue : public std::enable_shared_from_this<FileOperationQueue> {
public:
    // Carries out one row; ExecutionEngine::execute unless a test scripts the rows.
    using RowExecutor = std::function<filekitcore::JournalEntry(
        const PlannedEntry&, filekitcore::FileSystem&, UndoPolicy, const filekitcore::ProgressCallback&,
        const VolumeAttribution&, filekitcore::Durability, ArchiveRowExecutor*, ZipPackRowExecutor*)>;

    struct Settings {
        // Volume facts for the scheduling profiles; without it every local row is keyed "memory".
        std::shared_ptr<volumetopology::VolumeTopologyCache> topology;
        // Silence after which a row on a network volume counts as unresponsive.
        filekitcore::ClockDuration watchdogDeadline = std::chrono::seconds(30);
        // Without it jobs run without a leftover scope.
        std::shared_ptr<LeftoverLedger> leftovers;
        // The continuous clock of the watchdog; the machine's (CLOCK_BOOTTIME) when none. Must
        // outlive the queue.
        filekitcore::Clock* clock = nullptr;
        RowExecutor executor;
        // Most row, watchdog and end-of-job threads alive at once.
        std::size_t maxThreads = 64;
    };

    static std::shared_ptr<FileOperationQueue> make(Settings settings);
    ~FileOperationQueue();
    FileOperationQueue(const FileOperationQueue&) = delete;
    FileOperationQueue& operator=(const FileOperationQueue&) = delete;

    // Enters the plan as a job and starts what may start. A rename plan always captures undo, a
    // delete plan never. `ahead` puts the job before every other in the order free transfer slots
    // are offered. The archive and packing states are closed when the job ends. Blocks for the
    // clone decision, the profile lookups and the job's ledger header; never fails.
    JobID submit(OperationPlan plan, std::shared_ptr<filekitcore::FileSystem> via, VolumeAttribution attributor,
                 UndoPolicy undo, bool ahead = false, std::shared_ptr<ArchiveRowExecutor> archive = {},
                 std::shared_ptr<ZipPackRowExecutor> zipPack = {});

    // MARK: Queries (none, null or empty for an id never handed out)
    // The terminal state, or running until the job is published as ended.
    std::optional<filekitcore::JobState> state(JobID id) const;
    // Once the job is published as ended, the one final journal that every caller shares; before,
    // a copy of the rows as they stand.
    std::shared_ptr<const Journal> journal(JobID id) const;
    std::optional<JobProgress> progress(JobID id) const;
    std::vector<filekitcore::JournalEntry> needsAttention(JobID id) const;
    std::optional<JobSummary> summary(JobID id) const;
    std::vector<RetryRoot> retrySources(JobID id) const;
    // The state of the first row with that source path and action form.
    std::optional<filekitcore::EntryState> entryState(JobID id, const filekitcore::FSPath& source,
                                                      PlannedAction::Form form) const;
    // The job's scheduling profile once resolved.
    std::optional<SchedulingProfile> profile(JobID id) const;
    // Blocks until the job is published as ended and answers its terminal state; at once for an
    // ended job; none for an unknown id or when `stop` is requested first.
    std::optional<filekitcore::JobState> awaitCompletion(JobID id, std::stop_token stop = {});
    // The number of entries the server sweep after the job handled; none when no sweep ran or it
    // has not ended. Blocks until a running sweep has ended.
    std::optional<std::int64_t> awaitServerSweep(JobID id);

    // MARK: Cancellation
    // One row; a row of a rename job cancels the whole job.
    void cancelEntry(JobID id, const filekitcore::FSPath& source, PlannedAction::Form form);
    void cancelJob(JobID id);
    void cancelAll();

private:
    struct Job;
    struct RowLaunch;
    struct Effects;

    explicit FileOperationQueue(Settings settings);

    // Each of these runs with lock_ held and leaves the calls out it needs in `fx`.
    Job* find(JobID id) const;
    // The job's own, not a copy: asked several times per row. Null until resolved.
    const SchedulingProfile* profileOfRow(const Job& job, std::size_t row) const;
    void startRowsOfAllJobs(Effects& fx);
    void startNextMetadataRow(Job& job, Effects& fx);
    void startTransferRows(Job& job, std::size_t& cursor, std::size_t end, Effects& fx);
    void start(Job& job, std::size_t row, Effects& fx);
    void finish(JobID id, std::size_t row, filekitcore::JournalEntry result, Effects& fx);
    void endRun(Job& job, std::size_t row);
    // The three rows of a swap of two names whose head `row` ran them as one exchange.
    void finishPair(JobID id, std::size_t row, std::array<filekitcore::JournalEntry, 3> rows, Effects& fx);
    // The head ran alone: its two later rows run as planned (or end cancelled with their job).
    void releasePair(JobID id, std::size_t row, Effects& fx);
    void complete(Job& job, std::size_t row, filekitcore::JournalEntry entry, Effects& fx);
    void advanceWatermarks(Job& job);
    bool watchdogTick(JobID id, std::size_t row);
    void cancelRow(Job& job, std::size_t row, Effects& fx);
    void cancelJobLocked(Job& job, Effects& fx);
    void abort(Job& job, Effects& fx);
    void settleIfFinished(Job& job, Effects& fx);
    std::vector<std::pair<filekitcore::FSPath, filekitcore::FileTimestamp>> foldersToStamp(const Job& job) const;
    std::vector<filekitcore::FSPath> finalFlushTargets(const Job& job) const;
    std::vector<std::size_t> parkedStepsToUnwind(const Job& job, filekitcore::JobState terminal) const;
    void publish(Job& job, filekitcore::JobState state, Effects& fx);

    // Outside the lock.
    SchedulingProfile resolveProfile(const OperationPlan& plan, std::size_t row) const;
    std::optional<std::vector<SchedulingProfile>> resolveSideProfiles(const OperationPlan& plan) const;
    void runRow(JobID id, std::size_t row, std::shared_ptr<Job> job, std::shared_ptr<class RowSignals> signals,
                filekitcore::Durability durability);
    void runWatchdog(JobID id, std::size_t row, std::stop_token stop);
    void stampFolders(std::shared_ptr<Job> job,
                      std::vector<std::pair<filekitcore::FSPath, filekitcore::FileTimestamp>> folders);
    void runFinalFlush(std::shared_ptr<Job> job, std::vector<filekitcore::FSPath> targets);
    void unwindParkedSteps(std::shared_ptr<Job> job, std::vector<std::size_t> rows, filekitcore::JobState terminal);
    void finishPublication(std::shared_ptr<Job> job, filekitcore::JobState state);

    const Settings settings_;
    filekitcore::Clock& clock_;
    std::unique_ptr<filekitcore::WorkerPool> pool_;

    mutable std::mutex lock_;
    std::unordered_map<JobID, std::shared_ptr<Job>> jobs_;
    std::vector<JobID> order_;
    std::vector<JobID> open_;  // the jobs of order_ that have not ended, in the same order
    std::unordered_map<std::string, int> transfersInFlight_;
    std::int64_t nextJobNumber_ = 1;
};

}  // namespace zorvik::fileops
