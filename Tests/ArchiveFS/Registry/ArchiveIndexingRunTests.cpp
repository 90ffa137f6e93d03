#include "ArchiveFS/Registry/ArchiveRegistry.h"
#include "ArchiveFS/Support/ArchiveFixtures.h"
#include "FileKitCore/Concurrency/Clock.h"
#include "FileKitCore/Concurrency/TaskContext.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace zorvik::archivefs {
namespace ZORVIK_UNITY_ID {

using filekitcore::AnyError;
using filekitcore::ArchiveID;
using filekitcore::FSPath;
using filekitcore::TaskContext;
using testing::EventLog;
using testing::Gate;
using testing::makeArchive;
using testing::Scratch;
using Policy = ArchiveIndexBuilder::PartialPolicy;
using Result = std::expected<ArchiveIndexRef, AnyError>;
using Started = ArchiveRunEvent::Started;
using Finished = ArchiveRunEvent::Finished;
using Cancelled = ArchiveRunEvent::Cancelled;
using Aborted = ArchiveRunEvent::Aborted;

// One index request on a thread of its own, in a context the test can stop.
class Request {
public:
    Request(ArchiveRegistry& registry, ArchiveID id, ArchiveIndexProgressFunction progress = {})
        : thread_([this, &registry, id, progress = std::move(progress)] {
              TaskContext::Scope scope(context_);
              result_ = registry.index(id, Policy{1000, 0}, progress);
          }) {}
    void stop() { context_.requestStop(); }
    Result result() {
        thread_.join();
        return *result_;
    }

private:
    TaskContext context_ = TaskContext::makeRoot();
    std::optional<Result> result_;
    std::jthread thread_;
};

bool isCancellation(const Result& r) { return !r && r.error().isCancellation(); }

class IndexingRuns : public ::testing::Test {
protected:
    void SetUp() override {
        auto file = makeArchive(scratch / "big.tar", testing::manyFiles(3000));
        id = *registry.registerArchive(FSPath::local(file.string()), file, std::nullopt);
        registry.setObserver(log.observer());
    }
    // The first request's run stops at its first partial index until the gate opens.
    ArchiveIndexProgressFunction held() {
        return [this](const ArchiveIndexProgress&) {
            if (progressCalls++ == 0) gate.pass();
        };
    }
    // The first request holds its run at the gate; the second has joined it when this returns
    // (every request advances the archive's use clock).
    void startTwo() {
        first.emplace(registry, id, held());
        ASSERT_TRUE(gate.waitArrived(1));
        auto before = registry.lastUsed(id);
        second.emplace(registry, id, [this](const ArchiveIndexProgress&) { ++secondProgress; });
        ASSERT_TRUE(testing::eventually([&] { return registry.lastUsed(id) != before; }));
    }

    Scratch scratch;
    ArchiveRegistry registry{std::nullopt, std::make_shared<filekitcore::ManualClock>()};
    ArchiveID id;
    EventLog log;
    Gate gate;
    std::atomic<int> progressCalls{0};
    std::atomic<int> secondProgress{0};
    std::optional<Request> first;
    std::optional<Request> second;
};

TEST_F(IndexingRuns, TwoRequestsShareOneRun) {
    startTwo();
    EXPECT_TRUE(registry.isIndexing(id));
    gate.open();
    auto a = first->result();
    auto b = second->result();
    ASSERT_TRUE(a && b);
    EXPECT_EQ(*a, *b);
    EXPECT_EQ((*a)->all.size(), 3000u);
    EXPECT_EQ(secondProgress, 0);
    EXPECT_EQ(log.count<Started>(), 1);
    EXPECT_EQ(log.count<Finished>(), 1);
    EXPECT_EQ(log.count<Cancelled>(), 0);
    EXPECT_FALSE(registry.isIndexing(id));

    // A held index comes back at once, without events.
    const auto events = log.events().size();
    auto held = registry.index(id, Policy::standard());
    ASSERT_TRUE(held);
    EXPECT_EQ(*held, *a);
    EXPECT_EQ(log.events().size(), events);
}

TEST_F(IndexingRuns, OneOfTwoCallersStops) {
    startTwo();
    first->stop();
    gate.open();
    EXPECT_TRUE(isCancellation(first->result()));
    auto b = second->result();
    ASSERT_TRUE(b);
    EXPECT_TRUE((*b)->isComplete);
    EXPECT_EQ(log.count<Cancelled>(), 0);
    EXPECT_EQ(log.count<Finished>(), 1);
}

TEST_F(IndexingRuns, BothCallersStop) {
    startTwo();
    first->stop();
    second->stop();
    // The last caller to leave cancels the run; only then may it go on.
    ASSERT_TRUE(testing::eventually([&] { return !registry.isIndexing(id); }));
    gate.open();
    EXPECT_TRUE(isCancellation(first->result()));
    EXPECT_TRUE(isCancellation(second->result()));
    EXPECT_EQ(log.count<Cancelled>(), 1);
    EXPECT_EQ(log.count<Finished>(), 0);
    EXPECT_FALSE(registry.hasIndex(id));
    EXPECT_FALSE(registry.isIndexing(id));
}

TEST_F(IndexingRuns, AbortedRunFailsEveryWaiterWithTheReason) {
    startTwo();
    registry.abortRun(id, ArchiveError::fileChanged());
    EXPECT_FALSE(registry.isIndexing(id));
    gate.open();
    for (auto* r : {&*first, &*second}) {
        auto result = r->result();
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), AnyError(ArchiveError::fileChanged()));
    }
    EXPECT_EQ(log.count<Aborted>(), 1);
    EXPECT_EQ(log.count<Cancelled>(), 0);
}

TEST_F(IndexingRuns, ReleaseDuringARunCancelsItsWaiters) {
    first.emplace(registry, id, held());
    ASSERT_TRUE(gate.waitArrived(1));
    registry.release(id);
    gate.open();
    EXPECT_TRUE(isCancellation(first->result()));
    EXPECT_EQ(log.count<Cancelled>() + log.count<Aborted>() + log.count<Finished>(), 0);
}

TEST_F(IndexingRuns, CancelledRunIsNotJoinedAgain) {
    first.emplace(registry, id, held());
    ASSERT_TRUE(gate.waitArrived(1));
    registry.cancelIndexRun(id);
    EXPECT_FALSE(registry.isIndexing(id));
    gate.open();
    EXPECT_TRUE(isCancellation(first->result()));
    EXPECT_EQ(log.count<Cancelled>(), 1);
    ASSERT_TRUE(registry.index(id, Policy::standard()));
    EXPECT_EQ(log.count<Started>(), 2);
}

TEST_F(IndexingRuns, FailedBuildIsReportedToItsWaiter) {
    ASSERT_TRUE(scratch.run("tar czf cut.tar.gz big.tar && head -c 3000 cut.tar.gz > half.tar.gz"));
    auto half = *registry.registerArchive(FSPath::local((scratch / "half.tar.gz").string()), scratch / "half.tar.gz",
                                          std::nullopt);
    auto result = registry.index(half, Policy::standard());
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().is<ArchiveError>());
    auto events = log.events();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_TRUE(events[1].is<Cancelled>());
    EXPECT_TRUE(events[2].is<Aborted>());
}

TEST_F(IndexingRuns, FailedBuildFailsEveryWaiterWithItsError) {
    // Cut off near its end: the run hands out partial indexes, then fails.
    ASSERT_TRUE(scratch.run("gzip -c big.tar > all.tar.gz && "
                            "head -c $(( $(stat -c %s all.tar.gz) * 9 / 10 )) all.tar.gz > cut.tar.gz"));
    const auto cut = scratch / "cut.tar.gz";
    id = *registry.registerArchive(FSPath::local(cut.string()), cut, std::nullopt);
    startTwo();
    gate.open();
    auto a = first->result();
    auto b = second->result();
    ASSERT_FALSE(a);
    ASSERT_FALSE(b);
    EXPECT_TRUE(a.error().is<ArchiveError>());
    EXPECT_EQ(a.error(), b.error());
    EXPECT_EQ(log.count<Aborted>(), 2);
    EXPECT_EQ(log.count<Cancelled>(), 0);
}

TEST_F(IndexingRuns, ChangedFileIsIndexedAnewAndForgetsAssignments) {
    ASSERT_TRUE(registry.index(id, Policy::standard()));
    registry.assignUnprovenPassphrase(ArchivePassphrase::make("pw"), id, {0});
    makeArchive(scratch / "big.tar", testing::manyFiles(10));
    auto again = registry.index(id, Policy::standard());
    ASSERT_TRUE(again);
    EXPECT_EQ((*again)->all.size(), 10u);
    EXPECT_EQ(log.count<Started>(), 2);
    EXPECT_FALSE(registry.passphrases().assignment(0, id));
    EXPECT_EQ(registry.info(id)->sizeAtOpen, static_cast<std::int64_t>(std::filesystem::file_size(scratch / "big.tar")));
}

TEST_F(IndexingRuns, AFifthIndexEvictsTheLeastRecentlyUsed) {
    std::vector<ArchiveID> ids{id};
    for (int i = 1; i < 5; ++i) {
        auto file = makeArchive(scratch / ("a" + std::to_string(i) + ".tar"), testing::manyFiles(3));
        ids.push_back(*registry.registerArchive(FSPath::local(file.string()), file, std::nullopt));
    }
    for (const auto& each : ids) ASSERT_TRUE(registry.index(each, Policy::standard()));
    EXPECT_FALSE(registry.hasIndex(ids[0]));
    for (int i = 1; i < 5; ++i) EXPECT_TRUE(registry.hasIndex(ids[static_cast<std::size_t>(i)]));
    ASSERT_TRUE(registry.index(ids[0], Policy::standard()));  // built again; now the second goes
    EXPECT_FALSE(registry.hasIndex(ids[1]));
}

}  // namespace
}  // namespace zorvik::archivefs
