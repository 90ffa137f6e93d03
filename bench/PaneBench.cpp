// Loading, sorting and turning into rows a folder of 100,000 entries through a pane, against a
// bare readdir + fstatat loop over the same folder; and the memory the pane needs at its peak,
// against a bare listing of the same folder into a list of entries.
//
//   PaneBench [FOLDER]
//
// Without FOLDER, a folder of 100,000 empty files is made under the temporary folder ($TMPDIR or
// /tmp) and removed afterwards.
// Every time is the best of several runs on a warm cache. Peak memory is the growth of the
// process's peak resident size over what it held before the run (the peak is reset first).

#include "Platform/HeapPolicy.h"
#include "Commands/Pane/PaneStore.h"
#include "Commands/Pane/Rows/RowFormatter.h"
#include "FolderBenchSupport.h"

#include "FileKitCore/FileSystem.h"
#include "FileKitCore/Paths/FSPath.h"
#include "FileKitCore/Concurrency/MainQueue.h"
#include "FileKitCore/Concurrency/WorkerPool.h"
#include "LocalFS/LocalFS.h"

#include <dirent.h>
#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace zorvik;
using zorvik::bench::Clock;
using zorvik::bench::bareLoop;
using zorvik::bench::millisecondsSince;

namespace {

constexpr int kRuns = 5;
constexpr int kDefaultEntries = 100000;

struct PaneRun {
    double firstRows = 0;     // the first batch on show as rows
    double sorted = 0;        // the whole folder listed and in order
    double allRows = 0;       // and every row built
    std::size_t rows = 0;
    bool failed = false;
};

PaneRun listThroughPane(const std::shared_ptr<localfs::LocalFS>& fs, const std::string& folder,
                        filekitcore::WorkerPool& workers) {
    filekitcore::ManualMainQueue queue;
    commands::PaneStore::Config config;
    config.fileSystem = fs;
    config.mainQueue = &queue;
    config.workers = &workers;
    config.formatter = commands::RowFormatter::system();
    PaneRun run;
    const auto start = Clock::now();
    auto store = commands::PaneStore::make(config, filekitcore::FSPath::local(folder));
    bool first = true;
    while (store->pane().listing.isLoading()) {
        queue.waitForWork(std::chrono::milliseconds(100));
        while (queue.runOne()) {
            if (first && !store->pane().entries.empty()) {
                run.rows = store->rows().size();
                run.firstRows = millisecondsSince(start);
                first = false;
            }
            if (!store->pane().listing.isLoading()) break;
        }
    }
    run.sorted = millisecondsSince(start);
    run.rows = store->rows().size();
    run.allRows = millisecondsSince(start);
    run.failed = !store->pane().listing.isComplete();
    if (first) run.firstRows = run.allRows;
    store.reset();
    queue.drain();
    return run;
}

// A field of /proc/self/status in KiB ("VmRSS", "VmHWM"); -1 when unknown.
long statusKiB(const std::string& field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
    }
    return -1;
}

// The growth of the peak resident size while `work` runs, in bytes; -1 when the kernel cannot
// reset the peak.
template <class Work>
long long peakGrowth(Work&& work) {
    ::malloc_trim(0);
    const long before = statusKiB("VmRSS");
    {
        std::ofstream reset("/proc/self/clear_refs");
        reset << "5";  // resets the peak resident size to the current one
    }
    if (statusKiB("VmHWM") > before + 1024) return -1;
    work();
    const long peak = statusKiB("VmHWM");
    ::malloc_trim(0);
    return (peak - before) * 1024LL;
}

// A bare listing: every entry of the folder in one list, as the backend delivers them.
std::size_t listBare(const std::shared_ptr<localfs::LocalFS>& fs, const std::string& folder) {
    std::vector<filekitcore::FileItem> items;
    auto stream = fs->list(filekitcore::FSPath::local(folder));
    std::stop_source never;
    while (auto next = stream.next(never.get_token())) {
        if (!*next) break;
        if (auto* batch = (*next)->items()) items.insert(items.end(), batch->begin(), batch->end());
    }
    return items.size();
}

void printPeak(const char* what, long long bytes, std::size_t entries) {
    if (bytes < 0) {
        std::printf("%-26s unknown (the peak resident size cannot be reset here)\n", what);
        return;
    }
    std::printf("%-26s%9.1f MiB (%lld bytes per entry)\n", what, static_cast<double>(bytes) / (1024.0 * 1024.0),
                entries == 0 ? 0LL : bytes / static_cast<long long>(entries));
}

}  // namespace

int main(int argc, char** argv) {
    platform::applyHeapPolicy();  // as the application runs
    std::string folder;
    bool made = false;
    if (argc > 1) {
        folder = argv[1];
    } else {
        std::printf("making a folder of %d entries ...\n", kDefaultEntries);
        // Names not in name order on disk.
        folder = zorvik::bench::makeFolder("panebench", kDefaultEntries, [](int i) {
            return "Entry " + std::to_string((i * 7919) % kDefaultEntries) + ".txt";
        });
        made = true;
        if (folder.empty()) {
            std::perror("mkdtemp");
            return 1;
        }
    }

    auto fs = std::make_shared<localfs::LocalFS>(nullptr);
    filekitcore::WorkerPool workers("pane-bench", 4);

    // Memory first, before the timing runs leave their caches behind.
    std::size_t bareListed = 0;
    PaneRun measured;
    const long long barePeak = peakGrowth([&] { bareListed = listBare(fs, folder); });
    const long long panePeak = peakGrowth([&] { measured = listThroughPane(fs, folder, workers); });

    std::int64_t bareEntries = 0;
    listThroughPane(fs, folder, workers);  // warm the caches
    bareLoop(folder, bareEntries);

    double bestFirst = 1e300, bestSorted = 1e300, bestRows = 1e300, bestBare = 1e300;
    PaneRun last;
    for (int i = 0; i < kRuns; ++i) {
        last = listThroughPane(fs, folder, workers);
        if (last.failed) break;
        bestFirst = std::min(bestFirst, last.firstRows);
        bestSorted = std::min(bestSorted, last.sorted);
        bestRows = std::min(bestRows, last.allRows);
        bestBare = std::min(bestBare, bareLoop(folder, bareEntries));
    }
    if (last.failed) {
        std::fprintf(stderr, "the pane could not list %s\n", folder.c_str());
        return 1;
    }

    std::printf("folder                    %s\n", folder.c_str());
    std::printf("rows                      %zu (bare loop: %lld entries)\n", last.rows,
                static_cast<long long>(bareEntries));
    std::printf("pane: first rows          %9.2f ms\n", bestFirst);
    std::printf("pane: sorted listing      %9.2f ms\n", bestSorted);
    std::printf("pane: with every row      %9.2f ms\n", bestRows);
    std::printf("readdir + fstatat         %9.2f ms\n", bestBare);
    std::printf("ratio first rows / bare loop      %.2f\n", bestFirst / bestBare);
    std::printf("ratio sorted listing / bare loop  %.2f\n", bestSorted / bestBare);
    printPeak("peak memory: pane", panePeak, measured.rows);
    printPeak("peak memory: bare listing", barePeak, bareListed);

    if (made) {
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
    return 0;
}
