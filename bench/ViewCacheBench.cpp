// The view-copy cache against the tools a user would reach for.
//
// 1. A 256 MiB local file copied through the cache (read through LocalFS, written, sealed)
//    against `cp --reflink=never` (a plain cp may clone on Debian 12). Aim: at most 1.3x.
// 2. A cached-copy hit among 10,000 copy folders. Aim: below 1 ms.
// 3. enforceCap over 10,000 copy folders. Aim: below 50 ms.
// 4. purgeAll of 10,000 sealed copies against `rm -rf` of the same tree. Aim: at most 1.5x.
// The free-space probe runs after every chunk as in the application. Every figure is the best of
// three runs; everything made here is removed afterwards.

#include "Commands/RemoteView/RemoteViewLayout.h"
#include "Commands/RemoteView/ViewCopyCache.h"
#include "FileKitCore/Paths/FSPath.h"
#include "LocalFS/LocalFS.h"
#include "Platform/HeapPolicy.h"
#include "VolumeTopology/VolumeTopologyCache.h"

#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

using namespace zorvik;
using commands::RemoteCopyKind;
using commands::ViewCopyCache;
using filekitcore::FSPath;
namespace fs = std::filesystem;
using SteadyClock = std::chrono::steady_clock;

namespace {

constexpr int kRuns = 3;
constexpr std::int64_t kLargeBytes = 256LL << 20;
constexpr int kFolders = 10000;

double best(const std::function<void()>& prepare, const std::function<void()>& run) {
    double fastest = 1e30;
    for (int i = 0; i < kRuns; ++i) {
        prepare();
        const auto start = SteadyClock::now();
        run();
        fastest = std::min(fastest, std::chrono::duration<double>(SteadyClock::now() - start).count());
    }
    return fastest;
}

void makeFile(const fs::path& path, std::int64_t bytes) {
    std::ofstream out(path, std::ios::binary);
    std::string block(1 << 20, 'z');
    for (std::int64_t written = 0; written < bytes; written += static_cast<std::int64_t>(block.size()))
        out.write(block.data(), static_cast<std::streamsize>(std::min<std::int64_t>(block.size(), bytes - written)));
}

// 10,000 sealed copy folders below the cache's "local" origin folder, as earlier fills leave them.
void makeCopies(const std::string& root) {
    const fs::path origin = fs::path(root) / "local";
    fs::create_directories(origin);
    for (int i = 0; i < kFolders; ++i) {
        const fs::path folder = origin / commands::RemoteViewLayout::shortDigest(std::to_string(i));
        fs::create_directory(folder);
        std::ofstream(folder / "copy.txt") << "0123456789";
        ::chmod((folder / "copy.txt").c_str(), 0444);
        ::chmod(folder.c_str(), 0555);
    }
}

}  // namespace

int main() {
    platform::applyHeapPolicy();  // as the application runs
    const fs::path dir = fs::temp_directory_path() / ("zorvik-viewcache-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    auto local = std::make_shared<localfs::LocalFS>(std::make_shared<volumetopology::VolumeTopologyCache>());
    const std::string root = (dir / "RemoteView").string();
    auto fresh = [&] {
        ViewCopyCache(root, local, {}).purgeAll();
        std::system(("rm -rf '" + root + "' '" + (dir / "cp-target").string() + "'").c_str());
    };

    const fs::path large = dir / "large.bin";
    makeFile(large, kLargeBytes);
    const double viaCache = best(fresh, [&] {
        ViewCopyCache cache(root, local, {});
        auto copy = cache.copy(FSPath::local(large.string()), RemoteCopyKind::whole());
        if (!copy) std::fprintf(stderr, "copy failed: %s\n", copy.error().describe().c_str());
    });
    const double viaCp = best(fresh, [&] {
        std::system(("cp --reflink=never '" + large.string() + "' '" + (dir / "cp-target").string() + "'").c_str());
    });
    std::printf("256 MiB local file: cache %.3f s, cp --reflink=never %.3f s, ratio %.2f (aim <= 1.3)\n", viaCache,
                viaCp, viaCache / viaCp);
    fresh();

    {
        ViewCopyCache cache(root, local, {});
        const fs::path small = dir / "small.txt";
        std::ofstream(small) << "hello";
        (void)cache.copy(FSPath::local(small.string()), RemoteCopyKind::whole());
        makeCopies(root);
        double hit = 1e30;
        for (int i = 0; i < 100; ++i) {
            const auto start = SteadyClock::now();
            auto found = cache.cachedCopy(FSPath::local(small.string()), RemoteCopyKind::whole(), false);
            hit = std::min(hit, std::chrono::duration<double>(SteadyClock::now() - start).count());
            if (!found || !*found) std::fprintf(stderr, "no hit\n");
        }
        std::printf("cached-copy hit among %d copies: %.3f ms (aim < 1 ms)\n", kFolders, hit * 1000);
        const double cap = best([] {}, [&] { cache.enforceCap(); });
        std::printf("enforceCap over %d copy folders: %.1f ms (aim < 50 ms)\n", kFolders, cap * 1000);
    }

    const double purge = best([&] { fresh(); (void)ViewCopyCache(root, local, {}).prepareRoot(); makeCopies(root); },
                              [&] { ViewCopyCache(root, local, {}).purgeAll(); });
    const double rm = best([&] { fresh(); makeCopies(root); },
                           [&] { std::system(("rm -rf '" + root + "/local'").c_str()); });
    std::printf("purgeAll of %d copies: %.3f s, rm -rf %.3f s, ratio %.2f (aim <= 1.5)\n", kFolders, purge, rm,
                purge / rm);
    fresh();
    fs::remove_all(dir);
    return 0;
}
