// A comparison of two real folders on a volume that keeps names as bytes, synchronised through
// the operation runner and the file-operation queue: names that differ only in their spelling
// (composed and decomposed, upper and lower case) are different files there.

#include "Commands/Compare/CompareStore.h"
#include "Commands/Jobs/JobTracker.h"
#include "Commands/Jobs/RunnerFixture.h"
#include "Commands/Jobs/SyncRuns.h"
#include "FileKitCore/Concurrency/Clock.h"
#include "FileOps/Queue/FileOperationQueue.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

namespace ZORVIK_UNITY_ID {

using namespace zorvik::commands;
using namespace zorvik::commands::testing;
using zorvik::filekitcore::FSPath;
using zorvik::fileops::FileOperationQueue;
using zorvik::fileops::Journal;

const std::string composed = "\xC3\xBC" "ber.txt";     // über.txt, U+00FC
const std::string decomposed = "u\xCC\x88" "ber.txt";  // über.txt, u + U+0308

class CompareByteNames : public RunnerFixture {
protected:
    zorvik::filekitcore::ManualClock clock;
    std::shared_ptr<FileOperationQueue> queue = FileOperationQueue::make({});
    std::shared_ptr<JobTracker> tracker;

    CompareByteNames() {
        store->servicesValue.queue = queue;
        tracker = JobTracker::make(queue, std::chrono::milliseconds(250), clock, main);
        store->tracker = tracker.get();
        tracker->setOnJobTerminal([this](const TrackedJob& job, const std::optional<Journal>&) {
            store->registry.running.erase(job.id);
        });
    }
    ~CompareByteNames() override {
        for (const auto& job : tracker->jobs()) queue->awaitCompletion(job.id);
    }

    // Runs the main thread and the tracker's polls until the condition holds.
    void runJobsUntil(const std::function<bool()>& done) {
        runUntil([&] {
            if (done()) return true;
            clock.advance(std::chrono::milliseconds(250));
            return false;
        });
    }

    // The store over L and R, compared by the real comparer.
    std::shared_ptr<CompareStore> compared() {
        CompareStore::Setup setup;
        setup.left = path("L");
        setup.right = path("R");
        setup.fileSystem = std::make_shared<zorvik::localfs::LocalFS>(
            std::make_shared<zorvik::volumetopology::VolumeTopologyCache>());
        setup.mainQueue = &main;
        auto compare = CompareStore::make(std::move(setup));
        compare->start();
        runUntil([&] { return !compare->isRunning() && !compare->isBuildRunning(); });
        return compare;
    }

    SyncResult syncThroughTheQueue(CompareStore& compare) {
        std::optional<SyncResult> result;
        auto confirm = [](const SyncPreview&, std::function<void(bool)> answer) { answer(true); };
        auto run = [this, &compare](std::vector<SyncPlan> plans,
                                    std::function<void(std::optional<std::vector<SyncRowResult>>)> answer) {
            OperationRunner::runSync(env(), std::move(plans), compare.leftRoot(), compare.rightRoot(),
                                     std::move(answer));
        };
        compare.sync({}, zorvik::fileops::UndoPolicy::capture(), confirm, run, [&](SyncResult r) { result = r; });
        runJobsUntil([&] { return result.has_value(); });
        return result.value_or(SyncResult::notStarted());
    }

    static CompareRowID id(const std::string& name) { return CompareRowID{{name}, 0}; }
};

TEST_F(CompareByteNames, SpellingsOfOneNameAreTwoFilesThatASyncCopiesEachWay) {
    file("L/" + decomposed, "links");
    if (std::filesystem::exists(temp.path() / "L" / composed))
        GTEST_SKIP() << "the temporary folder's volume folds names";
    file("R/" + composed, "rechts");
    file("L/Readme", "klein");
    file("R/README", "GROSS");
    auto compare = compared();

    for (const auto& [name, kind] : std::vector<std::pair<std::string, CompareState::Kind>>{
             {decomposed, CompareState::Kind::onlyLeft},
             {composed, CompareState::Kind::onlyRight},
             {"Readme", CompareState::Kind::onlyLeft},
             {"README", CompareState::Kind::onlyRight}}) {
        const CompareRow* row = compare->findRow(id(name));
        ASSERT_NE(row, nullptr) << name;
        EXPECT_EQ(row->state.kind, kind) << name;
        EXPECT_EQ(row->direction, kind == CompareState::Kind::onlyLeft ? CompareDirection::toRight
                                                                        : CompareDirection::toLeft)
            << name;
    }
    EXPECT_EQ(compare->rows().size(), 4u);

    EXPECT_EQ(syncThroughTheQueue(*compare), SyncResult::finished(4, 0, 0));
    EXPECT_TRUE(presenter->conflictRequests.empty());
    for (const char* side : {"L/", "R/"}) {
        SCOPED_TRACE(side);
        EXPECT_EQ(read(side + decomposed), "links");
        EXPECT_EQ(read(side + composed), "rechts");
        EXPECT_EQ(read(std::string(side) + "Readme"), "klein");
        EXPECT_EQ(read(std::string(side) + "README"), "GROSS");
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(temp.path() / side), {}), 4);
    }
    for (const std::string& name : {decomposed, composed, std::string("Readme"), std::string("README")})
        EXPECT_EQ(compare->findRow(id(name))->state, CompareState::same()) << name;
}

}  // namespace ZORVIK_UNITY_ID
