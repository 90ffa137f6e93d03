// A copy job end to end: planning through Planner, execution through FileOperationQueue and
// LocalFS with an armed leftover ledger (job header, job temporary names, commit by rename),
// against cp.
//
//   JobBench [SOURCE_TREE SOURCE_FILE [TARGET_FOLDER]]
//
// 1. A tree of 10,000 small files (4 KiB each in 100 folders) against `cp -a`.
// 2. One 1 GiB file against `cp`.
// Without arguments both are made in a temporary folder and removed afterwards. Planning and
// execution are timed apart; the ratio counts both. Each figure is the best of a few runs.

#include "Platform/HeapPolicy.h"
#include "BenchSupport.h"
#include "FileKitCore/Uuid.h"
#include "FileOps/Leftovers/LeftoverLedger.h"
#include "FileOps/Leftovers/LeftoverStartup.h"
#include "FileOps/Leftovers/LeftoverVolumes.h"
#include "FileOps/Planning/ConflictLedger.h"
#include "FileOps/Planning/Planner.h"
#include "FileOps/Queue/FileOperationQueue.h"
#include "LocalFS/LocalFS.h"
#include "VolumeTopology/VolumeTopologyCache.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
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

}  // namespace

int main(int argc, char** argv) {
    platform::applyHeapPolicy();  // as the application runs
    const fs::path work = fs::temp_directory_path() / ("zorvik-jobbench-" + std::to_string(::getpid()));
    fs::create_directories(work);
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

    auto topology = std::make_shared<volumetopology::VolumeTopologyCache>();
    auto local = std::make_shared<localfs::LocalFS>(topology);
    auto volumes = std::make_shared<SystemLeftoverVolumes>();
    auto ledger = std::make_shared<LeftoverLedger>(LeftoverStartup::ledgerRoot(work / "support"),
                                                   filekitcore::Uuid::random(), volumes);
    const auto launch = LeftoverStartup::run(ledger, LeftoverStartup::lockRoot(work / "support"), local, volumes);
    if (!launch.lock) std::fprintf(stderr, "no instance lock: the ledger stays unarmed\n");
    FileOperationQueue::Settings settings;
    settings.topology = topology;
    settings.leftovers = ledger;
    auto queue = FileOperationQueue::make(std::move(settings));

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
