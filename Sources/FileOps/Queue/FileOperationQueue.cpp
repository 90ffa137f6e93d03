#include "FileOps/Queue/FileOperationQueue.h"

#include "FileKitCore/Concurrency/OneShot.h"
#include "FileKitCore/Concurrency/TaskContext.h"
#include "FileKitCore/Concurrency/WorkerPool.h"
#include "FileOps/Engine/ArchiveRowHooks.h"
#include "FileOps/Engine/ExecutionEngine.h"
#include "FileOps/Engine/IntermediateRecords.h"
#include "FileOps/Engine/RenameStep.h"
#include "FileOps/FileOpsLog.h"
#include "FileOps/Leftovers/LeftoverJob.h"
#include "FileOps/Leftovers/LeftoverLedger.h"
#include "FileOps/Leftovers/LeftoverScope.h"
#include "FileOps/Leftovers/LeftoverServerSweep.h"
#include "FileOps/Planning/CloneDecision.h"
#include "FileOps/Queue/RowSignals.h"
#include "FileOps/Undo/BackupNames.h"
#include "LocalFS/VolumeMemo.h"
#include "Platform/Log.h"
#include "VolumeTopology/VolumeTopologyCache.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <future>
#include <limits>
#include <map>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <variant>

namespace zorvik::fileops {

using namespace filekitcore;
using Form = PlannedAction::Form;

namespace {

enum class Lane { metadata, transfer };

Lane laneOf(const PlannedEntry& row) {
    switch (row.action.form()) {
        case Form::copyFile:
        case Form::move:
        case Form::copySymlink: return Lane::transfer;
        default: return Lane::metadata;
    }
}

bool isRemoval(Form form) {
    return form == Form::trashItem || form == Form::removeSourceFile || form == Form::removeSourceDirectory;
}

// Whether two paths name entries of one folder spelled byte for byte alike.
bool sameFolderSpelling(const FSPath& a, const FSPath& b) {
    const auto& x = a.components();
    const auto& y = b.components();
    if (x.empty() || x.size() != y.size() || a.isAbsolute() != b.isAbsolute() || !(a.endpoint() == b.endpoint())) return false;
    return std::equal(x.begin(), x.end() - 1, y.begin());
}

// Set on the threads of a queue's pool: a queue released there must not join its own pool.
thread_local bool onQueueThread = false;

// Rows, watchdogs and end-of-job work yield the disk to the user's own work: the lowest
// best-effort I/O priority, for the calling thread only. Their processor priority stays the
// process's own: a copy is work the user asked for, and a lowered nice (10 weighs a ninth of 0)
// left a row waiting to run most of its time whenever the processors were all busy, so the
// copy's time grew with the machine's load while that of a `cp` beside it hardly did.
void lowerThreadPriority() {
    static thread_local bool lowered = false;
    onQueueThread = true;
    if (lowered) return;
    lowered = true;
    constexpr int ioprioWhoProcess = 1, ioprioClassBestEffort = 2, ioprioClassShift = 13;
    ::syscall(SYS_ioprio_set, ioprioWhoProcess, 0, (ioprioClassBestEffort << ioprioClassShift) | 7);
}

const SFTPConnectionID* connectionOf(const FSPath& path) { return std::get_if<SFTPConnectionID>(&path.endpoint().value); }

}  // namespace

// A row about to run: the context it runs in and its work, which answers the next row that the
// same thread may go on with (none when it has none).
struct FileOperationQueue::RowLaunch {
    TaskContext context;
    std::function<std::unique_ptr<RowLaunch>()> body;
};

// Calls out collected while the lock is held, made once it is released.
struct FileOperationQueue::Effects {
    std::vector<std::function<void()>> calls;
    std::vector<RowLaunch> rows;  // rows started while the lock was held
    WorkerPool* pool = nullptr;   // where they run
    void add(std::function<void()> call) { calls.push_back(std::move(call)); }
    void launch(WorkerPool& to, RowLaunch row) {
        pool = &to;
        rows.push_back(std::move(row));
    }
    void run() {
        if (auto first = runKeepingOneRow()) submit(std::move(*first));
    }
    // On a row's own thread: the first row started here is handed back to run on this thread
    // (which saves a hand-over to another thread per row when rows run one after the other);
    // the others go to the pool.
    std::unique_ptr<RowLaunch> runKeepingOneRow() {
        // A call may add more (a publication started inline).
        for (std::size_t i = 0; i < calls.size(); ++i) {
            auto call = std::move(calls[i]);
            call();
        }
        calls.clear();
        std::unique_ptr<RowLaunch> first;
        for (RowLaunch& row : rows) {
            if (!first) first = std::make_unique<RowLaunch>(std::move(row));
            else submit(std::move(row));
        }
        rows.clear();
        return first;
    }
    void submit(RowLaunch row) {
        TaskContext context = row.context;
        pool->submit(std::move(context), [body = std::move(row.body)] { runRowsFrom(body()); });
    }
    // Runs rows until one hands back none.
    static void runRowsFrom(std::unique_ptr<RowLaunch> row) {
        while (row) {
            TaskContext::Scope scope(row->context);
            auto body = std::move(row->body);
            row = body();
        }
    }
};

struct FileOperationQueue::Job {
    static std::size_t rowKeyHash(const FSPath& source, Form form) noexcept {
        return std::hash<FSPath>{}(source) * 31 + static_cast<std::size_t>(form);
    }
    struct DoneRow {
        std::size_t index = 0;
        bool flushed = false;
    };

    Job(JobID i, OperationPlan p) : id(i), journal(std::make_shared<Journal>(std::move(p))), plan(journal->plan) {}

    const JobID id;
    // Its results change under the lock until the job is published as ended, its plan never;
    // from the end on it is handed out as it is, never written again.
    const std::shared_ptr<Journal> journal;
    const OperationPlan& plan;  // the journal's, kept once: row tasks read their rows without the lock
    std::shared_ptr<FileSystem> fs;
    VolumeAttribution attributor;
    UndoPolicy undo = UndoPolicy::none();
    std::shared_ptr<ArchiveRowExecutor> archive;
    std::shared_ptr<ZipPackRowExecutor> zipPack;
    std::optional<SchedulingProfile> profile;
    std::optional<std::vector<SchedulingProfile>> sideProfiles;
    std::vector<Lane> lanes;
    std::vector<std::size_t> metadataPrefix;
    std::vector<std::size_t> transferPrefix;
    std::vector<std::size_t> metadataIndices;
    std::vector<std::size_t> transferIndices;
    std::unordered_set<std::size_t> flushIndices;
    std::optional<std::size_t> secondSideTransferStart;
    std::size_t secondSideTransferCursor = 0;
    std::map<std::string, DoneRow> lastDoneRemovableRow;
    bool foldersStamped = false;
    bool finalFlushSettled = false;
    std::vector<EntryState> states;
    std::vector<std::shared_ptr<RowSignals>> signals;
    std::vector<std::shared_ptr<std::stop_source>> watchdogs;
    std::vector<std::optional<TaskContext>> contexts;  // of running rows: stopped on cancellation
    std::optional<TaskContext> rowValues;  // the parent of every row's context, never stopped itself
    // The volume facts its rows looked up, shared by them for the job's life.
    std::shared_ptr<localfs::VolumeMemo> volumes = std::make_shared<localfs::VolumeMemo>();
    RowIndices plannedClones;
    std::int64_t bytesWithoutClones = 0;
    std::size_t metadataCursor = 0;
    std::size_t transferCursor = 0;
    bool metadataRunning = false;
    std::size_t metadataFinished = 0;
    std::size_t transfersFinished = 0;
    std::vector<bool> settled;
    // Rename rows that begin a swap of two names (ExecutionEngine::isPairSwap with the next two),
    // and the two rows that end with such a head while its exchange runs: they are neither
    // started nor cancelled on their own meanwhile.
    std::vector<bool> pairHeads;
    std::vector<bool> heldByPair;
    std::size_t metadataWatermark = 0;
    std::size_t transferWatermark = 0;
    std::optional<JobState> terminalCause;
    std::optional<JobState> terminal;
    bool unwinding = false;
    bool publishing = false;  // the terminal state is decided and the clean-up runs
    std::vector<std::shared_ptr<OneShot<JobState>>> waiters;
    std::optional<LeftoverScope> leftovers;
    std::shared_ptr<IntermediateRecords> intermediates;  // a rename's lines recorded ahead
    std::shared_ptr<BackupNames> backupNames;            // the places of its backups recorded ahead
    std::optional<std::shared_future<std::int64_t>> serverSweep;
    // The rows by source and form, for the few callers that name a row (a row's cancel, a query,
    // the unwinding of a cancelled rename): built on the first such call, under the queue's lock,
    // so that a submission of many rows does not pay for it. Keyed by the key's hash, the paths
    // stay in the plan.
    mutable std::unordered_multimap<std::size_t, std::size_t> rowsByKey;
    mutable bool rowsByKeyBuilt = false;

    bool ended() const { return terminal.has_value(); }
    bool isPairHead(std::size_t row) const { return !pairHeads.empty() && pairHeads[row]; }
    bool isHeld(std::size_t row) const { return !heldByPair.empty() && heldByPair[row]; }

    // The first row with this source and form.
    std::optional<std::size_t> rowOf(const FSPath& source, Form form) const {
        if (!rowsByKeyBuilt) {
            rowsByKey.reserve(plan.entries.size());
            for (std::size_t i = 0; i < plan.entries.size(); ++i)
                rowsByKey.emplace(rowKeyHash(plan.entries[i].source.path, plan.entries[i].action.form()), i);
            rowsByKeyBuilt = true;
        }
        std::optional<std::size_t> first;
        const auto [from, to] = rowsByKey.equal_range(rowKeyHash(source, form));
        for (auto it = from; it != to; ++it) {
            const PlannedEntry& row = plan.entries[it->second];
            if ((!first || it->second < *first) && row.action.form() == form && row.source.path == source) first = it->second;
        }
        return first;
    }

    void buildRowTables() {
        const std::size_t count = plan.entries.size();
        lanes.reserve(count);
        metadataPrefix.reserve(count);
        transferPrefix.reserve(count);
        for (std::size_t i = 0; i < count; ++i) {
            const PlannedEntry& row = plan.entries[i];
            const Lane lane = laneOf(row);
            lanes.push_back(lane);
            metadataPrefix.push_back(metadataIndices.size());
            transferPrefix.push_back(transferIndices.size());
            (lane == Lane::metadata ? metadataIndices : transferIndices).push_back(i);
        }
        if (plan.isSync && plan.directionSplit) {
            const std::size_t split = *plan.directionSplit;
            std::optional<std::size_t> lastBelow, lastOfAll;
            std::size_t below = 0;
            for (std::size_t i : transferIndices) {
                if (i < split) {
                    lastBelow = i;
                    ++below;
                }
                lastOfAll = i;
            }
            if (lastBelow) flushIndices.insert(*lastBelow);
            if (lastOfAll && *lastOfAll >= split) flushIndices.insert(*lastOfAll);
            secondSideTransferStart = below;
            secondSideTransferCursor = below;
        } else {
            if (!transferIndices.empty()) flushIndices.insert(transferIndices.back());
            secondSideTransferCursor = transferIndices.size();
        }
        states.assign(count, EntryState::pending());
        settled.assign(count, false);
        if (plan.operation == OperationKind::rename) {
            pairHeads.assign(count, false);
            heldByPair.assign(count, false);
            for (std::size_t i = 0; i + 2 < count; ++i)
                if (ExecutionEngine::isPairSwap(plan.entries[i], plan.entries[i + 1], plan.entries[i + 2])) {
                    pairHeads[i] = true;
                    i += 2;
                }
        }
        signals.resize(count);
        watchdogs.resize(count);
        contexts.resize(count);
        bytesWithoutClones = plan.contentBytes();
    }
};

// MARK: Construction

std::shared_ptr<FileOperationQueue> FileOperationQueue::make(Settings settings) {
    return std::shared_ptr<FileOperationQueue>(new FileOperationQueue(std::move(settings)));
}

FileOperationQueue::FileOperationQueue(Settings settings)
    : settings_(std::move(settings)),
      clock_(settings_.clock ? *settings_.clock : static_cast<Clock&>(ContinuousClock::shared())),
      pool_(std::make_unique<WorkerPool>("zorvik.row", std::max<std::size_t>(settings_.maxThreads, 4))) {}

FileOperationQueue::~FileOperationQueue() {
    // Running rows and watchdogs stop at their next check; their results have nowhere to go.
    {
        std::lock_guard lock(lock_);
        for (auto& [id, job] : jobs_) {
            for (auto& watchdog : job->watchdogs)
                if (watchdog) watchdog->request_stop();
            for (auto& context : job->contexts)
                if (context) context->requestStop();
        }
    }
    // Released on one of its own threads, the pool is joined elsewhere.
    if (onQueueThread) std::thread([pool = std::move(pool_)]() mutable { pool.reset(); }).detach();
}

// MARK: Submission

JobID FileOperationQueue::submit(OperationPlan plan, std::shared_ptr<FileSystem> via, VolumeAttribution attributor,
                                 UndoPolicy undo, bool ahead, std::shared_ptr<ArchiveRowExecutor> archive,
                                 std::shared_ptr<ZipPackRowExecutor> zipPack) {
    if (plan.operation == OperationKind::rename) undo = UndoPolicy::capture();
    if (plan.operation == OperationKind::delete_) undo = UndoPolicy::none();

    std::shared_ptr<Job> job;
    Effects fx;
    {
        std::lock_guard lock(lock_);
        const JobID id{nextJobNumber_++};
        job = std::make_shared<Job>(id, std::move(plan));
        job->fs = std::move(via);
        job->attributor = std::move(attributor);
        job->undo = undo;
        job->archive = std::move(archive);
        job->zipPack = std::move(zipPack);
        job->buildRowTables();
        jobs_.emplace(id, job);
        if (ahead) {
            order_.insert(order_.begin(), id);
            open_.insert(open_.begin(), id);
        } else {
            order_.push_back(id);
            open_.push_back(id);
        }
        settleIfFinished(*job, fx);
    }
    fx.run();

    const OperationPlan& rows = job->plan;
    RowIndices clones = CloneDecision::plannedClones(rows, *job->fs);
    const std::int64_t bytesWithoutClones = rows.contentBytes(clones);
    auto sides = resolveSideProfiles(rows);
    SchedulingProfile profile = sides ? sides->front() : resolveProfile(rows, 0);
    const bool readsArchive = std::any_of(rows.entries.begin(), rows.entries.end(),
                                          [](const PlannedEntry& row) { return row.source.path.isArchive(); });
    if (readsArchive) {
        profile.key = "archive-job-" + job->id.description();
        profile.serial = true;
    }

    std::optional<LeftoverScope> scope;
    if (settings_.leftovers) {
        std::vector<FSPath> written;
        std::unordered_set<FSPath> seen;
        std::unordered_set<FSPath> made;  // the folders the job makes: their keys come from their parents'
        for (const PlannedEntry& row : rows.entries)
            if (row.action.form() == PlannedAction::Form::makeDirectory) made.insert(row.target);
        const FSPath* previous = nullptr;  // the target of the last row counted
        for (const PlannedEntry& row : rows.entries) {
            if (laneOf(row) != Lane::transfer || row.target.isArchive()) continue;
            // Rows of one folder follow each other: a sibling of the previous target has its
            // folder counted already.
            if (previous && sameFolderSpelling(*previous, row.target)) continue;
            previous = &row.target;
            if (auto parent = row.target.parent(); parent && seen.insert(*parent).second) written.push_back(*parent);
        }
        scope = LeftoverScope{settings_.leftovers, LeftoverJob::begin(written, *settings_.leftovers, made), job->id};
    }
    // A rename's steps into intermediate names record their lines ahead, many to a flush.
    std::shared_ptr<IntermediateRecords> intermediates;
    if (settings_.leftovers && rows.operation == OperationKind::rename) {
        std::vector<IntermediateRecords::Step> parked;
        for (const PlannedEntry& row : rows.entries)
            if (const auto* rename = std::get_if<PlannedAction::RenameEntry>(&row.action.value);
                rename && rename->isIntermediate)
                parked.push_back({row.source.path, row.target});
        if (!parked.empty()) intermediates = std::make_shared<IntermediateRecords>(settings_.leftovers, std::move(parked));
    }
    // The backups of files it overwrites keeping them for undo: their places many to a flush.
    std::shared_ptr<BackupNames> backupNames;
    if (settings_.leftovers && undo.captures &&
        (rows.operation == OperationKind::copy || rows.operation == OperationKind::move)) {
        std::vector<FSPath> overwritten;
        for (const PlannedEntry& row : rows.entries)
            if (row.action.mode() == CommitMode::overwrite && row.target.isLocal()) overwritten.push_back(row.target);
        if (!overwritten.empty()) backupNames = std::make_shared<BackupNames>(settings_.leftovers, overwritten);
    }

    std::shared_ptr<LeftoverJob> unused;
    {
        std::lock_guard lock(lock_);
        job->plannedClones = std::move(clones);
        job->bytesWithoutClones = bytesWithoutClones;
        job->sideProfiles = std::move(sides);
        job->profile = profile;
        if (job->ended() || job->publishing) {
            // Ended while its profile was looked up (no rows, or all cancelled): nothing will run.
            if (scope) unused = scope->job;
        } else {
            job->leftovers = std::move(scope);
            job->intermediates = std::move(intermediates);
            job->backupNames = std::move(backupNames);
        }
        startRowsOfAllJobs(fx);
    }
    if (unused) unused->finish(*settings_.leftovers);
    fx.run();
    return job->id;
}

// MARK: Queries

FileOperationQueue::Job* FileOperationQueue::find(JobID id) const {
    auto it = jobs_.find(id);
    return it == jobs_.end() ? nullptr : it->second.get();
}

std::optional<JobState> FileOperationQueue::state(JobID id) const {
    std::lock_guard lock(lock_);
    const Job* job = find(id);
    if (!job) return std::nullopt;
    return job->terminal.value_or(JobState::running);
}

std::shared_ptr<const Journal> FileOperationQueue::journal(JobID id) const {
    std::lock_guard lock(lock_);
    const Job* job = find(id);
    if (!job) return nullptr;
    // An ended job's journal is final: every asker shares it. A running job's changes with each
    // row, so the asker gets the rows as they stand now.
    if (job->terminal) return job->journal;
    return std::make_shared<const Journal>(*job->journal);
}

std::optional<JobProgress> FileOperationQueue::progress(JobID id) const {
    std::lock_guard lock(lock_);
    const Job* job = find(id);
    if (!job) return std::nullopt;
    constexpr auto largest = std::numeric_limits<std::int64_t>::max();
    JobProgress out;
    out.rowsTotal = static_cast<std::int64_t>(job->plan.entries.size());
    // Both sides of the figure count the rows' logical sizes, the bytes their copies report: a row
    // that ended done counts its planned size, so that a finished job reads as its total also
    // where the row wrote no bytes (a move by rename) or more than were listed.
    out.bytesTotal = job->bytesWithoutClones;
    auto add = [](std::int64_t& sum, std::int64_t n) { sum = n > largest - sum ? largest : sum + n; };
    for (std::size_t i = 0; i < job->plan.entries.size(); ++i) {
        const auto size = OperationPlan::contentSize(job->plan.entries[i]);
        const bool plannedClone = job->plannedClones.contains(i);
        std::int64_t moved = 0;
        if (const auto& entry = job->journal->results[i]) {
            ++out.rowsFinished;
            moved = entry->bytesTransferred;
            const bool counted = size && (!plannedClone || moved > 0);
            add(out.bytesFinished, counted && entry->state.kind() == EntryState::Kind::done ? *size : moved);
        } else if (const auto& signals = job->signals[i]) {
            moved = signals->state().inFlight;
            add(out.bytesInFlight, moved);
        }
        if (moved > 0 && plannedClone && size) add(out.bytesTotal, *size);
    }
    return out;
}

std::vector<JournalEntry> FileOperationQueue::needsAttention(JobID id) const {
    std::lock_guard lock(lock_);
    const Job* job = find(id);
    return job ? job->journal->needsAttention() : std::vector<JournalEntry>{};
}

std::optional<JobSummary> FileOperationQueue::summary(JobID id) const {
    std::lock_guard lock(lock_);
    const Job* job = find(id);
    if (!job) return std::nullopt;
    return job->journal->summary();
}

std::vector<RetryRoot> FileOperationQueue::retrySources(JobID id) const {
    std::lock_guard lock(lock_);
    const Job* job = find(id);
    return job ? job->journal->retrySources() : std::vector<RetryRoot>{};
}

std::optional<EntryState> FileOperationQueue::entryState(JobID id, const FSPath& source, Form form) const {
    std::lock_guard lock(lock_);
    const Job* job = find(id);
    if (!job) return std::nullopt;
    const auto row = job->rowOf(source, form);
    if (!row) return std::nullopt;
    return job->states[*row];
}

std::optional<SchedulingProfile> FileOperationQueue::profile(JobID id) const {
    std::lock_guard lock(lock_);
    const Job* job = find(id);
    if (!job) return std::nullopt;
    return job->profile;
}

std::optional<JobState> FileOperationQueue::awaitCompletion(JobID id, std::stop_token stop) {
    auto waiter = std::make_shared<OneShot<JobState>>();
    {
        std::lock_guard lock(lock_);
        Job* job = find(id);
        if (!job) return std::nullopt;
        if (job->terminal) return job->terminal;
        job->waiters.push_back(waiter);
    }
    return waiter->wait(std::move(stop));
}

std::optional<std::int64_t> FileOperationQueue::awaitServerSweep(JobID id) {
    std::optional<std::shared_future<std::int64_t>> sweep;
    {
        std::lock_guard lock(lock_);
        if (const Job* job = find(id)) sweep = job->serverSweep;
    }
    if (!sweep) return std::nullopt;
    return sweep->get();
}

// MARK: Profiles

SchedulingProfile FileOperationQueue::resolveProfile(const OperationPlan& plan, std::size_t row) const {
    auto& topology = settings_.topology;
    if (row < plan.entries.size()) {
        const PlannedEntry& entry = plan.entries[row];
        const FSPath& source = entry.source.path;
        const FSPath& target = entry.target;
        if (!source.isLocal() || !target.isLocal()) {
            bool removable = false;
            if (target.isLocal() && topology) {
                if (auto parent = target.parent()) {
                    if (auto info = topology->info(*parent); info && info->device) removable = info->device->isRemovableMedia;
                }
            }
            const SFTPConnectionID* connection = connectionOf(target);
            if (!connection) connection = connectionOf(source);
            if (connection)
                return {"sftp:" + connection->uuid.text(), volumetopology::DeviceClass::network,
                        target.isLocal() && removable, false};
        }
    }
    if (!topology) return SchedulingProfile::memory();

    std::optional<FSPath> anchor;
    if (row < plan.entries.size()) {
        const PlannedEntry& entry = plan.entries[row];
        switch (plan.operation) {
            case OperationKind::copy:
            case OperationKind::move: anchor = entry.target.parent(); break;
            case OperationKind::trash:
            case OperationKind::delete_: anchor = entry.source.path; break;
            case OperationKind::rename: anchor = entry.source.path.parent(); break;
        }
    }
    if (!anchor) return SchedulingProfile::memory();
    auto info = topology->info(*anchor);
    if (!info) {
        FileOpsLog::queue().error("Scheduling-Profil nicht aufloesbar, Rueckfall auf einen Transfer: {}",
                                  platform::Private(anchor->posix()));
        return {anchor->posix(), volumetopology::DeviceClass::unknown, false, false};
    }
    return {info->schedulingKey,
            info->deviceResolved ? info->deviceClass : volumetopology::DeviceClass::unknown,
            info->device && info->device->isRemovableMedia, false};
}

std::optional<std::vector<SchedulingProfile>> FileOperationQueue::resolveSideProfiles(const OperationPlan& plan) const {
    if (!plan.isSync || !plan.directionSplit) return std::nullopt;
    const std::size_t split = *plan.directionSplit;
    if (split == 0 || split >= plan.entries.size()) return std::nullopt;
    return std::vector<SchedulingProfile>{resolveProfile(plan, 0), resolveProfile(plan, split)};
}

const SchedulingProfile* FileOperationQueue::profileOfRow(const Job& job, std::size_t row) const {
    if (job.sideProfiles && job.plan.directionSplit)
        return row < *job.plan.directionSplit ? &(*job.sideProfiles)[0] : &(*job.sideProfiles)[1];
    return job.profile ? &*job.profile : nullptr;
}

// MARK: Scheduling

void FileOperationQueue::startRowsOfAllJobs(Effects& fx) {
    for (const JobID& id : open_) {
        Job& job = *jobs_.at(id);
        if (job.terminal || !job.profile) continue;
        startNextMetadataRow(job, fx);
        const std::size_t firstEnd = job.secondSideTransferStart.value_or(job.transferIndices.size());
        startTransferRows(job, job.transferCursor, firstEnd, fx);
        if (job.secondSideTransferStart)
            startTransferRows(job, job.secondSideTransferCursor, job.transferIndices.size(), fx);
    }
}

void FileOperationQueue::startNextMetadataRow(Job& job, Effects& fx) {
    if (job.metadataRunning) return;
    while (job.metadataCursor < job.metadataIndices.size()) {
        const std::size_t i = job.metadataIndices[job.metadataCursor];
        if (job.states[i].kind() != EntryState::Kind::pending) {
            ++job.metadataCursor;
            continue;
        }
        if (isRemoval(job.plan.entries[i].action.form()) && job.transferWatermark < job.transferPrefix[i]) return;
        ++job.metadataCursor;
        job.metadataRunning = true;
        start(job, i, fx);
        return;
    }
}

void FileOperationQueue::startTransferRows(Job& job, std::size_t& cursor, std::size_t end, Effects& fx) {
    while (cursor < end) {
        const std::size_t i = job.transferIndices[cursor];
        if (job.states[i].kind() != EntryState::Kind::pending) {
            ++cursor;
            continue;
        }
        const auto profile = profileOfRow(job, i);
        if (!profile) return;
        int& inFlight = transfersInFlight_[profile->key];
        if (inFlight >= profile->transferLimit()) return;
        if (job.metadataWatermark < job.metadataPrefix[i]) return;
        ++cursor;
        ++inFlight;
        start(job, i, fx);
    }
}

void FileOperationQueue::start(Job& job, std::size_t i, Effects& fx) {
    auto signals = std::make_shared<RowSignals>(clock_);
    job.signals[i] = signals;
    job.states[i] = EntryState::running();
    const auto profile = profileOfRow(job, i);
    const Durability durability =
        profile && profile->removableMedia && job.flushIndices.contains(i) ? Durability::full : Durability::standard;

    const std::weak_ptr<FileOperationQueue> weak = weak_from_this();
    if (profile && profile->deviceClass == volumetopology::DeviceClass::network) {
        auto stop = std::make_shared<std::stop_source>();
        job.watchdogs[i] = stop;
        fx.add([this, weak, id = job.id, i, token = stop->get_token()] {
            pool_->submit(TaskContext::makeRoot(), [weak, id, i, token] {
                lowerThreadPriority();
                if (auto self = weak.lock()) {
                    // The queue is held only between sleeps.
                    auto& clock = self->clock_;
                    const auto deadline = self->settings_.watchdogDeadline;
                    self.reset();
                    while (!token.stop_requested()) {
                        clock.sleepUntil(clock.now() + deadline, token);
                        if (token.stop_requested()) return;
                        auto queue = weak.lock();
                        if (!queue) return;
                        bool again = false;
                        {
                            std::lock_guard lock(queue->lock_);
                            again = queue->watchdogTick(id, i);
                        }
                        if (!again) return;
                    }
                }
            });
        });
    }

    // The values are the job's and the same for every row: made once, at its first row. Each row
    // runs in a child of its own, which its cancellation stops.
    if (!job.rowValues) {
        TaskContext values = TaskContext::makeRoot().withLane(RemoteRequestLane::job).withValue(job.volumes);
        if (job.leftovers) values = job.leftovers->boundIn(values);
        if (job.intermediates) values = values.withValue(IntermediateRecords::Binding{job.intermediates});
        if (job.backupNames) values = values.withValue(BackupNames::Binding{job.backupNames});
        job.rowValues = std::move(values);
    }
    TaskContext context = job.rowValues->child();
    job.contexts[i] = context;
    std::shared_ptr<Job> held = jobs_.at(job.id);
    RowExecutor executor = settings_.executor;
    // A swap of two names runs as one exchange: its two later rows wait with it and end with it.
    const bool pair = !executor && job.isPairHead(i);
    if (pair) job.heldByPair[i + 1] = job.heldByPair[i + 2] = true;
    fx.launch(*pool_, RowLaunch{context, [weak, executor = std::move(executor), held, i, signals, durability,
                                          pair]() -> std::unique_ptr<RowLaunch> {
        lowerThreadPriority();
        const PlannedEntry& entry = held->plan.entries[i];
        if (pair) {
            if (auto rows = ExecutionEngine::exchangePair(entry, held->plan.entries[i + 1], held->plan.entries[i + 2],
                                                          *held->fs, held->undo, held->attributor)) {
                auto queue = weak.lock();
                if (!queue) return nullptr;
                Effects after;
                {
                    std::lock_guard lock(queue->lock_);
                    queue->finishPair(held->id, i, std::move(*rows), after);
                }
                return after.runKeepingOneRow();
            }
        }
        const ProgressCallback progress = [signals](const CopyProgress& report) { return signals->answer(report); };
        JournalEntry result = executor ? executor(entry, *held->fs, held->undo, progress, held->attributor,
                                                  durability, held->archive.get(), held->zipPack.get())
                                       : ExecutionEngine::execute(entry, *held->fs, held->undo, progress,
                                                                  held->attributor, durability, held->archive.get(),
                                                                  held->zipPack.get());
        auto queue = weak.lock();
        if (!queue) return nullptr;
        Effects after;
        {
            std::lock_guard lock(queue->lock_);
            if (pair) queue->releasePair(held->id, i, after);
            queue->finish(held->id, i, std::move(result), after);
        }
        return after.runKeepingOneRow();
    }});
}

void FileOperationQueue::finish(JobID id, std::size_t i, JournalEntry result, Effects& fx) {
    Job* job = find(id);
    if (!job) return;
    endRun(*job, i);
    complete(*job, i, std::move(result), fx);
    startRowsOfAllJobs(fx);
}

void FileOperationQueue::endRun(Job& job, std::size_t i) {
    if (auto& watchdog = job.watchdogs[i]) {
        watchdog->request_stop();
        watchdog.reset();
    }
    job.signals[i].reset();
    job.contexts[i].reset();
    if (job.lanes[i] == Lane::transfer) {
        if (auto profile = profileOfRow(job, i)) {
            int& inFlight = transfersInFlight_[profile->key];
            inFlight = std::max(0, inFlight - 1);
        }
    } else {
        job.metadataRunning = false;
    }
}

void FileOperationQueue::finishPair(JobID id, std::size_t i, std::array<JournalEntry, 3> rows, Effects& fx) {
    Job* job = find(id);
    if (!job) return;
    job->heldByPair[i + 1] = job->heldByPair[i + 2] = false;
    endRun(*job, i);
    // All three end under this one hold of the lock: no cancellation comes between them. A
    // failed first row cancels the other two as it would any pending row.
    for (std::size_t k = 0; k < rows.size(); ++k)
        if (!job->settled[i + k]) complete(*job, i + k, std::move(rows[k]), fx);
    startRowsOfAllJobs(fx);
}

void FileOperationQueue::releasePair(JobID id, std::size_t i, Effects& fx) {
    Job* job = find(id);
    if (!job) return;
    job->heldByPair[i + 1] = job->heldByPair[i + 2] = false;
    // Cancelled while the first row ran: what was held is cancelled now.
    if (job->terminalCause)
        for (std::size_t k = i + 1; k <= i + 2; ++k)
            if (job->states[k].kind() == EntryState::Kind::pending)
                complete(*job, k, ExecutionEngine::plainResult(job->plan.entries[k], EntryState::cancelled()), fx);
}

void FileOperationQueue::complete(Job& job, std::size_t i, JournalEntry entry, Effects& fx) {
    const EntryState state = entry.state;
    job.states[i] = state;
    job.journal->results[i] = std::move(entry);
    job.settled[i] = true;
    if (state.kind() == EntryState::Kind::done && job.lanes[i] == Lane::transfer) {
        if (auto profile = profileOfRow(job, i); profile && profile->removableMedia)
            job.lastDoneRemovableRow[profile->key] = Job::DoneRow{i, job.flushIndices.contains(i)};
    }
    if (job.lanes[i] == Lane::transfer)
        ++job.transfersFinished;
    else
        ++job.metadataFinished;
    advanceWatermarks(job);
    if (state.kind() == EntryState::Kind::failed &&
        (state.bucket() == ErrorBucket::abortJob || haltsOnFirstFailure(job.plan.operation)))
        abort(job, fx);
    settleIfFinished(job, fx);
}

void FileOperationQueue::advanceWatermarks(Job& job) {
    while (job.metadataWatermark < job.metadataIndices.size() && job.settled[job.metadataIndices[job.metadataWatermark]])
        ++job.metadataWatermark;
    while (job.transferWatermark < job.transferIndices.size() && job.settled[job.transferIndices[job.transferWatermark]])
        ++job.transferWatermark;
}

// MARK: Watchdog and cancellation

bool FileOperationQueue::watchdogTick(JobID id, std::size_t i) {
    Job* job = find(id);
    if (!job || !job->signals[i]) return false;
    const auto kind = job->states[i].kind();
    if (kind != EntryState::Kind::running && kind != EntryState::Kind::serverUnresponsive) return false;
    const bool silent = clock_.now() - job->signals[i]->state().lastSignal >= settings_.watchdogDeadline;
    if (kind == EntryState::Kind::running && silent) job->states[i] = EntryState::serverUnresponsive();
    if (kind == EntryState::Kind::serverUnresponsive && !silent) job->states[i] = EntryState::running();
    return true;
}

void FileOperationQueue::cancelRow(Job& job, std::size_t i, Effects& fx) {
    if (job.isHeld(i)) return;  // ends with its pair's exchange
    const PlannedEntry& row = job.plan.entries[i];
    switch (job.states[i].kind()) {
        case EntryState::Kind::pending:
            complete(job, i, ExecutionEngine::plainResult(row, EntryState::cancelled()), fx);
            break;
        case EntryState::Kind::running:
        case EntryState::Kind::serverUnresponsive:
            job.states[i] = EntryState::cancelled();
            job.journal->results[i] = ExecutionEngine::plainResult(row, EntryState::cancelled());
            if (job.signals[i]) job.signals[i]->cancel();
            if (job.contexts[i]) job.contexts[i]->requestStop();
            break;
        default: break;
    }
}

void FileOperationQueue::cancelEntry(JobID id, const FSPath& source, Form form) {
    Effects fx;
    {
        std::lock_guard lock(lock_);
        Job* job = find(id);
        if (!job || job->terminal) return;
        const auto row = job->rowOf(source, form);
        if (!row) return;
        const auto kind = job->states[*row].kind();
        if (kind != EntryState::Kind::pending && kind != EntryState::Kind::running &&
            kind != EntryState::Kind::serverUnresponsive)
            return;
        if (job->plan.operation == OperationKind::rename) {
            cancelJobLocked(*job, fx);
        } else {
            cancelRow(*job, *row, fx);
            settleIfFinished(*job, fx);
            startRowsOfAllJobs(fx);
        }
    }
    fx.run();
}

void FileOperationQueue::cancelJobLocked(Job& job, Effects& fx) {
    if (job.terminal) return;
    if (!job.terminalCause) job.terminalCause = JobState::cancelled;
    for (std::size_t i = 0; i < job.plan.entries.size(); ++i) cancelRow(job, i, fx);
    settleIfFinished(job, fx);
    startRowsOfAllJobs(fx);
}

void FileOperationQueue::cancelJob(JobID id) {
    Effects fx;
    {
        std::lock_guard lock(lock_);
        if (Job* job = find(id)) cancelJobLocked(*job, fx);
    }
    fx.run();
}

void FileOperationQueue::cancelAll() {
    Effects fx;
    {
        std::lock_guard lock(lock_);
        const std::vector<JobID> ids = open_;
        for (const JobID& id : ids) cancelJobLocked(*jobs_.at(id), fx);
    }
    fx.run();
}

void FileOperationQueue::abort(Job& job, Effects& fx) {
    if (!job.terminalCause) job.terminalCause = JobState::aborted;
    for (std::size_t i = 0; i < job.plan.entries.size(); ++i)
        if (job.states[i].kind() == EntryState::Kind::pending && !job.isHeld(i))
            complete(job, i, ExecutionEngine::plainResult(job.plan.entries[i], EntryState::cancelled()), fx);
}

// MARK: The end of a job

void FileOperationQueue::settleIfFinished(Job& job, Effects& fx) {
    if (job.terminal || job.unwinding || job.publishing) return;
    if (job.metadataFinished + job.transfersFinished < job.plan.entries.size()) return;
    std::shared_ptr<Job> held = jobs_.at(job.id);
    if (!job.foldersStamped) {
        job.foldersStamped = true;
        auto folders = foldersToStamp(job);
        if (!folders.empty()) {
            job.unwinding = true;
            fx.add([this, held, folders = std::move(folders)]() mutable {
                pool_->submit(TaskContext::makeRoot().withLane(RemoteRequestLane::job),
                              [weak = weak_from_this(), held, folders = std::move(folders)]() mutable {
                                  lowerThreadPriority();
                                  if (auto queue = weak.lock()) queue->stampFolders(held, std::move(folders));
                              });
            });
            return;
        }
    }
    if (!job.finalFlushSettled) {
        job.finalFlushSettled = true;
        auto targets = finalFlushTargets(job);
        if (!targets.empty()) {
            job.unwinding = true;
            fx.add([this, held, targets = std::move(targets)]() mutable {
                pool_->submit(TaskContext::makeRoot(), [weak = weak_from_this(), held, targets = std::move(targets)]() mutable {
                    lowerThreadPriority();
                    if (auto queue = weak.lock()) queue->runFinalFlush(held, std::move(targets));
                });
            });
            return;
        }
    }
    JobState terminal = JobState::completed;
    if (job.terminalCause) {
        terminal = *job.terminalCause;
    } else if (std::any_of(job.states.begin(), job.states.end(),
                           [](const EntryState& s) { return s.kind() == EntryState::Kind::needsAttention; })) {
        terminal = JobState::attentionRequired;
    }
    auto parked = parkedStepsToUnwind(job, terminal);
    if (parked.empty()) {
        publish(job, terminal, fx);
        return;
    }
    job.unwinding = true;
    TaskContext context = TaskContext::makeRoot().withLane(RemoteRequestLane::job);
    if (job.leftovers) context = job.leftovers->boundIn(context);
    if (job.intermediates) context = context.withValue(IntermediateRecords::Binding{job.intermediates});
    fx.add([this, held, context, parked = std::move(parked), terminal]() mutable {
        pool_->submit(context, [weak = weak_from_this(), held, parked = std::move(parked), terminal]() mutable {
            lowerThreadPriority();
            if (auto queue = weak.lock()) queue->unwindParkedSteps(held, std::move(parked), terminal);
        });
    });
}

// The folders the job created from a source folder, with that folder's modification time, deepest
// first: they get it once their entries are written, as the entries' writes changed it. A folder
// with a row below it that was cancelled or never ran keeps the time of its creation.
std::vector<std::pair<FSPath, FileTimestamp>> FileOperationQueue::foldersToStamp(const Job& job) const {
    std::vector<std::pair<FSPath, FileTimestamp>> folders;
    std::unordered_set<FSPath> unfinished;
    for (std::size_t i = 0; i < job.plan.entries.size(); ++i) {
        const auto kind = job.states[i].kind();
        if (kind != EntryState::Kind::cancelled && kind != EntryState::Kind::pending) continue;
        for (auto above = job.plan.entries[i].target.parent(); above; above = above->parent())
            if (!unfinished.insert(*above).second) break;
    }
    for (std::size_t i = job.plan.entries.size(); i-- > 0;) {
        const PlannedEntry& row = job.plan.entries[i];
        if (row.action.form() != Form::makeDirectory || row.expectation || row.source.path.isArchive() ||
            row.source.item.kind != FileKind::directory || job.states[i].kind() != EntryState::Kind::done ||
            unfinished.contains(row.target))
            continue;
        folders.emplace_back(row.target, row.source.item.modified);
    }
    return folders;
}

void FileOperationQueue::stampFolders(std::shared_ptr<Job> job, std::vector<std::pair<FSPath, FileTimestamp>> folders) {
    for (const auto& [folder, modified] : folders) {
        if (auto set = job->fs->setModificationTime(folder, modified); !set)
            FileOpsLog::queue().notice("Ordnerzeit nicht gesetzt: {} errno={}", platform::Private(folder.posix()),
                                       set.error().errnoOrEIO());
    }
    Effects fx;
    {
        std::lock_guard lock(lock_);
        job->unwinding = false;
        settleIfFinished(*job, fx);
    }
    fx.run();
}

std::vector<FSPath> FileOperationQueue::finalFlushTargets(const Job& job) const {
    std::vector<std::size_t> rows;
    for (const auto& [key, done] : job.lastDoneRemovableRow)
        if (!done.flushed) rows.push_back(done.index);
    std::sort(rows.begin(), rows.end());
    std::vector<FSPath> targets;
    for (std::size_t i : rows) targets.push_back(job.plan.entries[i].target);
    return targets;
}

void FileOperationQueue::runFinalFlush(std::shared_ptr<Job> job, std::vector<FSPath> targets) {
    for (const FSPath& target : targets) {
        if (!job->fs->flushTemp(target, Durability::full))
            FileOpsLog::queue().error("Flush nach der letzten fertigen Zeile gescheitert: {}",
                                      platform::Private(target.posix()));
    }
    Effects fx;
    {
        std::lock_guard lock(lock_);
        job->unwinding = false;
        settleIfFinished(*job, fx);
    }
    fx.run();
}

std::vector<std::size_t> FileOperationQueue::parkedStepsToUnwind(const Job& job, JobState terminal) const {
    std::vector<std::size_t> rows;
    if (job.plan.operation != OperationKind::rename || terminal != JobState::cancelled) return rows;
    for (std::size_t i = 0; i < job.plan.entries.size(); ++i) {
        const PlannedEntry& row = job.plan.entries[i];
        const auto* rename = std::get_if<PlannedAction::RenameEntry>(&row.action.value);
        if (!rename || !rename->isIntermediate || job.states[i].kind() != EntryState::Kind::done) continue;
        const auto second = job.rowOf(row.target, Form::renameEntry);
        if (second && job.states[*second].kind() == EntryState::Kind::cancelled)
            rows.push_back(i);
    }
    return rows;
}

void FileOperationQueue::unwindParkedSteps(std::shared_ptr<Job> job, std::vector<std::size_t> rows, JobState terminal) {
    for (std::size_t i : rows) {
        const PlannedEntry& row = job->plan.entries[i];
        if (!RenameStep::relocate(row.target, row.source.path, *job->fs)) continue;
        RenameStep::releaseIntermediate(row.target);
        std::lock_guard lock(lock_);
        job->states[i] = EntryState::cancelled();
        job->journal->results[i] = ExecutionEngine::plainResult(row, EntryState::cancelled());
    }
    Effects fx;
    {
        std::lock_guard lock(lock_);
        job->unwinding = false;
        publish(*job, terminal, fx);
    }
    fx.run();
}

void FileOperationQueue::publish(Job& job, JobState state, Effects& fx) {
    job.publishing = true;
    fx.add([this, held = jobs_.at(job.id), state] { finishPublication(held, state); });
}

void FileOperationQueue::finishPublication(std::shared_ptr<Job> job, JobState state) {
    std::shared_ptr<ArchiveRowExecutor> archive;
    std::shared_ptr<ZipPackRowExecutor> zipPack;
    std::optional<LeftoverScope> scope;
    std::shared_ptr<IntermediateRecords> intermediates;  // let go here: its settled files go with it
    std::shared_ptr<BackupNames> backupNames;            // and the lines of names no row took
    {
        std::lock_guard lock(lock_);
        intermediates = std::move(job->intermediates);
        job->intermediates.reset();
        backupNames = std::move(job->backupNames);
        job->backupNames.reset();
        archive = std::move(job->archive);
        zipPack = std::move(job->zipPack);
        job->archive.reset();
        job->zipPack.reset();
        scope = job->leftovers;
    }
    if (archive) archive->close();
    if (zipPack) zipPack->close();

    // The backups the job kept stay for undo; should the launch end without a quit, they are no
    // longer the work in flight.
    if (scope && scope->ledger && scope->jobID) scope->ledger->noteJobEnded(*scope->jobID);
    std::optional<std::shared_future<std::int64_t>> sweep;
    if (scope && scope->ledger && scope->job) {
        scope->job->finish(*scope->ledger);
        const auto connections = scope->job->serverConnections();
        if (scope->job->leftBehind() && !connections.empty()) {
            auto promise = std::make_shared<std::promise<std::int64_t>>();
            sweep = promise->get_future().share();
            pool_->submit(TaskContext::makeRoot().withLane(RemoteRequestLane::job),
                          [promise, ledger = scope->ledger, fs = job->fs, connections] {
                              lowerThreadPriority();
                              std::int64_t handled = 0;
                              for (const SFTPConnectionID& connection : connections) {
                                  if (auto server = ledger->server(connection))
                                      handled += LeftoverServerSweep(ledger, fs, connection, *server).runOwnParked();
                              }
                              promise->set_value(handled);
                          });
        }
    }

    std::vector<std::shared_ptr<OneShot<JobState>>> waiters;
    {
        std::lock_guard lock(lock_);
        job->serverSweep = std::move(sweep);
        job->terminal = state;
        job->publishing = false;
        std::erase(open_, job->id);
        waiters.swap(job->waiters);
    }
    for (auto& waiter : waiters) waiter->resume(state);
}

}  // namespace zorvik::fileops
