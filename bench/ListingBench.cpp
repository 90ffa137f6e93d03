// Listing a large folder through LocalFS, against a bare readdir + fstatat loop and find.
//
//   ListingBench [FOLDER]
//
// Without FOLDER, a folder of 100,000 empty files is made under the temporary folder ($TMPDIR or
// /tmp) and removed afterwards.
// Every figure is the best of several runs on a warm cache.

#include "Platform/HeapPolicy.h"
#include "FolderBenchSupport.h"

#include "FileKitCore/Paths/FSPath.h"
#include "LocalFS/LocalFS.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

using namespace zorvik;
using zorvik::bench::Clock;
using zorvik::bench::bareLoop;
using zorvik::bench::millisecondsSince;

namespace {

constexpr int kRuns = 11;
constexpr int kDefaultEntries = 100000;

struct LocalFSRun {
    double total = 0;
    double firstBatch = 0;
    std::int64_t entries = 0;
    std::int64_t skipped = 0;
    bool failed = false;
};

LocalFSRun listThroughLocalFS(localfs::LocalFS& fs, const filekitcore::FSPath& folder) {
    LocalFSRun run;
    const auto start = Clock::now();
    auto stream = fs.list(folder);
    bool first = true;
    for (;;) {
        auto next = stream.next();
        if (!next) {
            run.failed = true;
            std::fprintf(stderr, "listing failed: %s\n", next.error().describe().c_str());
            break;
        }
        if (!next->has_value()) break;
        if (auto* items = (*next)->items()) {
            if (first) {
                run.firstBatch = millisecondsSince(start);
                first = false;
            }
            run.entries += static_cast<std::int64_t>(items->size());
        } else if (auto* summary = (*next)->summary()) {
            run.skipped = summary->skippedCount;
        }
    }
    run.total = millisecondsSince(start);
    if (first) run.firstBatch = run.total;
    return run;
}

double runFind(const std::string& folder) {
    return zorvik::bench::runTool({"find", folder.c_str(), "-maxdepth", "1", "-printf", "%s %T@\\n"}).milliseconds;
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
        folder = zorvik::bench::makeFolder("listbench", kDefaultEntries, [](int i) {
            char name[32];
            std::snprintf(name, sizeof name, "entry-%06d.txt", i);
            return std::string(name);
        });
        made = true;
        if (folder.empty()) {
            std::perror("mkdtemp");
            return 1;
        }
    }

    // As the application builds it: standard batching, no diagnostic counters.
    localfs::LocalFS fs(nullptr);
    const auto path = filekitcore::FSPath::local(folder);

    // Warm the caches once with each reader.
    std::int64_t bareEntries = 0;
    listThroughLocalFS(fs, path);
    bareLoop(folder, bareEntries);

    double bestTotal = 1e300, bestFirst = 1e300, bestBare = 1e300, bestFind = 1e300;
    LocalFSRun last;
    for (int i = 0; i < kRuns; ++i) {
        last = listThroughLocalFS(fs, path);
        if (last.failed) break;
        bestTotal = std::min(bestTotal, last.total);
        bestFirst = std::min(bestFirst, last.firstBatch);
        bestBare = std::min(bestBare, bareLoop(folder, bareEntries));
        const double find = runFind(folder);
        if (find >= 0) bestFind = std::min(bestFind, find);
    }

    std::printf("folder              %s\n", folder.c_str());
    std::printf("entries             %lld (bare loop: %lld)\n", static_cast<long long>(last.entries),
                static_cast<long long>(bareEntries));
    std::printf("skipped             %lld\n", static_cast<long long>(last.skipped));
    std::printf("LocalFS listing     %9.2f ms\n", bestTotal);
    std::printf("LocalFS first batch %9.2f ms  (aim: under 50 ms)\n", bestFirst);
    std::printf("readdir + fstatat   %9.2f ms\n", bestBare);
    if (bestFind < 1e300) std::printf("find -printf        %9.2f ms\n", bestFind);
    std::printf("ratio LocalFS / bare loop  %.2f  (aim: at most 1.2)\n", bestTotal / bestBare);
    if (bestFind < 1e300) std::printf("ratio LocalFS / find       %.2f  (aim: below 1)\n", bestTotal / bestFind);

    if (made) {
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
    return last.failed ? 1 : 0;
}
