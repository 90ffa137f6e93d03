// Listing a folder on a slow mount: a FUSE pass-through mount, made here, that adds 1 ms to every
// attribute request (as a network share or a user-space file system does), listed through LocalFS
// against `ls -l` on the same mount.
//
//   SlowMountListingBench [ENTRIES]
//
// A folder of ENTRIES (default 10,000) empty files is made under /tmp, mounted through the
// pass-through file system with no attribute caching, listed, and removed afterwards. Mounting
// needs /dev/fuse and the right to mount (root, or fusermount3); without them the benchmark says
// so and ends. Every figure is the best of a few runs.

#include "FolderBenchSupport.h"

#include "FileKitCore/Paths/FSPath.h"
#include "LocalFS/LocalFS.h"
#include "VolumeTopology/VolumeTopologyCache.h"

#include <cstdio>

#ifdef ZORVIK_HAVE_FUSE3

#define FUSE_USE_VERSION 312
#include <dirent.h>
#include <fuse3/fuse.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

using namespace zorvik;
using zorvik::bench::Clock;
using zorvik::bench::millisecondsSince;

extern char** environ;

namespace {

constexpr int kRuns = 3;
constexpr int kDefaultEntries = 10000;
constexpr auto kAttributeDelay = std::chrono::milliseconds(1);

std::string& backing() {
    static std::string folder;
    return folder;
}

std::string backed(const char* path) { return backing() + path; }

int getattr(const char* path, struct stat* st, struct fuse_file_info*) {
    std::this_thread::sleep_for(kAttributeDelay);  // the latency of a server
    return ::lstat(backed(path).c_str(), st) == 0 ? 0 : -errno;
}

int readdir(const char* path, void* buffer, fuse_fill_dir_t fill, off_t, struct fuse_file_info*, enum fuse_readdir_flags) {
    DIR* dir = ::opendir(backed(path).c_str());
    if (dir == nullptr) return -errno;
    while (const dirent* entry = ::readdir(dir)) fill(buffer, entry->d_name, nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
    ::closedir(dir);
    return 0;
}

void* init(struct fuse_conn_info*, struct fuse_config* config) {
    // Nothing cached: every examination reaches this file system, as on a share that changes.
    config->entry_timeout = 0;
    config->attr_timeout = 0;
    config->negative_timeout = 0;
    return nullptr;
}

class PassThroughMount {
public:
    explicit PassThroughMount(const std::string& point) : point_(point) {
        static const fuse_operations operations = [] {
            fuse_operations ops{};
            ops.getattr = getattr;
            ops.readdir = readdir;
            ops.init = init;
            return ops;
        }();
        struct fuse_args args = FUSE_ARGS_INIT(0, nullptr);
        fuse_opt_add_arg(&args, "zorvik-slow-mount");
        fuse_ = fuse_new(&args, &operations, sizeof operations, nullptr);
        fuse_opt_free_args(&args);
        if (fuse_ == nullptr) return;
        if (fuse_mount(fuse_, point_.c_str()) != 0) {
            fuse_destroy(fuse_);
            fuse_ = nullptr;
            return;
        }
        loop_ = std::thread([this] {
            struct fuse_loop_config* config = fuse_loop_cfg_create();
            fuse_loop_cfg_set_max_threads(config, 32);
            fuse_loop_mt(fuse_, config);
            fuse_loop_cfg_destroy(config);
        });
    }
    ~PassThroughMount() {
        if (fuse_ == nullptr) return;
        fuse_exit(fuse_);
        fuse_unmount(fuse_);
        loop_.join();
        fuse_destroy(fuse_);
    }
    bool mounted() const { return fuse_ != nullptr; }

private:
    std::string point_;
    struct fuse* fuse_ = nullptr;
    std::thread loop_;
};

double listThroughLocalFS(localfs::LocalFS& fs, const std::string& folder, std::int64_t& entries) {
    const auto start = Clock::now();
    entries = 0;
    auto stream = fs.list(filekitcore::FSPath::local(folder));
    for (;;) {
        auto next = stream.next();
        if (!next) return -1;
        if (!next->has_value()) break;
        if (auto* items = (*next)->items()) entries += static_cast<std::int64_t>(items->size());
    }
    return millisecondsSince(start);
}

double runLs(const std::string& folder) {
    const char* argv[] = {"ls", "-l", "-U", folder.c_str(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    const auto start = Clock::now();
    pid_t pid = 0;
    const bool started = posix_spawnp(&pid, "ls", &actions, nullptr, const_cast<char* const*>(argv), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    if (!started) return -1;
    int status = 0;
    ::waitpid(pid, &status, 0);
    const double elapsed = millisecondsSince(start);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? elapsed : -1;
}

}  // namespace

int main(int argc, char** argv) {
    const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : kDefaultEntries;
    backing() = zorvik::bench::makeFolder("slowmount-data", count, [](int i) {
        char name[32];
        std::snprintf(name, sizeof name, "entry-%06d.txt", i);
        return std::string(name);
    });
    std::string point = "/tmp/zorvik-slowmount-XXXXXX";
    if (backing().empty() || ::mkdtemp(point.data()) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    int result = 0;
    {
        PassThroughMount mount(point);
        if (!mount.mounted()) {
            std::printf("SlowMountListingBench: cannot mount a FUSE file system here; skipped\n");
        } else {
            localfs::LocalFS fs(std::make_shared<volumetopology::VolumeTopologyCache>());
            double bestOurs = 1e300, bestLs = 1e300;
            std::int64_t entries = 0;
            for (int i = 0; i < kRuns; ++i) {
                const double ours = listThroughLocalFS(fs, point, entries);
                const double ls = runLs(point);
                if (ours < 0 || ls < 0) {
                    std::printf("SlowMountListingBench: a listing failed (ours %.1f ms, ls %.1f ms)\n", ours, ls);
                    result = 1;
                    break;
                }
                bestOurs = std::min(bestOurs, ours);
                bestLs = std::min(bestLs, ls);
            }
            if (result == 0) {
                std::printf("mount               %s (FUSE pass-through, +%lld ms per attribute request)\n",
                            point.c_str(), static_cast<long long>(kAttributeDelay.count()));
                std::printf("entries             %lld\n", static_cast<long long>(entries));
                std::printf("LocalFS listing     %9.1f ms\n", bestOurs);
                std::printf("ls -l -U            %9.1f ms\n", bestLs);
                std::printf("ratio ls / LocalFS  %.2f  (aim: at least 4)\n", bestLs / bestOurs);
            }
        }
    }
    std::error_code ec;
    std::filesystem::remove(point, ec);
    std::filesystem::remove_all(backing(), ec);
    return result;
}

#else

int main() {
    std::printf("SlowMountListingBench: built without libfuse3; skipped\n");
    return 0;
}

#endif
