// File jobs end to end, against the system's own tools on the same trees in one run.
//
//   JobBench [SOURCE_TREE SOURCE_FILE [TARGET_FOLDER]]
//
// The road of a key press: the window's workspace store with the application's services (local
// backend, queue with an armed leftover ledger, volume resolver), offscreen, Ctrl+A then F5 or F8
// in a pane, until the job has ended:
// 1. 20,000 small files (4 KiB each) in one folder, copied into an empty folder, against `cp -a`;
//    and the time from the key press to the first row of the queue list (a planned job or the
//    planning row) and to the submitted job.
// 2. The same 20,000 files moved to the trash, against `gio trash` (both into a trash below a
//    temporary home).
// 3. Planning a copy of 100,000 entries (1,000 folders of 99 files), from the key press to the
//    submitted job, against `find -printf` over the same tree; the job is cancelled then.
// The engine alone, planned through Planner and run through FileOperationQueue:
// 4. A tree of 10,000 small files (4 KiB each in 100 folders) against `cp -a`.
// 5. One 1 GiB file against `cp`.
// Without arguments the trees of 4 and 5 are made in a temporary folder and removed afterwards;
// 1 to 3 always make theirs there. Each figure is the best of a few runs (JOBBENCH_RUNS of them,
// each figure printed per run too); the key-press roads also report the median ratio of the runs
// paired with the tool's run right after them, with the least and the greatest. JOBBENCH_ROAD_ONLY leaves out 4 and 5; JOBBENCH_PLANNING_ONLY
// runs 3 alone (for a profile of the planning road); JOBBENCH_COPY_ONLY runs 1 alone (with
// JOBBENCH_ROAD_ONLY: for a profile of the copy road).

#include "Platform/HeapPolicy.h"
#include "App/Services/AppServices.h"
#include "BenchSupport.h"
#include "LedgerQueueSupport.h"
#include "Commands/CommandRegistry.h"
#include "Commands/Jobs/JobTracker.h"
#include "Commands/Keymap/Keymap.h"
#include "Commands/Workspace/WorkspaceStore.h"
#include "FileKitCore/Concurrency/WorkerPool.h"
#include "PaneUI/Concurrency/QtMainQueue.h"
#include "FileKitCore/Uuid.h"
#include "FileOps/Leftovers/LeftoverLedger.h"
#include "FileOps/Leftovers/LeftoverStartup.h"
#include "FileOps/Leftovers/LeftoverVolumes.h"
#include "FileOps/Planning/ConflictLedger.h"
#include "FileOps/Planning/Planner.h"
#include "FileOps/Queue/FileOperationQueue.h"
#include "LocalFS/LocalFS.h"
#include "VolumeTopology/VolumeTopologyCache.h"

#include <QApplication>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

using namespace zorvik;
using namespace zorvik::fileops;
using filekitcore::FSPath;
namespace fs = std::filesystem;

namespace {

constexpr int kRuns = 3;


struct Timing {
    double planning = 1e9;
    double execution = 1e9;
    std::size_t rows = 0;
    std::int64_t bytes = 0;
    double total() const { return planning + execution; }
};

// Plans and runs one copy of `source` into `target` (emptied first) through the queue.
Timing copyJob(const fs::path& source, const fs::path& target, const std::shared_ptr<localfs::LocalFS>& local,
               const std::shared_ptr<FileOperationQueue>& queue) {
    Timing best;
    for (int run = 0; run < kRuns; ++run) {
        fs::remove_all(target);
        fs::create_directories(target);
        ::sync();
        Timing t;
        std::optional<OperationPlan> plan;
        t.planning = bench::secondsOf([&] {
            auto planned = Planner::plan({FSPath::local(source.string())}, FSPath::local(target.string()),
                                         OperationKind::copy, *local, "", ConflictLedger(), {}, {}, {});
            if (planned) plan = std::move(*planned);
        });
        if (!plan) {
            std::fprintf(stderr, "planning failed\n");
            return best;
        }
        t.rows = plan->entries.size();
        t.bytes = plan->writtenBytes();
        std::optional<filekitcore::JobState> state;
        t.execution = bench::secondsOf([&] {
            const JobID id = queue->submit(std::move(*plan), local, {}, UndoPolicy::none());
            state = queue->awaitCompletion(id);
        });
        if (state != filekitcore::JobState::completed) std::fprintf(stderr, "the job did not complete\n");
        if (t.total() < best.total()) best = t;
    }
    return best;
}

double bestOf(const std::string& command, const fs::path& target) {
    double best = -1;
    for (int run = 0; run < kRuns; ++run) {
        fs::remove_all(target);
        fs::create_directories(target.parent_path());
        ::sync();
        const double seconds = bench::secondsOfCommand(command);
        if (seconds >= 0 && (best < 0 || seconds < best)) best = seconds;
    }
    return best;
}


// --- The road of a key press ---------------------------------------------------------------

using SteadyClock = std::chrono::steady_clock;

double secondsSince(SteadyClock::time_point start) {
    return std::chrono::duration<double>(SteadyClock::now() - start).count();
}

// Runs the event loop until `done` holds; false after two minutes.
bool runUntil(const std::function<bool()>& done) {
    const auto start = SteadyClock::now();
    while (!done()) {
        QApplication::processEvents(QEventLoop::AllEvents, 1);
        if (secondsSince(start) > 600) return false;
    }
    return true;
}

void makeFlatFolder(const fs::path& folder, int files, std::size_t bytes) {
    fs::create_directories(folder);
    for (int i = 0; i < files; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "f%05d", i);
        bench::writeRandomFile(folder / name, bytes, static_cast<std::uint64_t>(i));
    }
}

struct RoadTiming {
    double firstRow = -1;   // key press to the first row of the queue list
    double submitted = -1;  // key press to the job in the queue (planning done)
    double total = -1;      // key press to the job's end
    bool ok = false;
};

// One window over the application's services, showing `left` and `right`.
class Road {
public:
    Road(const fs::path& support, filekitcore::MainQueue& queue, filekitcore::WorkerPool& workers) : queue_(queue), workers_(workers) {
        auto volumes = std::make_shared<SystemLeftoverVolumes>();
        ledger_ = std::make_shared<LeftoverLedger>(LeftoverStartup::ledgerRoot(support), filekitcore::Uuid::random(), volumes);
        topology_ = std::make_shared<volumetopology::VolumeTopologyCache>();
        launch_ = LeftoverStartup::run(ledger_, LeftoverStartup::lockRoot(support),
                                       std::make_shared<localfs::LocalFS>(topology_), volumes);
        if (!launch_.lock) std::fprintf(stderr, "no instance lock: the ledger stays unarmed\n");
        services_ = std::make_unique<app::AppServices>(
            app::AppServices::make(commands::OperationDefaults{}, nullptr, ledger_, queue_, workers_));
        registry_ = std::make_shared<const commands::CommandRegistry>(commands::CommandRegistry::standard({}));
    }
    ~Road() {
        store_.reset();
        QApplication::processEvents();
    }

    bool show(const fs::path& left, const fs::path& right) {
        store_.reset();
        commands::WorkspaceStore::Config config;
        config.services = services_->services;
        config.leftStart = FSPath::local(left.string());
        config.rightStart = FSPath::local(right.string());
        config.keymap = commands::Keymap::builtInPreset();
        config.registry = registry_;
        config.pollInterval = std::chrono::milliseconds(250);
        config.watchDebounce = std::chrono::milliseconds(150);
        config.undoCapacity = 10;
        config.mainQueue = &queue_;
        config.workers = &workers_;
        store_ = commands::WorkspaceStore::make(std::move(config));
        return runUntil([&] {
            return !store_->left().pane().listing.isLoading() && !store_->right().pane().listing.isLoading();
        });
    }

    bool press(const char* chord) {
        bool done = false;
        store_->perform(*commands::KeyChord::parse(chord), [&](commands::WorkspaceStore::ChordResult) { done = true; });
        return runUntil([&] { return done; });
    }

    // Ctrl+A, then the key; until the job has ended, or until it is submitted and then cancelled.
    RoadTiming run(const char* key, bool cancelWhenSubmitted) {
        RoadTiming t;
        if (!press("cmd+a")) return t;
        auto& tracker = store_->jobs();
        const std::size_t jobsBefore = tracker.jobs().size();
        const auto start = SteadyClock::now();
        bool commandDone = false;
        store_->perform(*commands::KeyChord::parse(key), [&](commands::WorkspaceStore::ChordResult) { commandDone = true; });
        auto rows = [&] { return tracker.jobs().size() + tracker.activities().size(); };
        if (!runUntil([&] { return rows() > jobsBefore || commandDone; })) return t;
        t.firstRow = secondsSince(start);
        if (!runUntil([&] { return tracker.jobs().size() > jobsBefore || commandDone; })) return t;
        if (!runUntil([&] { return tracker.jobs().size() > jobsBefore; })) return t;
        t.submitted = secondsSince(start);
        std::vector<fileops::JobID> ids;
        for (std::size_t i = jobsBefore; i < tracker.jobs().size(); ++i) ids.push_back(tracker.jobs()[i].id);
        if (cancelWhenSubmitted)
            for (const auto& id : ids) services_->services.queue->cancelJob(id);
        bool completed = true;
        for (const auto& id : ids) {
            const auto state = services_->services.queue->awaitCompletion(id);
            completed = completed && state == filekitcore::JobState::completed;
        }
        t.total = secondsSince(start);
        runUntil([&] { return commandDone; });
        t.ok = cancelWhenSubmitted || completed;
        if (!t.ok) std::fprintf(stderr, "a job did not complete\n");
        return t;
    }

private:
    filekitcore::MainQueue& queue_;
    filekitcore::WorkerPool& workers_;
    std::shared_ptr<LeftoverLedger> ledger_;
    std::shared_ptr<volumetopology::VolumeTopologyCache> topology_;
    LeftoverStartup::Launch launch_;
    std::unique_ptr<app::AppServices> services_;
    std::shared_ptr<const commands::CommandRegistry> registry_;
    std::shared_ptr<commands::WorkspaceStore> store_;

public:
    commands::WorkspaceStore& store() { return *store_; }
};

void emptyTrash(const fs::path& home) {
    std::error_code ec;
    fs::remove_all(home / "data" / "Trash", ec);
}

// The key press's milestones of a road's best run, or that none of its runs finished.
void reportRoad(const char* what, const RoadTiming& t) {
    if (!t.ok) {
        std::printf("%s: did not finish\n", what);
        return;
    }
    std::printf("%s: first queue row %.1f ms, submitted %.3f s, ended %.3f s\n", what, t.firstRow * 1000, t.submitted,
                t.total);
}

void keep(RoadTiming& best, const RoadTiming& t) {
    if (!t.ok) return;
    auto better = [](double& b, double v) {
        if (v >= 0 && (b < 0 || v < b)) b = v;
    };
    better(best.firstRow, t.firstRow);
    better(best.submitted, t.submitted);
    better(best.total, t.total);
    best.ok = true;
}

void roadBenchmarks(const fs::path& work, filekitcore::MainQueue& queue, filekitcore::WorkerPool& workers) {
    constexpr int kFiles = 20000;
    const fs::path home = work / "home";
    fs::create_directories(home / "data");
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);

    std::printf("making %d files of 4 KiB in one folder and 100,000 entries in 1,000 folders ...\n", kFiles);
    const fs::path flat = work / "flat";
    makeFlatFolder(flat, kFiles, 4096);
    const fs::path wide = work / "wide";
    const bool copyOnly = std::getenv("JOBBENCH_COPY_ONLY") != nullptr;
    for (int d = 0; d < (copyOnly ? 0 : 1000); ++d) {
        char name[32];
        std::snprintf(name, sizeof name, "d%04d", d);
        fs::create_directories(wide / name);
        for (int f = 0; f < 99; ++f) {
            const fs::path file = wide / name / ("f" + std::to_string(f));
            const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
            if (fd >= 0) ::close(fd);
        }
    }

    Road road(work / "road-support", queue, workers);
    RoadTiming copy, trash, planning;
    double cpBest = -1, gioBest = -1, findBest = -1;
    // Each run of ours and the tool's run after it, for the paired ratios.
    std::vector<double> copyRuns, cpRuns, trashRuns, gioRuns, planRuns, findRuns;
    auto better = [](double& b, double v) {
        if (v >= 0 && (b < 0 || v < b)) b = v;
    };
    const char* runsText = std::getenv("JOBBENCH_RUNS");
    const int runs = runsText ? std::max(1, std::atoi(runsText)) : kRuns;
    const bool planningOnly = std::getenv("JOBBENCH_PLANNING_ONLY") != nullptr;
    for (int run = 0; run < runs; ++run) {
        std::error_code ec;
        if (!planningOnly) {
            const fs::path ours = work / "road-copy";
            const fs::path theirs = work / "cp-copy";
            fs::remove_all(ours, ec);
            fs::remove_all(theirs, ec);
            fs::create_directories(ours);
            emptyTrash(home);
            ::sync();
            if (!road.show(flat, ours)) return;
            const RoadTiming copied = road.run("F5", false);
            keep(copy, copied);
            if (copied.ok) std::printf("  run %d: copy %.3f s (first row %.1f ms)\n", run + 1, copied.total, copied.firstRow * 1000);
            else std::printf("  run %d: copy did not finish\n", run + 1);
            ::sync();
            const double cp = bench::secondsOfCommand("cp -a '" + flat.string() + "' '" + theirs.string() + "'");
            better(cpBest, cp);
            copyRuns.push_back(copied.ok ? copied.total : -1);
            cpRuns.push_back(cp);
            if (copyOnly) continue;

            // The copies go to the trash: ours by F8 in the copy, theirs by gio.
            ::sync();
            if (!road.show(ours, flat)) return;
            const RoadTiming trashed = road.run("F8", false);
            keep(trash, trashed);
            ::sync();
            const double gio = bench::secondsOfCommand("find '" + theirs.string() +
                                                       "' -mindepth 1 -maxdepth 1 -exec gio trash -- {} +");
            better(gioBest, gio);
            trashRuns.push_back(trashed.ok ? trashed.total : -1);
            gioRuns.push_back(gio);
            emptyTrash(home);
        }

        const fs::path planned = work / "road-plan";
        fs::remove_all(planned, ec);
        fs::create_directories(planned);
        ::sync();
        if (!road.show(wide, planned)) return;
        const RoadTiming plannedRun = road.run("F5", true);
        keep(planning, plannedRun);
        ::sync();
        const double found = bench::secondsOfCommand("find '" + wide.string() + "' -printf '%p %s %T@\\n'");
        better(findBest, found);
        planRuns.push_back(plannedRun.ok ? plannedRun.submitted : -1);
        findRuns.push_back(found);
        if (plannedRun.ok)
            std::printf("  run %d: planning %.3f s, find -printf %.3f s (%.2fx)\n", run + 1, plannedRun.submitted, found,
                        found > 0 ? plannedRun.submitted / found : 0.0);
        else std::printf("  run %d: planning did not finish\n", run + 1);
    }
    if (!planningOnly) {
        reportRoad(("copy of " + std::to_string(kFiles) + " files").c_str(), copy);
        bench::reportRatio("20,000 files copied (key to end)", copy.total, "cp -a", cpBest);
        bench::reportPairedRatios("20,000 files copied (key to end)", copyRuns, "cp -a", cpRuns);
        if (!copyOnly) {
            reportRoad(("trash of " + std::to_string(kFiles) + " files").c_str(), trash);
            bench::reportRatio("20,000 files trashed (key to end)", trash.total, "gio trash", gioBest);
            bench::reportPairedRatios("20,000 files trashed (key to end)", trashRuns, "gio trash", gioRuns);
        }
    }
    if (copyOnly) {
        std::error_code ec;
        fs::remove_all(flat, ec);
        fs::remove_all(wide, ec);
        return;
    }
    if (planning.ok) std::printf("planning of 100,000 entries: first queue row %.1f ms\n", planning.firstRow * 1000);
    else std::printf("planning of 100,000 entries: did not finish\n");
    bench::reportRatio("100,000 entries planned (key to job)", planning.submitted, "find -printf", findBest);
    bench::reportPairedRatios("100,000 entries planned (key to job)", planRuns, "find -printf", findRuns);
    const double firstRow = planningOnly ? planning.firstRow : std::max({copy.firstRow, trash.firstRow, planning.firstRow});
    if (planning.ok && (planningOnly || (copy.ok && trash.ok)))
        std::printf("%-40s %8.1f ms  aim 100 ms\n", "first queue row (worst of the three)", firstRow * 1000);
    else std::printf("%-40s did not finish\n", "first queue row (worst of the three)");
    std::error_code ec;
    fs::remove_all(flat, ec);
    fs::remove_all(wide, ec);
}

}  // namespace

int main(int argc, char** argv) {
    platform::applyHeapPolicy();  // as the application runs
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const fs::path work = fs::temp_directory_path() / ("zorvik-jobbench-" + std::to_string(::getpid()));
    fs::create_directories(work);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication application(argc, argv);
    {
        paneui::QtMainQueue mainQueue;
        filekitcore::WorkerPool workers("jobbench", 8);
        roadBenchmarks(work, mainQueue, workers);
        QApplication::processEvents();
    }
    if (std::getenv("JOBBENCH_ROAD_ONLY")) {
        std::error_code ec;
        fs::remove_all(work, ec);
        return 0;
    }
    fs::path tree = work / "tree";
    fs::path file = work / "big";
    fs::path targets = argc > 3 ? fs::path(argv[3]) / ("zorvik-jobbench-" + std::to_string(::getpid())) : work / "out";
    if (argc > 2) {
        tree = argv[1];
        file = argv[2];
    } else {
        std::printf("making 10,000 files of 4 KiB in 100 folders and one file of 1 GiB ...\n");
        for (int d = 0; d < 100; ++d) {
            fs::create_directories(tree / ("d" + std::to_string(d)));
            for (int f = 0; f < 100; ++f)
                bench::writeRandomFile(tree / ("d" + std::to_string(d)) / ("f" + std::to_string(f)), 4096, d * 100 + f);
        }
        bench::writeRandomFile(file, std::size_t{1} << 30, 7);
    }

    auto rig = bench::LedgerQueue::make(work / "support");
    auto& local = rig.local;
    auto& queue = rig.queue;

    const Timing trees = copyJob(tree, targets / "ours-tree", local, queue);
    const double cpTree = bestOf("cp -a '" + tree.string() + "' '" + (targets / "cp-tree").string() + "'",
                                 targets / "cp-tree");
    std::printf("tree: %zu rows, %lld bytes; planning %.3f s, execution %.3f s\n", trees.rows,
                static_cast<long long>(trees.bytes), trees.planning, trees.execution);
    bench::reportRatio("10,000 small files (plan + run)", trees.total(), "cp -a", cpTree);

    const Timing large = copyJob(file, targets / "ours-file", local, queue);
    const double cpFile = bestOf("cp '" + file.string() + "' '" + (targets / "cp-file").string() + "'",
                                 targets / "cp-file");
    std::printf("file: %zu rows, %lld bytes; planning %.3f s, execution %.3f s\n", large.rows,
                static_cast<long long>(large.bytes), large.planning, large.execution);
    bench::reportRatio("1 GiB file (plan + run)", large.total(), "cp", cpFile);

    queue.reset();
    std::error_code ec;
    fs::remove_all(targets, ec);
    fs::remove_all(work, ec);
    return 0;
}
