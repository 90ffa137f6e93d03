// Walking a tree of 100,000 entries with the tree walker over the local backend, against find.
//
//   WalkBench [FOLDER]
//
// Without FOLDER, a tree of 1,000 folders holding 100 empty files each is made under /tmp and
// removed afterwards. After a warming run, the walk and find run one after the other seven times:
// the walk's median time and the median ratio of the paired runs, with the least and the greatest.
// Memory is the peak resident size of this process and of find.

#include "Platform/HeapPolicy.h"
#include "BenchSupport.h"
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

    // find's peak is taken first: a child's peak size counts this process's size at the moment it
    // was started.
    const std::vector<const char*> findArgs = {"find", folder.c_str(), "-printf", "%s %T@\\n"};
    const zorvik::bench::ToolRun findPeak = zorvik::bench::runTool(findArgs);

    localfs::LocalFS fs(nullptr);
    const auto root = filekitcore::FSPath::local(folder);
    const long baseline = peakKilobytes();

    std::vector<double> walks;
    std::vector<double> finds;
    std::size_t entries = 0;
    std::int64_t skipped = 0;
    std::size_t cycles = 0;
    bool failed = false;
    for (int i = 0; i <= kRuns && !failed; ++i) {  // the first pair warms the cache
        const double findTime = zorvik::bench::runTool(findArgs).milliseconds;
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
        if (i > 0) {
            walks.push_back(elapsed);
            finds.push_back(findTime);
        }
    }
    const long ours = peakKilobytes();

    if (!failed) {
        auto median = [](std::vector<double> values) {
            std::erase_if(values, [](double v) { return v < 0; });
            if (values.empty()) return -1.0;
            std::sort(values.begin(), values.end());
            const std::size_t n = values.size();
            return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
        };
        std::printf("folder               %s\n", folder.c_str());
        std::printf("entries              %zu (skipped %lld, cycles %zu)\n", entries, static_cast<long long>(skipped),
                    cycles);
        std::printf("TreeWalker           %9.2f ms   peak %7ld KiB (%ld KiB over the start)\n", median(walks), ours,
                    ours - baseline);
        if (median(finds) >= 0) {
            std::printf("find -printf         %9.2f ms   peak %7ld KiB\n", median(finds), findPeak.peakKilobytes);
        } else {
            std::printf("find -printf         unavailable\n");
        }
        zorvik::bench::reportPairedRatios("TreeWalker (aim: at most 1.2)", walks, "find -printf", finds);
    }

    if (made) {
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
    return failed ? 1 : 0;
}
