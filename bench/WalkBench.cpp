// Walking a tree of 100,000 entries with the tree walker over the local backend, against find.
//
//   WalkBench [FOLDER]
//
// Without FOLDER, a tree of 1,000 folders holding 100 empty files each is made under /tmp and
// removed afterwards. Times are the best of several runs on a warm cache; memory is the peak
// resident size of this process and of find.

#include "Platform/HeapPolicy.h"
#include "FolderBenchSupport.h"

#include "FileKitCore/Paths/FSPath.h"
#include "FileOps/Planning/TreeWalker.h"
#include "LocalFS/LocalFS.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>

using namespace zorvik;
using zorvik::bench::Clock;
using zorvik::bench::millisecondsSince;

namespace {

constexpr int kRuns = 7;
constexpr int kFolders = 1000;
constexpr int kFilesPerFolder = 100;

std::string makeTree() {
    std::string pattern = "/tmp/zorvik-walkbench-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) return {};
    char name[32];
    for (int d = 0; d < kFolders; ++d) {
        std::snprintf(name, sizeof name, "/dir-%04d", d);
        const std::string folder = pattern + name;
        if (::mkdir(folder.c_str(), 0755) != 0) return {};
        for (int f = 0; f < kFilesPerFolder; ++f) {
            std::snprintf(name, sizeof name, "/file-%03d.txt", f);
            const int fd = ::open((folder + name).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
            if (fd >= 0) ::close(fd);
        }
    }
    return pattern;
}

long peakKilobytes() {
    struct rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv) {
    platform::applyHeapPolicy();  // as the application runs
    std::string folder;
    bool made = false;
    if (argc > 1) {
        folder = argv[1];
    } else {
        std::printf("making a tree of %d folders of %d files ...\n", kFolders, kFilesPerFolder);
        folder = makeTree();
        made = true;
        if (folder.empty()) {
            std::perror("making the tree");
            return 1;
        }
    }

    // find runs first: a child's peak size counts this process's size at the moment it was started.
    zorvik::bench::ToolRun find;
    for (int i = 0; i <= kRuns; ++i) {
        const auto run = zorvik::bench::runTool({"find", folder.c_str(), "-printf", "%s %T@\\n"});
        if (run.milliseconds < 0) break;
        if (i > 0 && (find.milliseconds < 0 || run.milliseconds < find.milliseconds)) find.milliseconds = run.milliseconds;
        find.peakKilobytes = std::max(find.peakKilobytes, run.peakKilobytes);
    }

    localfs::LocalFS fs(nullptr);
    const auto root = filekitcore::FSPath::local(folder);
    const long baseline = peakKilobytes();

    double bestWalk = 1e300;
    std::size_t entries = 0;
    std::int64_t skipped = 0;
    std::size_t cycles = 0;
    bool failed = false;
    for (int i = 0; i <= kRuns && !failed; ++i) {  // the first run warms the cache
        const auto start = Clock::now();
        auto result = fileops::TreeWalker::walk(root, fs);
        const double elapsed = millisecondsSince(start);
        if (!result) {
            std::fprintf(stderr, "walk failed: %s\n", result.error().describe().c_str());
            failed = true;
            break;
        }
        entries = result->entries.size();
        skipped = 0;
        for (const auto& gap : result->skipped) skipped += gap.count;
        cycles = result->cycles.size();
        if (i > 0) bestWalk = std::min(bestWalk, elapsed);
    }
    const long ours = peakKilobytes();

    if (!failed) {
        std::printf("folder               %s\n", folder.c_str());
        std::printf("entries              %zu (skipped %lld, cycles %zu)\n", entries, static_cast<long long>(skipped),
                    cycles);
        std::printf("TreeWalker           %9.2f ms   peak %7ld KiB (%ld KiB over the start)\n", bestWalk, ours,
                    ours - baseline);
        if (find.milliseconds >= 0) {
            std::printf("find -printf         %9.2f ms   peak %7ld KiB\n", find.milliseconds, find.peakKilobytes);
            std::printf("ratio TreeWalker / find  %.2f  (aim: at most 1.2)\n", bestWalk / find.milliseconds);
        } else {
            std::printf("find -printf         unavailable\n");
        }
    }

    if (made) {
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
    return failed ? 1 : 0;
}
