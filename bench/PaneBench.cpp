// Loading, sorting and turning into rows a folder of 100,000 entries through a pane, against a
// bare readdir + fstatat loop over the same folder.
//
//   PaneBench [FOLDER]
//
// Without FOLDER, a folder of 100,000 empty files is made under /tmp and removed afterwards.
// Every figure is the best of several runs on a warm cache.

#include "Commands/Pane/PaneStore.h"
#include "Commands/Pane/RowFormatter.h"
#include "FolderBenchSupport.h"

#include "FileKitCore/Paths/FSPath.h"
#include "FileKitCore/Concurrency/MainQueue.h"
#include "FileKitCore/Concurrency/WorkerPool.h"
#include "LocalFS/LocalFS.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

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

}  // namespace

int main(int argc, char** argv) {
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

    if (made) {
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
    return 0;
}
