#pragma once
// Shared by the benchmarks that read a large folder: timing, the bare readdir + fstatat loop
// that every lister is measured against, running an outside tool, and making a folder of many
// empty files.

#include "BenchSupport.h"

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

extern char** environ;

namespace zorvik::bench {

using Clock = std::chrono::steady_clock;

inline double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The reference: what any program must do at least to describe every entry.
inline double bareLoop(const std::string& folder, std::int64_t& entries) {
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

struct ToolRun {
    double milliseconds = -1;  // negative when the tool failed or is not installed
    long peakKilobytes = 0;    // the tool's peak resident size
    bool missing = false;      // the tool could not be started (not installed)
    int exitCode = -1;         // -1: it did not start, or a signal ended it
};

// Runs an outside tool (found on PATH) with its standard output discarded. A run counts when the
// tool exits with one of `complete` (grep and rg answer 1 when nothing matched).
inline ToolRun runTool(std::vector<const char*> argv, const std::vector<int>& complete = {0}) {
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    const auto start = Clock::now();
    pid_t pid = 0;
    ToolRun run;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, const_cast<char* const*>(argv.data()), environ) == 0) {
        int status = 0;
        struct rusage usage {};
        ::wait4(pid, &status, 0, &usage);
        const double elapsed = millisecondsSince(start);
        if (WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
        if (std::find(complete.begin(), complete.end(), run.exitCode) != complete.end()) {
            run.milliseconds = elapsed;
            run.peakKilobytes = usage.ru_maxrss;
        }
    } else {
        run.missing = true;
    }
    posix_spawn_file_actions_destroy(&actions);
    return run;
}

// A new folder zorvik-<tag>-XXXXXX under the temporary folder holding `count` empty files named by
// `nameOf(i)`; empty on failure.
inline std::string makeFolder(const std::string& tag, int count, const std::function<std::string(int)>& nameOf) {
    std::string pattern = scratchPattern(tag);
    if (::mkdtemp(pattern.data()) == nullptr) return {};
    for (int i = 0; i < count; ++i) {
        const int fd = ::open((pattern + "/" + nameOf(i)).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (fd >= 0) ::close(fd);
    }
    return pattern;
}

}  // namespace zorvik::bench
