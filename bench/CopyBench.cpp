// Copying through LocalFS (fill a temporary file, then commit it) against cp.
//
//   CopyBench [SOURCE_FILE [TARGET_FOLDER]]
//
// 1. One large file: copyContents with a progress function (chunked copy) + commit, against
//    `cp SOURCE TARGET`. Without SOURCE_FILE a 1 GiB file is made under /tmp.
// 2. The same on a file system that shares blocks (loop-mounted xfs made here when running as root,
//    or TARGET_FOLDER when it can clone): copyContents without progress (clones) + commit and
//    cloneContents + commit, against `cp --reflink=always`.
// 3. A tree of 10,000 small files: copyContents + commit each through LocalFS, against `cp -a`.
// Both sides run as whole processes started the same way (this program copies in a child started
// with one of the modes below), so that start-up counts on both sides. Everything made here is
// removed afterwards. Every figure is the best of a few runs on a warm cache.
//
//   CopyBench --copy-file SOURCE TARGET [--progress|--clone]   one file, as in rows 1 and 2
//   CopyBench --copy-tree SOURCE_FOLDER TARGET_FOLDER          a tree, as in row 3

#include "Platform/HeapPolicy.h"
#include "FileKitCore/Paths/FSPath.h"
#include "FileKitCore/FileSystem.h"
#include "LocalFS/LocalFS.h"
#include "VolumeTopology/VolumeTopologyCache.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <filesystem>
#include <string>
#include <vector>

using namespace zorvik;
using filekitcore::FSPath;
using SteadyClock = std::chrono::steady_clock;

extern char** environ;

namespace {

constexpr int kRuns = 3;
constexpr std::int64_t kLargeBytes = 1LL << 30;
constexpr int kSmallFiles = 10000;

double secondsSince(SteadyClock::time_point start) {
    return std::chrono::duration<double>(SteadyClock::now() - start).count();
}

// Runs a program and answers its wall time in seconds, or a negative number when it failed.
double timed(std::vector<std::string> argv) {
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    const auto start = SteadyClock::now();
    pid_t pid = 0;
    if (::posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return -1;
    int status = 0;
    ::waitpid(pid, &status, 0);
    double seconds = secondsSince(start);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? seconds : -1;
}

bool quietly(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

void removeAll(const std::filesystem::path& p) {
    std::error_code ec;
    std::filesystem::remove_all(p, ec);
}

bool makeLargeFile(const std::filesystem::path& p, std::int64_t bytes) {
    int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    std::vector<unsigned char> block(1 << 20);
    std::uint64_t x = 0x9E3779B97F4A7C15ULL;
    for (std::int64_t done = 0; done < bytes; done += static_cast<std::int64_t>(block.size())) {
        for (std::size_t i = 0; i < block.size(); i += 8) {
            x ^= x << 13, x ^= x >> 7, x ^= x << 17;
            std::memcpy(block.data() + i, &x, 8);
        }
        if (::write(fd, block.data(), block.size()) != static_cast<ssize_t>(block.size())) {
            ::close(fd);
            return false;
        }
    }
    ::close(fd);
    return true;
}

void makeSmallTree(const std::filesystem::path& root, int files) {
    std::filesystem::create_directories(root);
    for (int i = 0; i < files; ++i) {
        auto folder = root / ("d" + std::to_string(i / 500));
        if (i % 500 == 0) std::filesystem::create_directory(folder);
        int fd = ::open((folder / ("f" + std::to_string(i) + ".txt")).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC,
                        0644);
        std::string content = "small file " + std::to_string(i) + std::string(static_cast<std::size_t>(i % 4000), 'x');
        (void)::write(fd, content.data(), content.size());
        ::close(fd);
    }
}

std::string tempName(int n) {
    char name[40];
    std::snprintf(name, sizeof name, ".zorv-%016x.tmp", n);
    return name;
}

// Fills a temporary file beside the target through `fill` and commits it as a new entry.
bool fillAndCommit(localfs::LocalFS& fs, const FSPath& target, int serial,
                   const std::function<filekitcore::FSResult<void>(const FSPath& temp)>& fill) {
    FSPath temp = target.parent()->appending(tempName(serial));
    if (auto filled = fill(temp); !filled) {
        std::fprintf(stderr, "  fill failed: %s\n", filled.error().describe().c_str());
        fs.removeFile(temp);
        return false;
    }
    if (auto committed = fs.commit(temp, target, filekitcore::CommitMode::create); !committed) {
        std::fprintf(stderr, "  commit failed: %s\n", committed.error().describe().c_str());
        fs.removeFile(temp);
        return false;
    }
    return true;
}

template <class Run>
double best(Run run, const std::function<void()>& cleanUp) {
    double fastest = -1;
    for (int i = 0; i < kRuns; ++i) {
        cleanUp();
        double t = run();
        if (t < 0) return -1;
        if (fastest < 0 || t < fastest) fastest = t;
    }
    cleanUp();
    return fastest;
}

void printRow(const char* what, double ours, double theirs, const char* tool, double bytes) {
    if (ours < 0 || theirs < 0) {
        std::printf("  %-44s failed (ours %.3f s, %s %.3f s)\n", what, ours, tool, theirs);
        return;
    }
    std::printf("  %-44s %9.4f s", what, ours);
    if (bytes > 0) std::printf(" (%7.0f MiB/s)", bytes / ours / (1 << 20));
    std::printf("   %-20s %9.4f s   ratio %.2f\n", tool, theirs, ours / theirs);
}

// The running program, for starting it again in one of its copying modes.
std::string self() {
    std::error_code ec;
    auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string("CopyBench") : path.string();
}

void largeFileRound(const std::filesystem::path& source, const std::filesystem::path& folder, bool cloning) {
    const auto ours = folder / "copy-zorvik";
    const auto theirs = folder / "copy-cp";
    const double bytes = static_cast<double>(std::filesystem::file_size(source));
    auto cleanUp = [&] {
        removeAll(ours);
        removeAll(theirs);
        for (int i = 0; i < 4; ++i) removeAll(folder / tempName(i));
    };
    auto viaCopy = [&](const char* mode) {
        return [&, mode] { return timed({self(), "--copy-file", source.string(), ours.string(), mode}); };
    };
    if (!cloning) {
        double cp = best([&] { return timed({"cp", source.string(), theirs.string()}); }, cleanUp);
        printRow("copyContents (chunked, progress) + commit", best(viaCopy("--progress"), cleanUp), cp, "cp", bytes);
        return;
    }
    double reflink = best([&] { return timed({"cp", "--reflink=always", source.string(), theirs.string()}); }, cleanUp);
    printRow("copyContents (no progress: clones) + commit", best(viaCopy("--plain"), cleanUp), reflink,
             "cp --reflink=always", 0);
    printRow("cloneContents + commit", best(viaCopy("--clone"), cleanUp), reflink, "cp --reflink=always", 0);
}

void smallFilesRound(const std::filesystem::path& tree, const std::filesystem::path& folder) {
    const auto ours = folder / "tree-zorvik";
    const auto theirs = folder / "tree-cp";
    auto cleanUp = [&] {
        removeAll(ours);
        removeAll(theirs);
    };
    double cp = best([&] { return timed({"cp", "-a", tree.string(), theirs.string()}); }, cleanUp);
    double zorvik = best([&] { return timed({self(), "--copy-tree", tree.string(), ours.string()}); }, cleanUp);
    printRow("10,000 files: copyContents + commit each", zorvik, cp, "cp -a", 0);
}

// --copy-file: one file through copyContents (or cloneContents) and commit. 0 on success.
int copyOneFile(localfs::LocalFS& fs, const std::string& source, const std::string& target, const std::string& mode) {
    const FSPath from = FSPath::local(source);
    bool ok = fillAndCommit(fs, FSPath::local(target), 1, [&](const FSPath& temp) -> filekitcore::FSResult<void> {
        if (mode == "--clone") {
            auto outcome = fs.cloneContents(from, temp);
            if (!outcome) return std::unexpected(outcome.error());
            if (*outcome != filekitcore::CloneOutcome::cloned)
                return std::unexpected(filekitcore::AnyError(filekitcore::PosixError(ENOTSUP)));
            return {};
        }
        filekitcore::ProgressCallback progress;
        if (mode == "--progress") progress = [](const filekitcore::CopyProgress&) { return true; };
        return fs.copyContents(from, temp, progress);
    });
    return ok ? 0 : 1;
}

// --copy-tree: folders made, every file through copyContents and commit, as a copy of a selection
// does. The walk reads each folder once (like cp's), so that the figure is the copy's.
bool copyFolder(localfs::LocalFS& fs, const std::string& from, const std::string& to, int& serial) {
    if (!fs.makeDirectory(FSPath::local(to))) return false;
    DIR* dir = ::opendir(from.c_str());
    if (dir == nullptr) return false;
    bool ok = true;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        const std::string source = from + "/" + name;
        const std::string target = to + "/" + name;
        if (entry->d_type == DT_DIR) {
            ok = copyFolder(fs, source, target, serial);
        } else {
            const FSPath origin = FSPath::local(source);
            ok = fillAndCommit(fs, FSPath::local(target), ++serial,
                               [&](const FSPath& temp) { return fs.copyContents(origin, temp, nullptr); });
        }
        if (!ok) break;
    }
    ::closedir(dir);
    return ok;
}

int copyTree(localfs::LocalFS& fs, const std::string& tree, const std::string& ours) {
    int serial = 0;
    return copyFolder(fs, tree, ours, serial) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    platform::applyHeapPolicy();  // as the application runs
    auto topology = std::make_shared<volumetopology::VolumeTopologyCache>();
    localfs::LocalFS fs(topology);
    if (argc >= 4 && std::strcmp(argv[1], "--copy-file") == 0) return copyOneFile(fs, argv[2], argv[3], argc > 4 ? argv[4] : "");
    if (argc == 4 && std::strcmp(argv[1], "--copy-tree") == 0) return copyTree(fs, argv[2], argv[3]);

    std::string pattern = (std::filesystem::temp_directory_path() / "zorvik-copybench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) return 1;
    const std::filesystem::path scratch = pattern;

    std::filesystem::path source = argc > 1 ? std::filesystem::path(argv[1]) : scratch / "large.bin";
    std::filesystem::path target = argc > 2 ? std::filesystem::path(argv[2]) : scratch / "out";
    std::filesystem::create_directories(target);
    if (argc <= 1) {
        std::printf("writing %s (1 GiB of pseudo-random bytes)\n", source.c_str());
        if (!makeLargeFile(source, kLargeBytes)) return 1;
    }
    std::printf("CopyBench: source %s (%.0f MiB), target folder %s\n", source.c_str(),
                static_cast<double>(std::filesystem::file_size(source)) / (1 << 20), target.c_str());

    std::printf("large file, ordinary copy (best of %d):\n", kRuns);
    largeFileRound(source, target, false);

    // A file system that shares blocks: the target folder when it can, else an xfs image made here.
    std::filesystem::path cloneFolder;
    std::filesystem::path image = scratch.string() + ".img";
    bool mounted = false;
    {
        auto caps = fs.capabilities(FSPath::local(source.string()), FSPath::local(target.string()));
        if (caps && caps->clone) cloneFolder = target;
    }
    if (cloneFolder.empty() && ::geteuid() == 0) {
        const auto mountPoint = scratch / "xfs";
        std::filesystem::create_directory(mountPoint);
        const auto size = std::filesystem::file_size(source) * 2 + (512ULL << 20);
        if (quietly("truncate -s " + std::to_string(size) + " " + image.string()) &&
            quietly("mkfs.xfs -q -m reflink=1 " + image.string()) &&
            quietly("mount -o loop " + image.string() + " " + mountPoint.string())) {
            mounted = true;
            cloneFolder = mountPoint;
            std::printf("made a loop-mounted xfs at %s\n", mountPoint.c_str());
        }
    }
    if (!cloneFolder.empty() && !quietly("cp --reflink=always --help")) cloneFolder.clear();
    if (cloneFolder.empty()) {
        std::printf("no file system that shares blocks here (needs root and mkfs.xfs, or a TARGET_FOLDER that clones)\n");
    } else {
        const auto onVolume = cloneFolder / "large.bin";
        if (quietly("cp " + source.string() + " " + onVolume.string())) {
            std::printf("large file on a cloning file system (best of %d):\n", kRuns);
            largeFileRound(onVolume, cloneFolder, true);
        }
        removeAll(onVolume);
    }
    if (mounted) ::umount2((scratch / "xfs").c_str(), MNT_DETACH);
    removeAll(image);

    const auto tree = scratch / "tree";
    std::printf("writing %s (%d small files in %d folders)\n", tree.c_str(), kSmallFiles, kSmallFiles / 500);
    makeSmallTree(tree, kSmallFiles);
    std::printf("small files (best of %d):\n", kRuns);
    smallFilesRound(tree, target);

    removeAll(scratch);
    if (argc > 2) {
        removeAll(target / "tree-zorvik");
        removeAll(target / "tree-cp");
    }
    std::printf("removed %s\n", scratch.c_str());
    return 0;
}
