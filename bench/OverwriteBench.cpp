// Overwriting many small files through the engine, with and without keeping the originals for
// undo, against cp.
//
//   OverwriteBench [TARGET_FOLDER]
//
// 2,000 files of 4 KiB are copied over 2,000 older files of the same names in one folder
// (planned through Planner, run through FileOperationQueue with an armed leftover ledger, as the
// application runs a job): once keeping every displaced original for undo (where the volume
// exchanges two names but cannot clone, the original itself stays under a hidden name), once
// without (no undo), and `cp -a` over the same folder. The three alternate over
// OVERWRITEBENCH_RUNS rounds (5); each prints its median with the least and the greatest, and the
// median ratio of keeping to not keeping. The folder is made anew (not timed) before every run,
// under TARGET_FOLDER or a temporary folder, and everything made here is removed afterwards.

#include "Platform/HeapPolicy.h"
#include "BenchSupport.h"
#include "LedgerQueueSupport.h"
#include "FileKitCore/Uuid.h"
#include "FileOps/Leftovers/LeftoverLedger.h"
#include "FileOps/Leftovers/LeftoverStartup.h"
#include "FileOps/Leftovers/LeftoverVolumes.h"
#include "FileOps/Planning/ConflictLedger.h"
#include "FileOps/Planning/Planner.h"
#include "FileOps/Queue/FileOperationQueue.h"
#include "LocalFS/LocalFS.h"
#include "VolumeTopology/VolumeTopologyCache.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

using namespace zorvik;
using namespace zorvik::fileops;
using filekitcore::FSPath;
namespace fs = std::filesystem;

namespace {

constexpr int kFiles = 2000;
constexpr std::size_t kFileBytes = 4096;

// The target folder as every run finds it: the old files, an hour older than the new ones.
bool makeTarget(const fs::path& target) {
    std::error_code ec;
    fs::remove_all(target, ec);
    fs::create_directories(target);
    const auto older = fs::file_time_type::clock::now() - std::chrono::hours(1);
    for (int i = 0; i < kFiles; ++i) {
        const fs::path file = target / ("f" + std::to_string(i));
        if (!bench::writeRandomFile(file, kFileBytes, 100000 + i)) return false;
        fs::last_write_time(file, older, ec);
    }
    ::sync();
    return true;
}

struct Stats {
    std::vector<double> runs;
    double median() const {
        auto sorted = runs;
        std::sort(sorted.begin(), sorted.end());
        const std::size_t n = sorted.size();
        return n == 0 ? -1 : n % 2 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
    }
    void print(const char* what) const {
        if (runs.empty()) return;
        std::printf("%-44s median %.3f s (%.3f–%.3f)\n", what, median(), *std::min_element(runs.begin(), runs.end()),
                    *std::max_element(runs.begin(), runs.end()));
    }
};

}  // namespace

int main(int argc, char** argv) {
    platform::applyHeapPolicy();
    const int runs = std::getenv("OVERWRITEBENCH_RUNS") ? std::max(1, std::atoi(std::getenv("OVERWRITEBENCH_RUNS"))) : 5;
    const fs::path base = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path();
    const fs::path work = base / ("zorvik-overwritebench-" + std::to_string(::getpid()));
    const fs::path source = work / "new";
    const fs::path target = work / "target";
    fs::create_directories(source);
    for (int i = 0; i < kFiles; ++i)
        if (!bench::writeRandomFile(source / ("f" + std::to_string(i)), kFileBytes, i)) {
            std::fprintf(stderr, "cannot write the source files\n");
            return 1;
        }

    auto rig = bench::LedgerQueue::make(work / "support");
    auto& local = rig.local;
    auto& queue = rig.queue;
    auto conflicts = ConflictLedger::make({{filekitcore::ConflictKind::fileCollision, filekitcore::Verdict::replace()}});
    if (!conflicts) return 1;

    std::vector<FSPath> sources;
    for (int i = 0; i < kFiles; ++i) sources.push_back(FSPath::local((source / ("f" + std::to_string(i))).string()));
    std::size_t kept = 0;
    // Plans and runs one overwrite of the folder; the wall time, or a negative one on failure.
    auto overwrite = [&](UndoPolicy undo) -> double {
        if (!makeTarget(target)) return -1;
        std::optional<filekitcore::JobState> state;
        const double seconds = bench::secondsOf([&] {
            auto plan = Planner::plan(sources, FSPath::local(target.string()), OperationKind::copy, *local, "",
                                      *conflicts, {}, {}, {});
            if (!plan) return;
            const JobID id = queue->submit(std::move(*plan), local, {}, undo);
            state = queue->awaitCompletion(id);
        });
        if (state != filekitcore::JobState::completed) {
            std::fprintf(stderr, "the overwrite did not complete\n");
            return -1;
        }
        if (undo.captures) {
            kept = 0;
            for (const auto& entry : fs::directory_iterator(target))
                if (entry.path().filename().string().starts_with(".zorv-undo-")) ++kept;
        }
        return seconds;
    };

    Stats keeping, without, cp;
    std::vector<double> ratios;
    for (int run = 0; run < runs; ++run) {
        const double a = overwrite(UndoPolicy::capture());
        const double b = overwrite(UndoPolicy::none());
        double c = -1;
        if (makeTarget(target))
            c = bench::secondsOfCommand("cp -a '" + source.string() + "/.' '" + target.string() + "/'");
        if (a >= 0) keeping.runs.push_back(a);
        if (b >= 0) without.runs.push_back(b);
        if (c >= 0) cp.runs.push_back(c);
        if (a >= 0 && b > 0) ratios.push_back(a / b);
        std::printf("run %d: keeping %.3f s, without %.3f s, cp -a %.3f s\n", run + 1, a, b, c);
    }
    std::printf("%d files of %zu bytes over older ones; originals kept in the last run: %zu\n", kFiles, kFileBytes, kept);
    keeping.print("overwrite keeping the originals (plan + run)");
    without.print("overwrite without undo (plan + run)");
    cp.print("cp -a");
    if (!ratios.empty()) {
        std::sort(ratios.begin(), ratios.end());
        std::printf("keeping / without: median %.2fx (%.2f–%.2f)\n", ratios[ratios.size() / 2], ratios.front(), ratios.back());
    }
    if (!cp.runs.empty()) {
        bench::reportRatio("keeping, median against cp -a", keeping.median(), "cp -a", cp.median());
        bench::reportRatio("without, median against cp -a", without.median(), "cp -a", cp.median());
    }

    queue.reset();
    std::error_code ec;
    fs::remove_all(work, ec);
    return 0;
}
