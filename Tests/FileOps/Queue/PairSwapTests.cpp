// Swaps of two names in a batch rename through the real queue on real folders: one exchange per
// pair with nothing under an intermediate name and nothing in the ledger, the pair's three rows
// ending together also when the job is cancelled meanwhile, and the three renames through the
// intermediate name where the volume refuses the exchange.

#include "FileKitCore/Concurrency/TaskContext.h"
#include "FileOps/Engine/EngineFixture.h"
#include "FileOps/Engine/RenameJob.h"
#include "FileOps/Engine/RenameStep.h"
#include "FileOps/Queue/FileOperationQueue.h"
#include "FileOps/Support/FaultyFileSystem.h"
#include "LocalFS/LocalFS.h"
#include "Platform/TempFolder.h"
#include "VolumeTopology/VolumeTopologyCache.h"

#include <gtest/gtest.h>

#ifdef ZORVIK_HAVE_FUSE3
#define FUSE_USE_VERSION 312
#include <fuse3/fuse.h>
#include "Support/FuseMount.h"
#include "Support/PassThroughFuse.h"
#endif

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace zorvik::fileops::testing {
namespace ZORVIK_UNITY_ID {

using namespace filekitcore;
using Kind = EntryState::Kind;
namespace stdfs = std::filesystem;
using namespace std::chrono_literals;

constexpr auto patience = 20s;  // bounded waits on conditions, never on time passing

void put(const stdfs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }
std::string contents(const stdfs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}
// Name → content of every entry of the folder.
std::map<std::string, std::string> folderContents(const stdfs::path& folder) {
    std::map<std::string, std::string> found;
    for (const auto& entry : stdfs::directory_iterator(folder))
        found[entry.path().filename().string()] = contents(entry.path());
    return found;
}

// The steps of the batch rename planner for swaps of these pairs of names in `folder` (each pair
// parks its first entry under an intermediate name) and, with `rotation`, a → b → c → a after them.
OperationPlan swapPlan(const stdfs::path& folder, const std::vector<std::pair<std::string, std::string>>& pairs,
                       FileSystem& fs, bool rotation = false) {
    const FSPath at = FSPath::local(folder.string());
    std::vector<RenameJob::Step> steps;
    for (const auto& [first, second] : pairs) {
        const FSPath a = at.appending(first), b = at.appending(second);
        const FSPath parked = RenameStep::intermediateName(at);
        const FileItem itemA = *fs.stat(a), itemB = *fs.stat(b);
        steps.push_back({a, parked, itemA, true});
        steps.push_back({b, a, itemB, false});
        steps.push_back({parked, b, itemA, false});
    }
    if (rotation) {
        const FSPath a = at.appending("a"), b = at.appending("b"), c = at.appending("c");
        const FSPath parked = RenameStep::intermediateName(at);
        const FileItem itemA = *fs.stat(a), itemB = *fs.stat(b), itemC = *fs.stat(c);
        steps.push_back({a, parked, itemA, true});
        steps.push_back({c, a, itemC, false});
        steps.push_back({b, c, itemB, false});
        steps.push_back({parked, b, itemA, false});
    }
    return RenameJob::plan(steps);
}

TEST(PairSwap, EachPairIsOneExchangeWithItsRowsDoneAndTheirWayBack) {
    EngineFixture disk;
    LedgerScope ledger;
    for (auto name : {"p", "q", "r", "s", "a", "b", "c"}) disk.write(name, std::string("content of ") + name);
    std::vector<std::size_t> ledgerFilesDuringExchanges;
    disk.fs.fault = [&](std::string_view call, const FSPath&) -> std::optional<AnyError> {
        if (call == "exchange") ledgerFilesDuringExchanges.push_back(ledger.files());
        return std::nullopt;
    };
    OperationPlan plan = swapPlan(disk.temp.path(), {{"p", "q"}, {"r", "s"}}, disk.local, true);
    const std::vector<PlannedEntry> rows = plan.entries;
    FileOperationQueue::Settings settings;
    settings.leftovers = ledger.ledger;
    auto queue = FileOperationQueue::make(std::move(settings));
    const JobID id = queue->submit(std::move(plan), std::shared_ptr<FileSystem>(&disk.fs, [](FileSystem*) {}), {},
                                   UndoPolicy::capture());
    ASSERT_EQ(queue->awaitCompletion(id), JobState::completed);

    const std::map<std::string, std::string> swapped{{"p", "content of q"}, {"q", "content of p"},
                                                     {"r", "content of s"}, {"s", "content of r"},
                                                     {"a", "content of c"}, {"b", "content of a"},
                                                     {"c", "content of b"}};
    EXPECT_EQ(folderContents(disk.temp.path()), swapped);
    // Two exchanges with nothing recorded, and the rotation's four renames alone.
    EXPECT_EQ(disk.fs.calls("exchange"), 2);
    EXPECT_EQ(ledgerFilesDuringExchanges, (std::vector<std::size_t>{0, 0}));
    EXPECT_EQ(disk.fs.calls("relocate"), 4);
    EXPECT_EQ(ledger.files(), 0u);

    // Each row done with the step that moves its entry back, as the renames would have left them.
    const auto journal = queue->journal(id);
    ASSERT_TRUE(journal);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        const auto& result = journal->results[i];
        ASSERT_TRUE(result);
        EXPECT_EQ(result->state.kind(), Kind::done);
        const PlannedEntry& row = rows[i];
        ASSERT_TRUE(result->undo);
        EXPECT_EQ(*result->undo, UndoStep::moveBack(row.target, row.source.path, EntryIdentity::of(row.source.item)));
    }
}

TEST(PairSwap, ACancellationWhileThePairIsExchangedLeavesItsRowsDoneAndCancelsTheRest) {
    EngineFixture disk;
    LedgerScope ledger;
    for (auto name : {"p", "q", "r", "s"}) disk.write(name, std::string("content of ") + name);
    std::mutex lock;
    std::condition_variable changed;
    bool exchanging = false, cancelled = false;
    disk.fs.fault = [&](std::string_view call, const FSPath&) -> std::optional<AnyError> {
        if (call != "exchange") return std::nullopt;
        std::unique_lock guard(lock);
        exchanging = true;
        changed.notify_all();
        changed.wait_for(guard, patience, [&] { return cancelled; });
        return std::nullopt;
    };
    FileOperationQueue::Settings settings;
    settings.leftovers = ledger.ledger;
    auto queue = FileOperationQueue::make(std::move(settings));
    const JobID id = queue->submit(swapPlan(disk.temp.path(), {{"p", "q"}, {"r", "s"}}, disk.local),
                                   std::shared_ptr<FileSystem>(&disk.fs, [](FileSystem*) {}), {},
                                   UndoPolicy::capture());
    {
        std::unique_lock guard(lock);
        ASSERT_TRUE(changed.wait_for(guard, patience, [&] { return exchanging; }));
    }
    queue->cancelJob(id);
    {
        std::lock_guard guard(lock);
        cancelled = true;
        changed.notify_all();
    }
    ASSERT_EQ(queue->awaitCompletion(id), JobState::cancelled);

    EXPECT_EQ(folderContents(disk.temp.path()),
              (std::map<std::string, std::string>{{"p", "content of q"}, {"q", "content of p"},
                                                  {"r", "content of r"}, {"s", "content of s"}}));
    const auto journal = queue->journal(id);
    ASSERT_TRUE(journal);
    const std::vector<Kind> expected{Kind::done,      Kind::done,      Kind::done,
                                     Kind::cancelled, Kind::cancelled, Kind::cancelled};
    std::vector<Kind> states;
    for (const auto& result : journal->results) states.push_back(result ? result->state.kind() : Kind::pending);
    EXPECT_EQ(states, expected);
    EXPECT_EQ(disk.fs.calls("exchange"), 1);
    EXPECT_TRUE(disk.hiddenNames().empty());
    EXPECT_EQ(ledger.files(), 0u);
}

// An exchange that fails with EIO leaves open whether it happened: both names are looked at again.
TEST(PairSwap, AnUnclearFailureOfTheExchangeIsSettledByLookingAtBothNames) {
    struct Case {
        const char* what;
        std::function<void(EngineFixture&)> before;  // done on disk before the failure is answered
        JobState state;
        std::map<std::string, std::string> after;
        int renames;
        std::vector<Kind> rows;
    };
    const std::map<std::string, std::string> swapped{{"p", "content of q"}, {"q", "content of p"}};
    const std::vector<Case> cases{
        {"it happened", [](EngineFixture& d) { ASSERT_TRUE(d.local.exchange(d.at("p"), d.at("q"))); },
         JobState::completed, swapped, 0, {Kind::done, Kind::done, Kind::done}},
        {"nothing moved: the three renames", [](EngineFixture&) {}, JobState::completed, swapped, 3,
         {Kind::done, Kind::done, Kind::done}},
        {"another entry took a name",
         [](EngineFixture& d) {  // made before the old one goes, so that it cannot get its inode number
             d.write("q.new", "another q");
             std::filesystem::rename(d.disk("q.new"), d.disk("q"));
         },
         JobState::aborted, {{"p", "content of p"}, {"q", "another q"}}, 0,
         {Kind::failed, Kind::cancelled, Kind::cancelled}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EngineFixture disk;
        LedgerScope ledger;
        for (auto name : {"p", "q"}) disk.write(name, std::string("content of ") + name);
        disk.fs.fault = [&](std::string_view call, const FSPath& path) -> std::optional<AnyError> {
            if (call != "exchange") return std::nullopt;
            c.before(disk);
            return AnyError(WriteError::posix(EIO, path));
        };
        FileOperationQueue::Settings settings;
        settings.leftovers = ledger.ledger;
        auto queue = FileOperationQueue::make(std::move(settings));
        const JobID id = queue->submit(swapPlan(disk.temp.path(), {{"p", "q"}}, disk.local),
                                       std::shared_ptr<FileSystem>(&disk.fs, [](FileSystem*) {}), {},
                                       UndoPolicy::capture());
        EXPECT_EQ(queue->awaitCompletion(id), c.state);
        EXPECT_EQ(folderContents(disk.temp.path()), c.after);
        EXPECT_EQ(disk.fs.calls("relocate"), c.renames);
        const auto journal = queue->journal(id);
        ASSERT_TRUE(journal);
        std::vector<Kind> states;
        for (const auto& result : journal->results) states.push_back(result ? result->state.kind() : Kind::pending);
        EXPECT_EQ(states, c.rows);
    }
}

#ifdef ZORVIK_HAVE_FUSE3
// A FUSE volume that answers every rename flag with EINVAL; its volume is said to exchange, so
// that the exchange is really asked of it and refused.
TEST(PairSwap, WhereTheVolumeRefusesTheExchangeEachPairSwapsThroughAnIntermediateName) {
    platform::testing::TempFolder work;
    const stdfs::path point = work.path() / "fuse", backing = work.path() / "store";
    stdfs::create_directories(point);
    stdfs::create_directories(backing);
    testsupport::passthrough::backing = backing.string();
    testsupport::FuseMount fuse(point.string(), testsupport::passthrough::operations(), nullptr);
    if (!fuse.mounted()) GTEST_SKIP() << "cannot mount a FUSE file system here";
    for (auto name : {"p", "q", "r", "s"}) put(point / name, std::string("content of ") + name);

    auto probe = volumetopology::VolumeTopologyCache::defaultCapabilityProbe();
    localfs::LocalFS local(std::make_shared<volumetopology::VolumeTopologyCache>(
        volumetopology::VolumeTopologyCache::defaultMountResolver(), [probe](const volumetopology::MountInfo& mount) {
            auto capabilities = probe(mount);
            if (capabilities) capabilities->renameSwap = true;
            return capabilities;
        }));
    testsupport::FaultyFileSystem fs(local);
    LedgerScope ledger;
    std::vector<std::size_t> ledgerFilesOutOfIntermediates;
    fs.fault = [&](std::string_view call, const FSPath& from) -> std::optional<AnyError> {
        if (call == "relocate" && from.lastComponent()->starts_with(".zorv-rn-"))
            ledgerFilesOutOfIntermediates.push_back(ledger.files());
        return std::nullopt;
    };
    FileOperationQueue::Settings settings;
    settings.leftovers = ledger.ledger;
    auto queue = FileOperationQueue::make(std::move(settings));
    const JobID id = queue->submit(swapPlan(point, {{"p", "q"}, {"r", "s"}}, local),
                                   std::shared_ptr<FileSystem>(&fs, [](FileSystem*) {}), {}, UndoPolicy::capture());
    ASSERT_EQ(queue->awaitCompletion(id), JobState::completed);

    EXPECT_EQ(folderContents(point), (std::map<std::string, std::string>{
                                         {"p", "content of q"}, {"q", "content of p"},
                                         {"r", "content of s"}, {"s", "content of r"}}));
    EXPECT_EQ(fs.calls("exchange"), 2);
    EXPECT_EQ(fs.calls("relocate"), 6);
    // Each parked entry was recorded while it lay under its intermediate name.
    ASSERT_EQ(ledgerFilesOutOfIntermediates.size(), 2u);
    for (const std::size_t files : ledgerFilesOutOfIntermediates) EXPECT_GE(files, 1u);
    EXPECT_EQ(ledger.files(), 0u);
    const auto journal = queue->journal(id);
    ASSERT_TRUE(journal);
    for (const auto& result : journal->results) {
        ASSERT_TRUE(result);
        EXPECT_EQ(result->state.kind(), Kind::done);
        EXPECT_TRUE(result->undo);
    }
}
#endif

}  // namespace ZORVIK_UNITY_ID
}  // namespace zorvik::fileops::testing
