// The queue with a scripted row executor: ids, scheduling limits and order, cancellation, abort,
// the end of a job and the watchdog; the unwinding of a cancelled rename on a real folder.

#include "FileKitCore/Concurrency/Clock.h"
#include "FileKitCore/Concurrency/TaskContext.h"
#include "FileOps/Engine/ExecutionEngine.h"
#include "FileOps/Engine/RenameStep.h"
#include "FileOps/Engine/EngineFixture.h"
#include "FileOps/Queue/FileOperationQueue.h"
#include "LocalFS/VolumeMemo.h"
#include "Platform/Log.h"
#include "VolumeTopology/TopologyError.h"
#include "VolumeTopology/VolumeTopologyCache.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zorvik::fileops::testing {
namespace ZORVIK_UNITY_ID {

using namespace filekitcore;
using volumetopology::MountInfo;
using volumetopology::PhysicalDevice;
using volumetopology::TopologyError;
using volumetopology::VolumeTopologyCache;
using Kind = EntryState::Kind;
using namespace std::chrono_literals;

constexpr auto patience = 20s;  // bounded waits on conditions, never on time passing

// Rows run as the test says: each row waits until released (unless the script lets it run at
// once) and ends with the state its script gives. Records starts, ends and concurrency per key.
struct ScriptedEngine {
    std::mutex lock;
    std::condition_variable_any changed;
    std::vector<std::string> events;  // "start <target>" / "end <target>"
    std::map<std::string, bool> released;
    bool releaseAll = false;
    int running = 0;
    int mostRunning = 0;
    std::vector<UndoPolicy> policies;
    std::vector<Durability> durabilities;
    std::function<EntryState(const PlannedEntry&)> outcome = [](const PlannedEntry&) { return EntryState::done(); };
    std::function<void(const PlannedEntry&, const ProgressCallback&)> during;

    FileOperationQueue::RowExecutor executor() {
        return [this](const PlannedEntry& row, FileSystem&, UndoPolicy undo, const ProgressCallback& progress,
                      const VolumeAttribution&, Durability durability, ArchiveRowExecutor*, ZipPackRowExecutor*) {
            const std::string name = row.target.posix();
            {
                std::unique_lock guard(lock);
                events.push_back("start " + name);
                policies.push_back(undo);
                durabilities.push_back(durability);
                mostRunning = std::max(mostRunning, ++running);
                changed.notify_all();
            }
            if (during) during(row, progress);
            const auto stop = TaskContext::current().stopToken();
            bool stopped = false;
            {
                std::unique_lock guard(lock);
                changed.wait(guard, stop, [&] { return releaseAll || released[name]; });
                stopped = stop.stop_requested() && !(releaseAll || released[name]);
                --running;
                events.push_back("end " + name);
                changed.notify_all();
            }
            return ExecutionEngine::plainResult(row, stopped ? EntryState::cancelled() : outcome(row));
        };
    }
    void release(const std::string& name) {
        std::lock_guard guard(lock);
        released[name] = true;
        changed.notify_all();
    }
    void releaseEverything() {
        std::lock_guard guard(lock);
        releaseAll = true;
        changed.notify_all();
    }
    bool waitUntil(const std::function<bool()>& condition) {
        std::unique_lock guard(lock);
        return changed.wait_for(guard, patience, condition);
    }
    bool waitForRunning(int n) {
        return waitUntil([&] { return running == n; });
    }
    std::size_t position(const std::string& event) {
        std::lock_guard guard(lock);
        return std::find(events.begin(), events.end(), event) - events.begin();
    }
};

// Mounts by first path component: "ssd", "hdd", "img", "usb" (a removable rotational disk), "nfs".
std::shared_ptr<VolumeTopologyCache> fakeTopology() {
    return std::make_shared<VolumeTopologyCache>(
        [](const FSPath& path) -> std::expected<MountInfo, AnyError> {
            const std::string first = path.components().empty() ? "" : path.components().front();
            if (first != "ssd" && first != "hdd" && first != "img" && first != "usb" && first != "nfs")
                return std::unexpected(AnyError(TopologyError::statfsFailed(path.posix(), ENOENT)));
            MountInfo mount;
            mount.mountPoint = FSPath::local("/" + first);
            mount.deviceNode = first == "nfs" ? "server:/export" : "/dev/" + first + "1";
            mount.fsTypeName = first == "nfs" ? "nfs4" : "ext4";
            mount.isLocal = first != "nfs";
            return mount;
        },
        [](const MountInfo&) -> std::expected<FSCapabilities, AnyError> {
            FSCapabilities c;
            c.probed = true;
            return c;
        },
        [](const std::string& bsdName) -> std::expected<PhysicalDevice, TopologyError> {
            PhysicalDevice disk;
            disk.bsdName = bsdName.substr(0, 3);
            disk.isRotational = disk.bsdName == "hdd" || disk.bsdName == "usb";
            disk.interconnect = disk.bsdName == "img" ? std::string(volumetopology::kVirtualInterface) : "SATA";
            disk.isRemovableMedia = disk.bsdName == "usb";
            return disk;
        });
}

// Waits, within a bound, for a state change that nothing signals to the test.
bool eventually(const std::function<bool()>& condition) {
    const auto until = std::chrono::steady_clock::now() + patience;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::yield();
    }
    return true;
}

PlannedEntry row(PlannedAction action, const FSPath& source, const FSPath& target, std::int64_t size = 0) {
    WalkedEntry walked;
    walked.path = source;
    walked.item.kind = FileKind::file;
    walked.item.physicalSize = size;
    return PlannedEntry{walked, target, std::move(action), std::nullopt};
}
PlannedEntry copyRow(const std::string& source, const std::string& target, std::int64_t size = 0) {
    return row(PlannedAction::copyFile(CommitMode::create), FSPath::local(source), FSPath::local(target), size);
}
OperationPlan planOf(std::vector<PlannedEntry> rows, OperationKind kind = OperationKind::copy) {
    OperationPlan plan;
    plan.entries = std::move(rows);
    plan.operation = kind;
    return plan;
}
OperationPlan copies(const std::string& folder, int count, const std::string& prefix) {
    std::vector<PlannedEntry> rows;
    for (int i = 0; i < count; ++i)
        rows.push_back(copyRow("/src/" + prefix + std::to_string(i), folder + "/" + prefix + std::to_string(i)));
    return planOf(std::move(rows));
}

struct QueueFixture : ::testing::Test {
    ScriptedEngine engine;
    ManualClock clock;
    std::shared_ptr<FileSystem> fs = std::make_shared<localfs::LocalFS>(std::make_shared<VolumeTopologyCache>());
    std::shared_ptr<FileOperationQueue> queue;

    void makeQueue(std::shared_ptr<VolumeTopologyCache> topology = fakeTopology()) {
        FileOperationQueue::Settings settings;
        settings.topology = std::move(topology);
        settings.clock = &clock;
        settings.executor = engine.executor();
        queue = FileOperationQueue::make(std::move(settings));
    }
    void SetUp() override { makeQueue(); }
    std::vector<JobID> submitted;

    void TearDown() override {
        engine.releaseEverything();
        if (!queue) return;
        queue->cancelAll();
        // No row may still be inside the engine once the fixture that owns it is gone.
        for (const JobID& id : submitted) queue->awaitCompletion(id);
    }
    JobID submit(OperationPlan plan, bool ahead = false, UndoPolicy undo = UndoPolicy::none()) {
        const JobID id = queue->submit(std::move(plan), fs, {}, undo, ahead);
        submitted.push_back(id);
        return id;
    }
    Kind kindOf(JobID id, const std::string& source, PlannedAction::Form form = PlannedAction::Form::copyFile) {
        return queue->entryState(id, FSPath::local(source), form)->kind();
    }
};

TEST_F(QueueFixture, IdsEmptyPlansAndTheFixedUndoPolicy) {
    const JobID first = submit(planOf({}));
    const JobID second = submit(planOf({}));
    EXPECT_EQ(first.description(), "job-1");
    EXPECT_EQ(second.description(), "job-2");
    EXPECT_EQ(queue->state(first), JobState::completed);
    EXPECT_EQ(queue->awaitCompletion(first), JobState::completed);
    EXPECT_EQ(queue->state(JobID{99}), std::nullopt);
    EXPECT_EQ(queue->awaitCompletion(JobID{99}), std::nullopt);
    EXPECT_FALSE(queue->summary(JobID{99}));

    engine.releaseEverything();
    const JobID rename = submit(planOf({row(PlannedAction::renameEntry(false), FSPath::local("/ssd/a"),
                                            FSPath::local("/ssd/b"))},
                                       OperationKind::rename),
                                false, UndoPolicy::none());
    EXPECT_EQ(queue->awaitCompletion(rename), JobState::completed);
    const JobID removal = submit(planOf({row(PlannedAction::removeSourceFile(), FSPath::local("/ssd/c"),
                                             FSPath::local("/ssd/c"))},
                                        OperationKind::delete_),
                                 false, UndoPolicy::capture());
    EXPECT_EQ(queue->awaitCompletion(removal), JobState::completed);
    ASSERT_EQ(engine.policies.size(), 2u);
    EXPECT_EQ(engine.policies[0], UndoPolicy::capture());
    EXPECT_EQ(engine.policies[1], UndoPolicy::none());
    // Ended jobs stay answerable.
    EXPECT_EQ(queue->journal(rename)->entries().size(), 1u);
    EXPECT_EQ(queue->summary(removal)->total, 1u);
}

// A running job's journal is the rows as they stood when asked; an ended job's is one final
// journal that every asker shares.
TEST_F(QueueFixture, AJournalAskedWhileTheJobRunsStaysAsItWasAndAnEndedOneIsShared) {
    const JobID id = submit(copies("/ssd/t", 2, "f"));
    engine.release("/ssd/t/f0");  // f1 is held until released
    ASSERT_TRUE(eventually([&] { return kindOf(id, "/src/f0") == Kind::done; }));
    const auto running = queue->journal(id);
    ASSERT_TRUE(running);
    EXPECT_EQ(running->entries().size(), 1u);
    EXPECT_NE(queue->journal(id), running);

    engine.release("/ssd/t/f1");
    ASSERT_EQ(queue->awaitCompletion(id), JobState::completed);
    EXPECT_EQ(running->entries().size(), 1u);
    const auto ended = queue->journal(id);
    ASSERT_TRUE(ended);
    EXPECT_EQ(ended->entries().size(), 2u);
    EXPECT_EQ(queue->journal(id), ended);
    EXPECT_EQ(queue->journal(JobID{99}), nullptr);
}

// Rows of one job share one volume memo, whichever thread runs them; another job has its own.
TEST_F(QueueFixture, TheRowsOfAJobShareOneVolumeMemo) {
    std::mutex seenLock;
    std::map<std::string, std::shared_ptr<localfs::VolumeMemo>> seen;
    engine.during = [&](const PlannedEntry& r, const ProgressCallback&) {
        std::lock_guard guard(seenLock);
        seen[r.target.posix()] = localfs::VolumeMemo::current();
    };
    engine.releaseEverything();
    const JobID a = submit(copies("/hdd/t", 3, "a"));
    const JobID b = submit(copies("/ssd/t", 6, "b"));
    EXPECT_EQ(queue->awaitCompletion(a), JobState::completed);
    EXPECT_EQ(queue->awaitCompletion(b), JobState::completed);
    ASSERT_EQ(seen.size(), 9u);
    ASSERT_TRUE(seen["/hdd/t/a0"]);
    ASSERT_TRUE(seen["/ssd/t/b0"]);
    EXPECT_NE(seen["/hdd/t/a0"], seen["/ssd/t/b0"]);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(seen["/hdd/t/a" + std::to_string(i)], seen["/hdd/t/a0"]);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(seen["/ssd/t/b" + std::to_string(i)], seen["/ssd/t/b0"]);
    // Outside a row there is none.
    EXPECT_FALSE(localfs::VolumeMemo::current());
}

TEST_F(QueueFixture, TransferLimitsPerKeyAcrossTwoJobs) {
    struct Case {
        const char* folder;
        int limit;
    };
    for (const Case& c : {Case{"/ssd/t", 4}, Case{"/img/t", 4}, Case{"/nfs/t", 4}, Case{"/hdd/t", 1},
                          Case{"/unknown/t", 1}}) {
        SCOPED_TRACE(c.folder);
        engine.mostRunning = 0;
        engine.releaseAll = false;
        const JobID a = submit(copies(c.folder, 6, "a"));
        const JobID b = submit(copies(c.folder, 6, "b"));
        ASSERT_TRUE(engine.waitForRunning(c.limit));
        // The first job in order takes every free slot.
        for (int i = 0; i < c.limit; ++i)
            EXPECT_EQ(kindOf(a, "/src/a" + std::to_string(i)), Kind::running);
        EXPECT_EQ(kindOf(b, "/src/b0"), Kind::pending);
        engine.releaseEverything();
        EXPECT_EQ(queue->awaitCompletion(a), JobState::completed);
        EXPECT_EQ(queue->awaitCompletion(b), JobState::completed);
        EXPECT_EQ(engine.mostRunning, c.limit);
    }
}

TEST_F(QueueFixture, AJobAheadAndAJobReadingAnArchiveRunOnTheirOwn) {
    const JobID first = submit(copies("/hdd/t", 2, "a"));
    ASSERT_TRUE(engine.waitForRunning(1));
    const JobID second = submit(copies("/hdd/t", 1, "b"));
    const JobID ahead = submit(copies("/hdd/t", 1, "c"), true);
    engine.release("/hdd/t/a0");
    // The job put ahead gets the freed slot, before the rest of the first job.
    ASSERT_TRUE(engine.waitUntil([&] { return engine.events.back() == "start /hdd/t/c0"; }));
    EXPECT_EQ(kindOf(first, "/src/a1"), Kind::pending);
    EXPECT_EQ(kindOf(second, "/src/b0"), Kind::pending);

    OperationPlan fromArchive = copies("/ssd/x", 3, "z");
    for (auto& entry : fromArchive.entries) entry.source.path = FSPath(FSEndpoint::archive(ArchiveID()), "/inner");
    const JobID archive = submit(std::move(fromArchive));
    EXPECT_EQ(queue->profile(archive)->key, "archive-job-job-4");
    EXPECT_TRUE(queue->profile(archive)->serial);
    engine.releaseEverything();
    EXPECT_EQ(queue->awaitCompletion(archive), JobState::completed);
    EXPECT_EQ(queue->awaitCompletion(ahead), JobState::completed);
}

TEST_F(QueueFixture, RemovalsWaitForTransfersAndTransfersForTheirFolder) {
    engine.outcome = [](const PlannedEntry& r) {
        return r.action.form() == PlannedAction::Form::makeDirectory ? EntryState::failed(ErrorBucket::askUser)
                                                                     : EntryState::done();
    };
    engine.releaseEverything();
    const JobID id = submit(planOf({
        row(PlannedAction::makeDirectory(), FSPath::local("/ssd/src/d"), FSPath::local("/ssd/t/d")),
        copyRow("/ssd/src/d/f", "/ssd/t/d/f"),
        copyRow("/ssd/src/d/g", "/ssd/t/d/g"),
        row(PlannedAction::removeSourceFile(), FSPath::local("/ssd/src/d/f"), FSPath::local("/ssd/src/d/f")),
    }, OperationKind::move));
    EXPECT_EQ(queue->awaitCompletion(id), JobState::completed);  // a failed row alone does not abort
    EXPECT_LT(engine.position("end /ssd/t/d"), engine.position("start /ssd/t/d/f"));
    EXPECT_LT(engine.position("end /ssd/t/d/f"), engine.position("start /ssd/src/d/f"));
    EXPECT_LT(engine.position("end /ssd/t/d/g"), engine.position("start /ssd/src/d/f"));
    EXPECT_EQ(queue->summary(id)->loudCount(), 1u);
}

TEST_F(QueueFixture, CancellingRowsJobsAndEverything) {
    const JobID id = submit(copies("/hdd/t", 3, "a"));
    ASSERT_TRUE(engine.waitForRunning(1));
    // A pending row ends at once and never starts.
    queue->cancelEntry(id, FSPath::local("/src/a1"), PlannedAction::Form::copyFile);
    EXPECT_EQ(kindOf(id, "/src/a1"), Kind::cancelled);
    // A running row shows cancelled at once and counts as finished; its context is stopped.
    queue->cancelEntry(id, FSPath::local("/src/a0"), PlannedAction::Form::copyFile);
    EXPECT_EQ(kindOf(id, "/src/a0"), Kind::cancelled);
    EXPECT_GE(queue->progress(id)->rowsFinished, 2);
    engine.releaseEverything();
    EXPECT_EQ(queue->awaitCompletion(id), JobState::completed);
    EXPECT_EQ(kindOf(id, "/src/a2"), Kind::done);
    EXPECT_EQ(engine.position("start /hdd/t/a1"), engine.events.size());  // never started

    engine.releaseAll = false;
    const JobID whole = submit(copies("/hdd/u", 3, "b"));
    const JobID other = submit(copies("/hdd/v", 2, "c"));
    ASSERT_TRUE(engine.waitForRunning(1));
    queue->cancelJob(whole);
    queue->cancelJob(whole);  // twice changes nothing
    EXPECT_EQ(queue->awaitCompletion(whole), JobState::cancelled);
    queue->cancelAll();
    EXPECT_EQ(queue->awaitCompletion(other), JobState::cancelled);
    EXPECT_EQ(queue->summary(other)->cancelled, 2u);
}

TEST_F(QueueFixture, AnAbortCancelsOnlyPendingRowsAndAnyFailureAbortsARename) {
    engine.outcome = [](const PlannedEntry& r) {
        return r.target.posix() == "/ssd/t/a0" ? EntryState::failed(ErrorBucket::abortJob) : EntryState::done();
    };
    const JobID id = submit(copies("/ssd/t", 6, "a"));
    ASSERT_TRUE(engine.waitForRunning(4));
    engine.release("/ssd/t/a0");
    ASSERT_TRUE(eventually([&] { return kindOf(id, "/src/a4") == Kind::cancelled; }));
    EXPECT_EQ(kindOf(id, "/src/a1"), Kind::running);  // running rows go on to their end
    engine.releaseEverything();
    EXPECT_EQ(queue->awaitCompletion(id), JobState::aborted);
    queue->cancelJob(id);
    EXPECT_EQ(queue->state(id), JobState::aborted);
    EXPECT_EQ(kindOf(id, "/src/a1"), Kind::done);

    engine.outcome = [](const PlannedEntry&) { return EntryState::failed(ErrorBucket::askUser); };
    const JobID rename = submit(planOf({row(PlannedAction::renameEntry(false), FSPath::local("/ssd/a"),
                                            FSPath::local("/ssd/b")),
                                        row(PlannedAction::renameEntry(false), FSPath::local("/ssd/c"),
                                            FSPath::local("/ssd/d"))},
                                       OperationKind::rename));
    EXPECT_EQ(queue->awaitCompletion(rename), JobState::aborted);
    EXPECT_EQ(kindOf(rename, "/ssd/c", PlannedAction::Form::renameEntry), Kind::cancelled);
}

TEST_F(QueueFixture, NeedsAttentionAndProgressWithPlannedClones) {
    engine.outcome = [](const PlannedEntry& r) {
        return r.target.posix() == "/ssd/t/a1" ? EntryState::needsAttention() : EntryState::done();
    };
    engine.during = [](const PlannedEntry& r, const ProgressCallback& progress) {
        if (r.target.posix() == "/ssd/t/a0") progress(CopyProgress{300, 1000, false});
    };
    OperationPlan plan = copies("/ssd/t", 2, "a");
    // Progress counts the bytes a copy reports, the files' logical sizes, not the blocks they take.
    plan.entries[0].source.item.logicalSize = 1000;
    plan.entries[1].source.item.logicalSize = 500;
    for (auto& row : plan.entries) row.source.item.physicalSize = 4096;
    const JobID id = submit(std::move(plan));
    ASSERT_TRUE(engine.waitForRunning(2));
    ASSERT_TRUE(eventually([&] { return queue->progress(id)->bytesInFlight == 300; }));
    EXPECT_EQ(queue->progress(id), (JobProgress{2, 0, 1500, 0, 300}));
    engine.releaseEverything();
    EXPECT_EQ(queue->awaitCompletion(id), JobState::attentionRequired);
    EXPECT_EQ(queue->needsAttention(id).size(), 1u);
}

TEST_F(QueueFixture, AnUnresolvableAnchorLogsOnceAndRunsOneTransferAtATime) {
    std::vector<std::string> lines;
    std::mutex linesLock;
    platform::LogCapture capture([&](const platform::LogLine& line) {
        std::lock_guard guard(linesLock);
        if (line.category == "queue") lines.push_back(line.message);
    });
    const JobID id = submit(copies("/nowhere/t", 4, "a"));
    ASSERT_TRUE(engine.waitForRunning(1));
    EXPECT_EQ(queue->profile(id)->key, "/nowhere/t");
    engine.releaseEverything();
    EXPECT_EQ(queue->awaitCompletion(id), JobState::completed);
    EXPECT_EQ(engine.mostRunning, 1);
    std::lock_guard guard(linesLock);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].starts_with("Scheduling-Profil nicht aufloesbar"));
}

// A backend that only counts flushes; the scripted rows do everything else.
struct FlushCounter : testsupport::FaultyFileSystem {
    localfs::LocalFS local{std::make_shared<VolumeTopologyCache>()};
    FlushCounter() : FaultyFileSystem(local) {}
    std::mutex lock;
    std::vector<std::string> flushed;
    FSResult<void> flushTemp(const FSPath& temp, Durability durability) override {
        std::lock_guard guard(lock);
        if (durability == Durability::full) flushed.push_back(temp.posix());
        return {};
    }
};

TEST_F(QueueFixture, TheFinalFlushOnlyWhenTheLastDoneRowOnRemovableMediaWasNotFlushed) {
    struct Case {
        const char* what;
        std::string failing;  // the row that fails
        std::vector<std::string> flushed;
    };
    const Case cases[] = {
        {"the planned last row ran with full durability", "", {}},
        {"the last row failed", "/usb/t/a2", {"/usb/t/a1"}},
    };
    engine.releaseEverything();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto counter = std::make_shared<FlushCounter>();
        engine.durabilities.clear();
        engine.outcome = [&](const PlannedEntry& r) {
            return r.target.posix() == c.failing ? EntryState::failed(ErrorBucket::retry) : EntryState::done();
        };
        const JobID id = queue->submit(copies("/usb/t", 3, "a"), counter, {}, UndoPolicy::none());
        EXPECT_EQ(queue->awaitCompletion(id), JobState::completed);
        EXPECT_EQ(counter->flushed, c.flushed);
        EXPECT_EQ(std::count(engine.durabilities.begin(), engine.durabilities.end(), Durability::full), 1);
    }
}

TEST_F(QueueFixture, TheWatchdogMarksASilentNetworkRowAndClearsItAfterItsNextReport) {
    std::mutex reportLock;
    ProgressCallback report;
    engine.during = [&](const PlannedEntry&, const ProgressCallback& progress) {
        std::lock_guard guard(reportLock);
        report = progress;
    };
    const SFTPConnectionID connection;
    const JobID id = submit(planOf({row(PlannedAction::copyFile(CommitMode::create), FSPath::local("/ssd/a"),
                                        FSPath(FSEndpoint::sftp(connection), "/home/u/a"))}));
    EXPECT_EQ(queue->profile(id)->key, "sftp:" + connection.uuid.text());
    ASSERT_TRUE(eventually([&] {
        std::lock_guard guard(reportLock);
        return static_cast<bool>(report);
    }));
    ASSERT_TRUE(clock.waitForSleepers(1, patience));
    clock.advance(29s);
    EXPECT_EQ(kindOf(id, "/ssd/a"), Kind::running);
    clock.advance(1s);
    ASSERT_TRUE(clock.waitForSleepers(1, patience));
    EXPECT_EQ(kindOf(id, "/ssd/a"), Kind::serverUnresponsive);
    clock.advance(10s);
    {
        std::lock_guard guard(reportLock);
        EXPECT_TRUE(report(CopyProgress{1, 2, true}));  // a poll is no sign of life
        EXPECT_TRUE(report(CopyProgress{10, 20, false}));
    }
    clock.advance(20s);
    ASSERT_TRUE(clock.waitForSleepers(1, patience));
    EXPECT_EQ(kindOf(id, "/ssd/a"), Kind::running);
    queue->cancelJob(id);
    EXPECT_EQ(queue->awaitCompletion(id), JobState::cancelled);
}

// A row yields the disk (lowest best-effort I/O class) but runs at the processor priority of the
// program that submitted it: a lowered nice left rows waiting to run whenever the processors
// were all busy.
TEST(FileOperationQueuePriority, RowsKeepTheProcessorPriorityAndLowerTheirIOPriority) {
    std::mutex lock;
    std::vector<std::pair<int, long>> seen;  // nice and I/O priority of each row's thread
    FileOperationQueue::Settings settings;
    settings.executor = [&](const PlannedEntry& r, FileSystem&, UndoPolicy, const ProgressCallback&,
                            const VolumeAttribution&, Durability, ArchiveRowExecutor*, ZipPackRowExecutor*) {
        errno = 0;
        const int nice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)));
        constexpr int ioprioWhoProcess = 1;
        const long io = ::syscall(SYS_ioprio_get, ioprioWhoProcess, 0);
        std::lock_guard guard(lock);
        seen.emplace_back(nice, io);
        return ExecutionEngine::plainResult(r, EntryState::done());
    };
    auto queue = FileOperationQueue::make(std::move(settings));
    auto fs = std::make_shared<localfs::LocalFS>(std::make_shared<VolumeTopologyCache>());
    errno = 0;
    const int ours = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)));
    ASSERT_EQ(errno, 0);
    const JobID id = queue->submit(copies("/dst", 3, "p"), fs, {}, UndoPolicy::none());
    ASSERT_EQ(queue->awaitCompletion(id), JobState::completed);
    constexpr long bestEffortLowest = (2L << 13) | 7;
    std::lock_guard guard(lock);
    ASSERT_EQ(seen.size(), 3u);
    for (const auto& [nice, io] : seen) {
        EXPECT_EQ(nice, ours);
        EXPECT_EQ(io, bestEffortLowest);
    }
}

// A real two-leg rename, cancelled between its legs: the entry goes back to its old name.
TEST(FileOperationQueueRename, ACancelledRenameJobMovesParkedEntriesBack) {
    EngineFixture disk;
    LedgerScope ledger;
    disk.write("a", "A");
    const FSPath intermediate = RenameStep::intermediateName(disk.at(""));
    std::mutex lock;
    std::condition_variable_any changed;
    bool secondLegWaiting = false;
    FileOperationQueue::Settings settings;
    settings.leftovers = ledger.ledger;
    settings.executor = [&](const PlannedEntry& r, FileSystem& fs, UndoPolicy undo, const ProgressCallback& progress,
                            const VolumeAttribution& attributor, Durability durability, ArchiveRowExecutor*,
                            ZipPackRowExecutor*) {
        if (r.source.path == intermediate) {
            std::unique_lock guard(lock);
            secondLegWaiting = true;
            changed.notify_all();
            changed.wait(guard, TaskContext::current().stopToken(), [] { return false; });
            return ExecutionEngine::plainResult(r, EntryState::cancelled());
        }
        return ExecutionEngine::execute(r, fs, undo, progress, attributor, durability);
    };
    auto queue = FileOperationQueue::make(std::move(settings));
    auto fs = std::shared_ptr<FileSystem>(&disk.local, [](FileSystem*) {});
    const JobID id = queue->submit(
        planOf({disk.row(PlannedAction::renameEntry(true), disk.at("a"), intermediate),
                row(PlannedAction::renameEntry(false), intermediate, disk.at("A"))},
               OperationKind::rename),
        fs, {}, UndoPolicy::none());
    {
        std::unique_lock guard(lock);
        ASSERT_TRUE(changed.wait_for(guard, patience, [&] { return secondLegWaiting; }));
    }
    EXPECT_TRUE(disk.exists(*intermediate.lastComponent()));
    queue->cancelEntry(id, intermediate, PlannedAction::Form::renameEntry);
    EXPECT_EQ(queue->awaitCompletion(id), JobState::cancelled);
    EXPECT_EQ(disk.read("a"), "A");
    EXPECT_TRUE(disk.hiddenNames().empty());
    EXPECT_EQ(queue->entryState(id, disk.at("a"), PlannedAction::Form::renameEntry)->kind(), Kind::cancelled);
}

}  // namespace ZORVIK_UNITY_ID
}  // namespace zorvik::fileops::testing
