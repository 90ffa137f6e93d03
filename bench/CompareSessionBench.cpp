// A folder comparison as a window opens it, against the tool a user would reach for.
//
//   CompareSessionBench [left-folder right-folder]
//
// 100,000 files in 1,000 folders against a copy with 1 % of the files changed in size, 1 %
// touched and 1 % missing (made in the temporary folder unless given), compared through the
// workspace's beginCompare to the end of the pass, with the display order built and the filter
// counts filled, against `rsync -rn --itemize-changes`. Prints the time ratio and the peak
// resident memory per row above the idle process (rows, index, display, filter cache) beside
// rsync's peak.

#include "BenchSupport.h"
#include "Commands/Compare/CompareStore.h"
#include "Commands/Workspace/WorkspaceStore.h"
#include "FileKitCore/Concurrency/MainQueue.h"
#include "FileKitCore/Concurrency/WorkerPool.h"
#include "LocalFS/LocalFS.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <fstream>
#include <optional>
#include <string>


namespace {

using namespace zorvik;
namespace fsys = std::filesystem;
using filekitcore::FSPath;

long statusKiB(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string key = std::string(field) + ":";
    while (std::getline(status, line)) {
        if (line.rfind(key, 0) == 0) return std::stol(line.substr(key.size()));
    }
    return 0;
}

// Starts the peak of resident memory again from the current size.
void resetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

void writeFile(const fsys::path& path, std::size_t bytes) {
    std::ofstream out(path, std::ios::binary);
    const std::string block(bytes, 'a');
    out.write(block.data(), static_cast<std::streamsize>(bytes));
}

void makeTrees(const fsys::path& left, const fsys::path& right) {
    if (fsys::exists(left) && fsys::exists(right)) return;
    for (int d = 0; d < 1000; ++d) {
        const fsys::path folder = left / ("d" + std::to_string(d));
        fsys::create_directories(folder);
        for (int f = 0; f < 100; ++f) writeFile(folder / ("f" + std::to_string(f)), 10 + (f * 7 + d) % 200);
    }
    (void)std::system(("cp -a '" + left.string() + "' '" + right.string() + "'").c_str());
    for (int d = 0; d < 1000; ++d) {
        const fsys::path folder = right / ("d" + std::to_string(d));
        std::ofstream(folder / "f0", std::ios::binary | std::ios::app) << "+";
        ::utimensat(AT_FDCWD, (folder / "f1").c_str(), nullptr, 0);
        fsys::remove(folder / "f2");
    }
}

struct Window {
    filekitcore::ManualMainQueue queue;
    filekitcore::WorkerPool workers{"cmp-bench", 4};
    std::shared_ptr<commands::WorkspaceStore> store;
    double passSeconds = 0;
    double displaySeconds = 0;

    Window(const fsys::path& left, const fsys::path& right) {
        commands::WorkspaceStore::Config config;
        config.services.fileSystem = std::make_shared<localfs::LocalFS>(nullptr);
        config.leftStart = FSPath::local(left.string());
        config.rightStart = FSPath::local(right.string());
        config.mainQueue = &queue;
        config.workers = &workers;
        config.pane.workers = &workers;
        store = commands::WorkspaceStore::make(std::move(config));
        pumpUntil([&] { return !store->left().pane().listing.isLoading() && !store->right().pane().listing.isLoading(); });
    }
    ~Window() {
        store.reset();
        queue.drain();
    }
    void pumpUntil(const std::function<bool()>& done) {
        while (!done()) {
            queue.waitForWork(std::chrono::milliseconds(50));
            queue.drain();
        }
    }
    // One comparison to the end of its pass, with the display built and the counts filled; the
    // rows it kept.
    std::size_t compare() {
        bool began = false;
        bool answered = false;
        store->beginCompare({}, [&](bool b) {
            began = b;
            answered = true;
        });
        pumpUntil([&] { return answered; });
        if (!began) return 0;
        passSeconds = bench::secondsOf([&] {
            pumpUntil([&] {
                return store->compareSession && store->compareSession->runTask &&
                       store->compareSession->runTask->isFinished();
            });
        });
        auto compare = store->compareStore();
        bool shown = false;
        displaySeconds = bench::secondsOf([&] {
            compare->refreshDisplay([&] { shown = true; });
            pumpUntil([&] { return shown; });
            (void)compare->counts();
        });
        (void)compare->displayCount();
        return compare->rows().size();
    }
};

}  // namespace

int main(int argc, char** argv) {
    const bench::ScratchFolder base("compare-session-bench");
    if (!base) {
        std::printf("compare session: no scratch folder\n");
        return 1;
    }
    fsys::path left = base.path() / "left";
    fsys::path right = base.path() / "right";
    if (argc == 3) {
        left = argv[1];
        right = argv[2];
    } else {
        makeTrees(left, right);
    }
    const std::string rsync = "rsync -rn --itemize-changes '" + left.string() + "/' '" + right.string() + "/'";
    bench::peerCommand(rsync, bench::rsyncCodes());  // warms the cache

    double ours = 0;
    std::size_t rows = 0;
    long idle = 0;
    long peak = 0;
    {
        Window window(left, right);
        idle = statusKiB("VmRSS");
        resetPeak();
        ours = bench::secondsOf([&] { rows = window.compare(); });
        peak = statusKiB("VmHWM");
        std::printf("%-40s %8.3f s pass, %.3f s display and counts after it\n", "  of which", window.passSeconds,
                    window.displaySeconds);
        window.store->endCompare();
    }
    const bench::PeerRun peer = bench::peerCommand(rsync, bench::rsyncCodes());
    if (rows == 0) {
        std::printf("compare session: the comparison did not open\n");
        return 1;
    }
    const std::size_t leftFiles = bench::countFiles(left);
    bench::reportPeer(("compare session (" + bench::thousands(leftFiles) + " files)").c_str(), ours, "rsync -rn", peer);
    const double perRow = static_cast<double>(peak - idle) * 1024.0 / static_cast<double>(rows);
    std::printf("%-40s %8zu rows, %.0f bytes per row above idle (aim 2048); rsync peak %ld KiB\n",
                "compare session memory", rows, perRow, peer.peakKiB);
    return 0;
}
