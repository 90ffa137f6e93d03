// The batch rename from the window's model to the finished job, against the tools a user would
// reach for, on 10,000 files in a temporary folder: runs of ours and the peer's in turn (five, or
// $BENCH_RUNS), each run's figures with where our seconds went (opening the store, the rule's
// preview, the start, the job, the window's end of it), and the median ratio of the pairs with the
// least and the greatest. Each of a run's three previews (opening, the rule, the start's re-check)
// of 1,000 inputs or more waits 0.1 s before it computes, so that quick edits compute once: the
// ratio contains those 0.3 s, and a second ratio without them gives the floor that the waits leave.
//
//   BatchRenameBench [replace] [swap] [edits]      (the rows named; all without)
//
// 1. Replace "IMG" by "Urlaub" in 10,000 names: the store opened on the marked files, the rule
//    set, the start re-checked against the disk and the rename job run through the queue with
//    an armed leftover ledger, against `rename 's/IMG/Urlaub/' *` (Debian's Perl rename).
// 2. 10,000 names that swap in pairs ("p_q" and "q_p"), every pair a cycle that the planner
//    breaks through an intermediate name and the job carries out as one exchange of the two
//    entries where the volume can: the store with a regular-expression rule, against
//    `mmv -r '*_*' '#2_#1'` (Debian's mmv, which breaks cycles through a temporary name).
// 3. Ten quick edits on 5,000 inputs: how many plans the main thread takes over, and the main
//    thread's time per taken-over plan.

#include "App/Services/AppServices.h"
#include "BatchRename/RenameRule.h"
#include "BenchSupport.h"
#include "Commands/BatchRename/BatchRenameStore.h"
#include "Commands/BatchRename/RenamePresetStorage.h"
#include "Commands/CommandRegistry.h"
#include "Commands/Keymap/Keymap.h"
#include "Commands/Workspace/WorkspaceStore.h"
#include "FileKitCore/Concurrency/MainQueue.h"
#include "FileKitCore/Concurrency/WorkerPool.h"
#include "FileKitCore/Uuid.h"
#include "FileOps/Leftovers/LeftoverLedger.h"
#include "FileOps/Leftovers/LeftoverStartup.h"
#include "FileOps/Leftovers/LeftoverVolumes.h"
#include "FileOps/Queue/FileOperationQueue.h"
#include "LocalFS/LocalFS.h"
#include "Platform/HeapPolicy.h"
#include "VolumeTopology/VolumeTopologyCache.h"

#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

using namespace zorvik;
using filekitcore::FSPath;
namespace fs = std::filesystem;

namespace {

using SteadyClock = std::chrono::steady_clock;

class MemoryPresets : public commands::RenamePresetStorage {
public:
    const std::vector<batchrename::RenamePreset>& renamePresets() const override { return list_; }
    void setRenamePresets(std::vector<batchrename::RenamePreset> presets) override { list_ = std::move(presets); }

private:
    std::vector<batchrename::RenamePreset> list_;
};

void touchAll(const fs::path& folder, const std::vector<std::string>& names) {
    fs::remove_all(folder);
    fs::create_directories(folder);
    for (const auto& name : names) {
        const int fd = ::open((folder / name).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (fd >= 0) ::close(fd);
    }
    ::sync();
}

std::vector<std::string> imageNames(int count) {
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i) names.push_back(fmt::format("IMG_{:05}.jpg", i));
    return names;
}

std::vector<std::string> pairedNames(int count) {
    std::vector<std::string> names;
    for (int i = 0; i < count / 2; ++i) {
        names.push_back(fmt::format("p{:05}_q{:05}", i, i));
        names.push_back(fmt::format("q{:05}_p{:05}", i, i));
    }
    return names;
}

// One window over the application's services, with a main queue drained here.
class Road {
public:
    explicit Road(const fs::path& support) {
        auto volumes = std::make_shared<fileops::SystemLeftoverVolumes>();
        ledger_ = std::make_shared<fileops::LeftoverLedger>(fileops::LeftoverStartup::ledgerRoot(support),
                                                            filekitcore::Uuid::random(), volumes);
        auto topology = std::make_shared<volumetopology::VolumeTopologyCache>();
        launch_ = fileops::LeftoverStartup::run(ledger_, fileops::LeftoverStartup::lockRoot(support),
                                                std::make_shared<localfs::LocalFS>(topology), volumes);
        if (!launch_.lock) std::fprintf(stderr, "no instance lock: the ledger stays unarmed\n");
        services_ = std::make_unique<app::AppServices>(
            app::AppServices::make(commands::OperationDefaults{}, nullptr, ledger_, queue, workers));
        registry_ = std::make_shared<const commands::CommandRegistry>(commands::CommandRegistry::standard({}));
    }
    ~Road() {
        rename.reset();
        store.reset();
        queue.drain();
    }

    filekitcore::ManualMainQueue queue;
    filekitcore::WorkerPool workers{"brbench", 8};
    std::shared_ptr<commands::WorkspaceStore> store;
    std::shared_ptr<commands::BatchRenameStore> rename;
    MemoryPresets presets;
    double mainThreadSeconds = 0;  // spent running the queue's functions

    // Runs the main thread until `done` holds; false after ten minutes.
    bool runUntil(const std::function<bool()>& done) {
        const auto start = SteadyClock::now();
        while (!done()) {
            mainThreadSeconds += bench::secondsOf([&] { queue.drain(); });
            if (done()) break;
            queue.waitForWork(std::chrono::milliseconds(2));
            if (SteadyClock::now() - start > std::chrono::minutes(10)) return false;
        }
        return true;
    }

    bool show(const fs::path& folder) {
        rename.reset();
        store.reset();
        commands::WorkspaceStore::Config config;
        config.services = services_->services;
        config.leftStart = FSPath::local(folder.string());
        config.rightStart = FSPath::local(folder.parent_path().string());
        config.keymap = commands::Keymap::builtInPreset();
        config.registry = registry_;
        config.undoCapacity = 10;
        config.mainQueue = &queue;
        config.workers = &workers;
        store = commands::WorkspaceStore::make(std::move(config));
        if (!runUntil([&] { return !store->left().pane().listing.isLoading(); })) return false;
        store->left().markAll();
        commands::BatchRenameStore::Config c;
        c.workspace = store;
        c.fileSystem = services_->services.fileSystem;
        c.presets = &presets;
        rename = commands::BatchRenameStore::make(std::move(c));
        return true;
    }

    bool open() {
        bool done = false;
        rename->open([&] { done = true; });
        return runUntil([&] { return done; });
    }
    bool settle() {
        bool done = false;
        rename->awaitPreviewSettled([&] { done = true; });
        return runUntil([&] { return done; });
    }
    // Where the seconds of one run went.
    struct Split {
        double open = 0;    // opening the store: the folders listed, the first preview
        double rule = 0;    // the rule set, until its preview settled
        double submit = 0;  // the start: the folders listed again, the preview again, the job submitted
        double job = 0;     // the job, from its submission to its end
        double after = 0;   // until the window knows the job has ended
    };
    Split split;

    // Starts and waits for the job's end; true when it completed.
    bool startAndFinish() {
        std::optional<std::optional<fileops::JobID>> answer;
        rename->start([&](std::optional<fileops::JobID> job) { answer = job; });
        bool submitted = false;
        split.submit = bench::secondsOf([&] { submitted = runUntil([&] { return answer.has_value(); }) && *answer; });
        if (!submitted) return false;
        std::optional<filekitcore::JobState> state;
        split.job = bench::secondsOf([&] { state = services_->services.queue->awaitCompletion(**answer); });
        split.after = bench::secondsOf([&] { runUntil([&] { return !store->hasRunningJobs(); }); });
        return state == filekitcore::JobState::completed;
    }

private:
    std::shared_ptr<fileops::LeftoverLedger> ledger_;
    fileops::LeftoverStartup::Launch launch_;
    std::unique_ptr<app::AppServices> services_;
    std::shared_ptr<const commands::CommandRegistry> registry_;
};

// One run of the store from opening to the finished job, with `rule`; -1 on failure.
// `startShare`: the seconds from the start (re-check, submission, the job) to the job's end.
double oursOnce(Road& road, const fs::path& folder, const std::vector<std::string>& names,
                const batchrename::RenameRule& rule, double& startShare) {
    touchAll(folder, names);
    if (!road.show(folder)) return -1;
    road.presets.setRenamePresets({});  // every run plans its rule anew
    bool ok = false;
    const double seconds = bench::secondsOf([&] {
        bool opened = false, settled = false;
        road.split.open = bench::secondsOf([&] { opened = road.open(); });
        if (!opened) return;
        road.rename->setRule(rule);
        road.split.rule = bench::secondsOf([&] { settled = road.settle(); });
        if (!settled || !road.rename->canStart()) return;
        startShare = bench::secondsOf([&] { ok = road.startAndFinish(); });
    });
    if (!ok) {
        std::fprintf(stderr, "the batch rename did not complete: %s\n", road.rename->summary().c_str());
        return -1;
    }
    return seconds;
}

double theirsOnce(const fs::path& folder, const std::vector<std::string>& names, const std::string& command) {
    touchAll(folder, names);
    return bench::secondsOfCommand("cd '" + folder.string() + "' && " + command);
}

// The seconds a run of the store waits before its previews compute: the opening's, the rule's and
// the start's re-check, each when the inputs reach the store's threshold.
double previewWaits(std::size_t inputs) {
    const commands::BatchRenameStore::Config defaults;
    if (inputs < defaults.debounceThreshold) return 0;
    return 3 * std::chrono::duration<double>(defaults.debounceInterval).count();
}

// Paired runs, ours then the peer's on the same names: each run's figures, then the median ratio,
// with and without the previews' waits.
void compare(const char* what, Road& road, const fs::path& folder, const std::vector<std::string>& names,
             const batchrename::RenameRule& rule, const char* peer, const std::string& command) {
    std::vector<double> mine, other, mineWithoutWaits;
    const double waits = previewWaits(names.size());
    const char* given = std::getenv("BENCH_RUNS");  // the number of paired runs, 5 by default
    const int runs = given && std::atoi(given) > 0 ? std::atoi(given) : 5;
    for (int run = 0; run < runs; ++run) {
        double startShare = 0;
        mine.push_back(oursOnce(road, folder, names, rule, startShare));
        other.push_back(theirsOnce(folder, names, command));
        mineWithoutWaits.push_back(mine.back() >= 0 ? mine.back() - waits : -1);
        const auto& t = road.split;
        const std::string theirs = bench::secondsOr(other.back(), "unavailable");
        if (mine.back() < 0) {
            std::printf("%-44s run %d: ours did not finish, %s %s\n", what, run + 1, peer, theirs.c_str());
            continue;
        }
        std::printf("%-44s run %d: ours %.3f s (start to the job's end %.3f s), %s %s\n", what, run + 1, mine.back(),
                    startShare, peer, theirs.c_str());
        std::printf("%-44s   open %.3f, rule %.3f, start %.3f, job %.3f, after %.3f s\n", "", t.open, t.rule, t.submit,
                    t.job, t.after);
    }
    bench::reportPairedRatios(what, mine, peer, other);
    if (waits > 0) {
        std::printf("%-40s of ours, %.3f s are the previews' waits; without them:\n", "", waits);
        bench::reportPairedRatios(what, mineWithoutWaits, peer, other);
    }
}

}  // namespace

int main(int argc, char** argv) {
    platform::applyHeapPolicy();
    // Rows named on the command line ("replace", "swap", "edits"); all without.
    auto wants = [&](std::string_view row) {
        if (argc < 2) return true;
        for (int i = 1; i < argc; ++i)
            if (row == argv[i]) return true;
        return false;
    };
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const fs::path work = fs::temp_directory_path() / ("zorvik-batchrenamebench-" + std::to_string(::getpid()));
    fs::create_directories(work);
    {
        Road road(work / "support");
        const fs::path folder = work / "files";

        batchrename::RenameRule replace;
        replace.search = "IMG";
        replace.replace = "Urlaub";
        replace.searchCaseSensitive = true;
        if (wants("replace"))
            compare("10,000 names, IMG to Urlaub", road, folder, imageNames(10000), replace, "rename",
                    "rename 's/IMG/Urlaub/' *");

        batchrename::RenameRule swap;
        swap.search = "^([^_]*)_(.*)$";
        swap.replace = "$2_$1";
        swap.searchIsRegex = true;
        swap.searchCaseSensitive = true;
        if (wants("swap"))
            compare("10,000 names swapping in pairs", road, folder, pairedNames(10000), swap, "mmv",
                    "mmv -r '*_*' '#2_#1'");

        // Ten edits in a row on 5,000 inputs: one plan taken over, 0.1 s after the last.
        touchAll(folder, imageNames(5000));
        if (wants("edits") && road.show(folder) && road.open()) {
            int absorbed = 0;
            auto watch = road.rename->observe([&](commands::BatchRenameStore::Change change) {
                if (change == commands::BatchRenameStore::Change::rows) ++absorbed;
            });
            road.mainThreadSeconds = 0;
            for (int i = 0; i < 10; ++i) {
                batchrename::RenameRule rule;
                rule.namePattern = fmt::format("Reise{}-[N]", i);
                road.rename->setRule(rule);
            }
            road.settle();
            const int plans = absorbed;  // every taken-over plan here brings new rows
            std::printf("ten quick edits on 5,000 inputs             plans taken over %d, main thread %.1f ms per plan\n",
                        plans, plans ? road.mainThreadSeconds * 1000 / plans : 0.0);
        }
    }
    std::error_code ec;
    fs::remove_all(work, ec);
    return 0;
}
