// Listing a large folder through LocalFS, against a bare readdir + fstatat loop and find.
//
//   ListingBench [FOLDER]
//
// Without FOLDER, a folder of 100,000 empty files is made under /tmp and removed afterwards.
// Every figure is the best of several runs on a warm cache.

#include "FileKitCore/FSPath.h"
#include "LocalFS/ListingStats.h"
#include "LocalFS/LocalFS.h"

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

using namespace zorvik;
using Clock = std::chrono::steady_clock;

extern char** environ;

namespace {

constexpr int kRuns = 7;
constexpr int kDefaultEntries = 100000;

double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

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

// The reference: what any program must do at least to describe every entry.
double bareLoop(const std::string& folder, std::int64_t& entries) {
    const auto start = Clock::now();
    entries = 0;
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return -1;
    const int fd = ::dirfd(dir);
    struct stat record {};
    std::int64_t bytes = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const char* name = entry->d_name;
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
        if (::fstatat(fd, name, &record, AT_SYMLINK_NOFOLLOW) == 0) {
            bytes += record.st_size;
            ++entries;
        }
    }
    ::closedir(dir);
    const double elapsed = millisecondsSince(start);
    if (bytes < 0) std::puts("");  // keeps the loop's work observable
    return elapsed;
}

double runFind(const std::string& folder) {
    const char* argv[] = {"find", folder.c_str(), "-maxdepth", "1", "-printf", "%s %T@\\n", nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    const auto start = Clock::now();
    pid_t pid = 0;
    if (posix_spawnp(&pid, "find", &actions, nullptr, const_cast<char* const*>(argv), environ) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return -1;
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    const double elapsed = millisecondsSince(start);
    posix_spawn_file_actions_destroy(&actions);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? elapsed : -1;
}

std::string makeFolder(int count) {
    std::string pattern = "/tmp/zorvik-listbench-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) return {};
    char name[32];
    for (int i = 0; i < count; ++i) {
        std::snprintf(name, sizeof name, "entry-%06d.txt", i);
        const int fd = ::open((pattern + "/" + name).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (fd >= 0) ::close(fd);
    }
    return pattern;
}

}  // namespace

int main(int argc, char** argv) {
    std::string folder;
    bool made = false;
    if (argc > 1) {
        folder = argv[1];
    } else {
        std::printf("making a folder of %d entries ...\n", kDefaultEntries);
        folder = makeFolder(kDefaultEntries);
        made = true;
        if (folder.empty()) {
            std::perror("mkdtemp");
            return 1;
        }
    }

    auto stats = std::make_shared<localfs::ListingStats>();
    localfs::LocalFS fs(nullptr, localfs::LocalFS::standardBatchSize, localfs::LocalFS::standardFlushInterval, stats);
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
