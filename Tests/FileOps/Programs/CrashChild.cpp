// Runs one file operation as a launch of its own and stops dead at a chosen point, so that the
// parent can kill it there and sweep up after it.
//
//   FileOpsCrashChild <scenario> <work folder> <application support folder> [noexcl]
//
// Scenarios: create, overwrite (a 64 MiB copy, after its first progress report), claimed (that copy
// as a new file, once its commit has claimed the final name and before the temporary file takes
// it: on a volume without exclusive rename the name is held by a hard link or a placeholder), probe (planning,
// right after the placeholder that holds a target name was made and recorded), probeunrecorded
// (planning, the placeholder made but not yet recorded), backup (an overwrite whose undo backup
// was made, before the commit), crossmove (a move to another volume, after the commit and
// before the source is removed), rename (a rename through an intermediate name, after
// the first leg), batchswap and batchswapsecond (a batch rename rotating the names a, b and c
// in the planner's order, after the step into the intermediate name and after the step that
// follows it), many (a copy of 200 files, after the 50th commit), claimunrecorded (the copy as a
// new file, once a placeholder holds the final name and before its identity is recorded),
// rotateclaimed (the rotation of batchswap, once the placeholder of its second step holds the
// name a), pairswap (a batch rename swapping p with q and r with s, after the exchange of the
// first pair, or where the volume cannot exchange, after the step of the second pair into its
// intermediate name), pairexchanging (the same batch, right before the first exchange),
// renamelinked (the rename of "rename", once the hard link of its first leg holds the
// intermediate name and before the old name goes; with noexcl), directlinked (the rename of a to b
// in one step, once the hard link holds b and before a goes; with noexcl), foldermade and folderclaimed (the
// rename of the folder d to e, once its placeholder folder was made and before its identity is
// recorded, and once it is recorded and holds the name), staged and exchanged (the overwrite of
// "overwrite" where the volume exchanges but cannot clone, so that the version it displaces is the
// undo backup: right before the exchange and right after it), endedexchanged (a job that
// overwrites a, b and c that way and ends, then the "exchanged" overwrite of big). "noexcl" takes the volume's
// exclusive rename away, as on NFS and sshfs. unreadable and unreadablemove copy or move the whole
// of src/ into dst/ and run to the end instead, writing one line per row (the state's number, the
// errno and the source path) and "ended" with the job's state's number. The work folder holds src/ and dst/, made by the
// parent. When the point is reached the child writes the scenario's name and a line feed to its
// standard output and blocks every file-system call from then on; it exits 2 when something went
// wrong before.

#include "FileKitCore/Concurrency/TaskContext.h"
#include "FileKitCore/Uuid.h"
#include "FileOps/Engine/RenameJob.h"
#include "FileOps/Engine/RenameStep.h"
#include "FileOps/Leftovers/LeftoverLedger.h"
#include "FileOps/Leftovers/LeftoverScope.h"
#include "FileOps/Leftovers/LeftoverStartup.h"
#include "FileOps/Leftovers/LeftoverVolumes.h"
#include "FileOps/Planning/ConflictLedger.h"
#include "FileOps/Planning/Planner.h"
#include "FileOps/Queue/FileOperationQueue.h"
#include "LocalFS/LocalFS.h"
#include "VolumeTopology/VolumeTopologyCache.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <utility>

namespace {

using namespace zorvik;
using namespace zorvik::filekitcore;
using namespace zorvik::fileops;

std::atomic<bool> stopped{false};
std::once_flag announced;

// Tells the parent where the child stands and blocks the calling thread for good.
[[noreturn]] void stopHere(const std::string& point) {
    stopped = true;
    std::call_once(announced, [&] {
        const std::string line = point + "\n";
        (void)!::write(STDOUT_FILENO, line.data(), line.size());
    });
    for (;;) ::pause();
}

void holdIfStopped() {
    if (stopped) for (;;) ::pause();
}

// Passes every call to the local backend; stops at the scenario's point, and once stopped lets
// no call through.
class PausingFileSystem final : public FileSystem {
public:
    PausingFileSystem(std::shared_ptr<FileSystem> inner, std::string scenario)
        : inner_(std::move(inner)), scenario_(std::move(scenario)) {}

    bool planning = false;

    std::string scheme() const override { return inner_->scheme(); }
    CommitStrategy commitStrategy() const override { return inner_->commitStrategy(); }
    FSResult<FSCapabilities> capabilities(const FSPath& from, const FSPath& to) override {
        holdIfStopped();
        return inner_->capabilities(from, to);
    }
    Stream<ListingEvent> list(const FSPath& folder) override {
        holdIfStopped();
        return inner_->list(folder);
    }
    Stream<ListingEvent> list(const FSPath& folder, const ListingOptions& options) override {
        holdIfStopped();
        return inner_->list(folder, options);
    }
    FSResult<FileItem> stat(const FSPath& path) override {
        holdIfStopped();
        return inner_->stat(path);
    }
    FSResult<FileKind> resolvedKind(const FSPath& path) override { return inner_->resolvedKind(path); }
    FSResult<FSPath> resolvedPath(const FSPath& path) override { return inner_->resolvedPath(path); }
    FSResult<std::int64_t> availableCapacity(const FSPath& path) override { return inner_->availableCapacity(path); }
    FSResult<VolumeCapacity> volumeCapacity(const FSPath& path) override { return inner_->volumeCapacity(path); }
    BlockStream readContents(const FSPath& file) override { return inner_->readContents(file); }
    Stream<FSChange> watch(const FSPath& folder) override { return inner_->watch(folder); }
    FSResult<CreatedFile> createExclusive(const FSPath& path) override {
        holdIfStopped();
        return inner_->createExclusive(path);
    }
    FSResult<CreatedFile> createExclusiveWithNotice(const FSPath& path,
                                                    const std::function<void(const EntryIdentity&)>& notice) override {
        holdIfStopped();
        auto created = inner_->createExclusiveWithNotice(path, [&](const EntryIdentity& identity) {
            if (planning && scenario_ == "probeunrecorded") stopHere(scenario_);
            notice(identity);
        });
        if (created && planning && scenario_ == "probe") stopHere(scenario_);
        return created;
    }
    FSResult<void> copyContents(const FSPath& from, const FSPath& toTemp, const ProgressCallback& progress) override {
        holdIfStopped();
        return inner_->copyContents(from, toTemp, [&](const CopyProgress& report) {
            if (!report.isPoll && report.bytesCopied > 0 && (scenario_ == "create" || scenario_ == "overwrite"))
                stopHere(scenario_);
            return progress ? progress(report) : true;
        });
    }
    FSResult<CloneOutcome> cloneContents(const FSPath& from, const FSPath& to) override {
        holdIfStopped();
        return inner_->cloneContents(from, to);
    }
    FSResult<void> writeContents(BlockStream source, const FSPath& toTemp, std::int64_t expectedBytes,
                                 const TransferAttributes& attributes, const ProgressCallback& progress) override {
        holdIfStopped();
        return inner_->writeContents(std::move(source), toTemp, expectedBytes, attributes, progress);
    }
    FSResult<void> commit(const FSPath& temp, const FSPath& to, CommitMode mode, Durability durability) override {
        holdIfStopped();
        if (scenario_ == "backup") stopHere(scenario_);
        auto committed = inner_->commit(temp, to, mode, durability);
        if (committed && scenario_ == "many" && ++commits_ == 50) stopHere(scenario_);
        if (committed && scenario_ == "crossmove") stopHere(scenario_);
        return committed;
    }
    FSResult<FSPath> swapKeepingDisplaced(const FSPath& temp, const FSPath& over) override {
        holdIfStopped();
        if (scenario_ == "staged") stopHere(scenario_);
        auto swapped = inner_->swapKeepingDisplaced(temp, over);
        if (swapped && (scenario_ == "exchanged" || (scenario_ == "endedexchanged" && over.lastComponent() == "big")))
            stopHere(scenario_);
        return swapped;
    }
    FSResult<void> removeFile(const FSPath& path) override {
        holdIfStopped();
        return inner_->removeFile(path);
    }
    FSResult<void> makeDirectory(const FSPath& path) override {
        holdIfStopped();
        return inner_->makeDirectory(path);
    }
    FSResult<void> removeDirectory(const FSPath& path) override {
        holdIfStopped();
        return inner_->removeDirectory(path);
    }
    FSResult<FSPath> trashItem(const FSPath& path) override {
        holdIfStopped();
        return inner_->trashItem(path);
    }
    FSResult<void> exchange(const FSPath& a, const FSPath& b) override {
        holdIfStopped();
        if (scenario_ == "pairexchanging") stopHere(scenario_);
        auto swapped = inner_->exchange(a, b);
        if (swapped && scenario_ == "pairswap") stopHere(scenario_);
        return swapped;
    }
    FSResult<void> relocate(const FSPath& from, const FSPath& to) override {
        holdIfStopped();
        auto moved = inner_->relocate(from, to);
        if (moved && scenario_ == "rename" && to.lastComponent()->starts_with(".zorv-rn-")) stopHere(scenario_);
        if (moved) {
            const int step = ++relocates_;
            if ((scenario_ == "batchswap" && step == 1) || (scenario_ == "batchswapsecond" && step == 2) ||
                (scenario_ == "pairswap" && step == 4))
                stopHere(scenario_);
        }
        return moved;
    }
    FSResult<FileOwnership> ownership(const FSPath& path) override { return inner_->ownership(path); }
    FSResult<FileOwnership> adoptMetadata(const FSPath& from, const FSPath& onto) override {
        holdIfStopped();
        return inner_->adoptMetadata(from, onto);
    }
    FSResult<void> flushTemp(const FSPath& temp, Durability durability) override {
        holdIfStopped();
        return inner_->flushTemp(temp, durability);
    }
    FSResult<std::vector<std::uint8_t>> readLink(const FSPath& path) override { return inner_->readLink(path); }

private:
    std::shared_ptr<FileSystem> inner_;
    std::string scenario_;
    std::atomic<int> commits_{0};
    std::atomic<int> relocates_{0};
};

int fail(const char* what) {
    std::fprintf(stderr, "crash child: %s\n", what);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) return 64;
    const std::string scenario = argv[1];
    const std::string work = argv[2];
    const std::filesystem::path support = argv[3];
    const bool withoutExclusiveRename = argc > 4 && std::strcmp(argv[4], "noexcl") == 0;

    auto probe = volumetopology::VolumeTopologyCache::defaultCapabilityProbe();
    auto topology = std::make_shared<volumetopology::VolumeTopologyCache>(
        volumetopology::VolumeTopologyCache::defaultMountResolver(),
        [probe, withoutExclusiveRename](const volumetopology::MountInfo& mount) {
            auto capabilities = probe(mount);
            if (capabilities && withoutExclusiveRename) capabilities->renameExcl = false;
            return capabilities;
        });
    auto local = std::make_shared<localfs::LocalFS>(topology);
    if (scenario == "claimed") local->nameClaimedSeam = [scenario](const FSPath&) { stopHere(scenario); };
    if (scenario == "claimunrecorded") local->placeholderMadeSeam = [scenario](const FSPath&) { stopHere(scenario); };
    if (scenario == "renamelinked" || scenario == "directlinked" || scenario == "folderclaimed")
        local->nameClaimedSeam = [scenario](const FSPath&) { stopHere(scenario); };
    if (scenario == "foldermade") local->placeholderMadeSeam = [scenario](const FSPath&) { stopHere(scenario); };
    if (scenario == "rotateclaimed") {
        local->nameClaimedSeam = [scenario, claims = std::make_shared<int>(0)](const FSPath&) {
            if (++*claims == 2) stopHere(scenario);
        };
    }
    auto fs = std::make_shared<PausingFileSystem>(local, scenario);

    auto volumes = std::make_shared<SystemLeftoverVolumes>();
    auto ledger = std::make_shared<LeftoverLedger>(LeftoverStartup::ledgerRoot(support), Uuid::random(), volumes);
    const auto launch = LeftoverStartup::run(ledger, LeftoverStartup::lockRoot(support), local, volumes);
    if (!launch.lock || !ledger->isArmed()) return fail("no instance lock");

    FileOperationQueue::Settings settings;
    settings.topology = topology;
    settings.leftovers = ledger;
    auto queue = FileOperationQueue::make(std::move(settings));

    const FSPath src = FSPath::local(work + "/src");
    const FSPath dst = FSPath::local(work + "/dst");
    OperationPlan plan;
    if (scenario == "rename" || scenario == "renamelinked") {
        const FSPath from = src.appending("a");
        const FSPath intermediate = RenameStep::intermediateName(src);
        auto item = local->stat(from);
        if (!item) return fail("no entry to rename");
        plan = RenameJob::plan({RenameJob::Step{from, intermediate, *item, true},
                                RenameJob::Step{intermediate, src.appending("A"), *item, false}});
    } else if (scenario == "directlinked") {
        const FSPath from = src.appending("a");
        auto item = local->stat(from);
        if (!item) return fail("no entry to rename");
        plan = RenameJob::plan({RenameJob::Step{from, src.appending("b"), *item, false}});
    } else if (scenario.starts_with("folder")) {
        const FSPath from = src.appending("d");
        auto item = local->stat(from);
        if (!item) return fail("no folder to rename");
        plan = RenameJob::plan({RenameJob::Step{from, src.appending("e"), *item, false}});
    } else if (scenario.starts_with("batchswap") || scenario == "rotateclaimed") {
        // a → b, b → c, c → a as the batch rename planner orders them: a parks in an intermediate
        // name, c and b move on, and the parked entry takes b.
        const FSPath a = src.appending("a"), b = src.appending("b"), c = src.appending("c");
        const FSPath parked = src.appending(".zorv-rn-00000000000000a1.tmp");
        auto itemA = local->stat(a), itemB = local->stat(b), itemC = local->stat(c);
        if (!itemA || !itemB || !itemC) return fail("no entries to rotate");
        plan = RenameJob::plan({RenameJob::Step{a, parked, *itemA, true}, RenameJob::Step{c, a, *itemC, false},
                                RenameJob::Step{b, c, *itemB, false}, RenameJob::Step{parked, b, *itemA, false}});
    } else if (scenario.starts_with("pair")) {
        // Each pair parks its first entry in an intermediate name, moves the second into its place
        // and gives the parked entry the second name.
        std::vector<RenameJob::Step> steps;
        for (const auto& [first, second] : {std::pair{"p", "q"}, std::pair{"r", "s"}}) {
            const FSPath a = src.appending(first), b = src.appending(second);
            const FSPath parked = RenameStep::intermediateName(src);
            auto itemA = local->stat(a), itemB = local->stat(b);
            if (!itemA || !itemB) return fail("no entries to swap");
            steps.push_back(RenameJob::Step{a, parked, *itemA, true});
            steps.push_back(RenameJob::Step{b, a, *itemB, false});
            steps.push_back(RenameJob::Step{parked, b, *itemA, false});
        }
        plan = RenameJob::plan(steps);
    } else {
        const OperationKind kind =
            scenario == "crossmove" || scenario == "unreadablemove" ? OperationKind::move : OperationKind::copy;
        auto planned = [&](const std::vector<FSPath>& sources) -> std::optional<OperationPlan> {
            // Planning runs under the ledger's scope, as the runner binds it.
            TaskContext::Scope scope(TaskContext::current().withValue(LeftoverScope{ledger, nullptr, std::nullopt}));
            auto conflicts = ConflictLedger::make({{ConflictKind::fileCollision, Verdict::replace()}});
            if (!conflicts) return std::nullopt;
            fs->planning = true;
            auto made = Planner::plan(sources, dst, kind, *fs, "", *conflicts, {}, {}, {});
            fs->planning = false;
            if (!made) return std::nullopt;
            return std::move(*made);
        };
        if (scenario == "endedexchanged") {
            auto first = planned({src.appending("a"), src.appending("b"), src.appending("c")});
            if (!first) return fail("planning failed");
            const JobID ended = queue->submit(std::move(*first), fs, {}, UndoPolicy::capture());
            if (const auto state = queue->awaitCompletion(ended); state != JobState::completed) {
                std::fprintf(stderr, "crash child: the first job ended in state %d\n", state ? static_cast<int>(*state) : -1);
                if (const auto journal = queue->journal(ended))
                    for (const auto& row : journal->results)
                        std::fprintf(stderr, "crash child: %s: state %d errno %d\n", row ? row->source.posix().c_str() : "-",
                                     row ? static_cast<int>(row->state.kind()) : -1, row ? row->rawErrno.value_or(0) : 0);
                return 2;
            }
        }
        const bool wholeFolder = scenario == "many" || scenario.starts_with("unreadable");
        auto last = planned({wholeFolder ? src : src.appending("big")});
        if (!last) return fail("planning failed");
        plan = std::move(*last);
    }
    if (scenario.starts_with("unreadable")) {
        // Runs to its end and tells each row: the state's number, the errno and the source.
        const JobID id = queue->submit(std::move(plan), fs, {}, UndoPolicy::capture());
        const auto state = queue->awaitCompletion(id);
        std::string report;
        if (const auto journal = queue->journal(id))
            for (const auto& row : journal->results)
                if (row)
                    report += std::to_string(static_cast<int>(row->state.kind())) + " " +
                              std::to_string(row->rawErrno.value_or(0)) + " " + row->source.posix() + "\n";
        report += "ended " + std::to_string(state ? static_cast<int>(*state) : -1) + "\n";
        (void)!::write(STDOUT_FILENO, report.data(), report.size());
        return 0;
    }
    const JobID id = queue->submit(std::move(plan), fs, {}, UndoPolicy::capture());
    const auto state = queue->awaitCompletion(id);
    std::fprintf(stderr, "crash child: the job ended (%d) before its point\n", state ? static_cast<int>(*state) : -1);
    return 3;
}
