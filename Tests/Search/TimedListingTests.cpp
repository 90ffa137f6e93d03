// Listing one folder under a time limit: the outcome of the race between a listing on the
// listing pool and the walk's thread as its timer, and the count of listings left hanging.

#include "Search/ListingTicket.h"
#include "Search/SearchWalker.h"
#include "Search/Support/FakeTree.h"

#include "FileKitCore/Concurrency/Clock.h"
#include "FileKitCore/Concurrency/TaskContext.h"
#include "FileKitCore/Operations/Writing.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

namespace zorvik::search {
namespace {

using filekitcore::AnyError;
using filekitcore::FSPath;
using filekitcore::ListingEvent;
using filekitcore::ListingSummary;
using filekitcore::ManualClock;
using filekitcore::RemoteRequestLane;
using filekitcore::TaskContext;
using testing::FakeTree;
using Reason = SkippedDirectory::Reason;
using namespace std::chrono_literals;

constexpr auto timeout = 5s;

class TimedListingTest : public ::testing::Test {
protected:
    std::shared_ptr<FakeTree> tree = std::make_shared<FakeTree>();
    ManualClock clock;
    std::shared_ptr<PendingListings> pending = std::make_shared<PendingListings>();
    TaskContext caller = TaskContext::makeRoot().withLane(RemoteRequestLane::background);

    ~TimedListingTest() override {
        tree->release();
        EXPECT_TRUE(tree->waitForNoneHanging());
    }

    // performListing of "/d" on a thread of its own, under `caller`.
    std::future<ListOutcome> start(const std::string& path = "/d") {
        return std::async(std::launch::async, [this, path] {
            TaskContext::Scope scope(caller);
            return SearchWalker::performListing(FSPath::local(path), {"d"}, 1, tree, timeout, clock, pending);
        });
    }
    ListOutcome listNow(const std::string& path = "/d") { return start(path).get(); }
};

TEST_F(TimedListingTest, AListingInTimeIsListedInTheCallersLaneAndLeavesTheCountAlone) {
    tree->folderWith("/d", {FakeTree::file("a", 2)}, 3);
    const ListOutcome outcome = listNow();
    const auto* listed = std::get_if<ListOutcome::Listed>(&outcome.value);
    ASSERT_NE(listed, nullptr);
    EXPECT_EQ(listed->frame, (WalkFrame{FSPath::local("/d"), {"d"}, 1, {FakeTree::file("a", 2)}, 0}));
    EXPECT_EQ(listed->skippedCount, 3);
    EXPECT_EQ(pending->count(), 0);
    EXPECT_EQ(tree->lanesSeen(), std::vector<RemoteRequestLane>{RemoteRequestLane::background});
}

TEST_F(TimedListingTest, AHangingListingTimesOutAndCountsUntilItReturns) {
    tree->folderWith("/d", {});
    tree->hang("/d");
    auto outcome = start();
    ASSERT_TRUE(tree->waitForHanging(1));
    ASSERT_TRUE(clock.waitForSleepers(1, 20s));
    clock.advance(timeout - 1ns);
    EXPECT_EQ(outcome.wait_for(0s), std::future_status::timeout);
    clock.advance(1ns);
    EXPECT_EQ(outcome.get(), ListOutcome::skipped(ETIMEDOUT, Reason::timedOut));
    EXPECT_EQ(pending->count(), 1);

    // The late answer only gives its count back.
    tree->release();
    ASSERT_TRUE(tree->waitForNoneHanging());
    const auto until = std::chrono::steady_clock::now() + 20s;
    while (pending->count() != 0 && std::chrono::steady_clock::now() < until) std::this_thread::yield();
    EXPECT_EQ(pending->count(), 0);
}

TEST_F(TimedListingTest, TheListingDecidesHowTheFolderEnds) {
    using filekitcore::ReadError;
    struct Case {
        const char* name;
        FakeTree::Listing listing;
        ListOutcome expected;
    };
    const FSPath d = FSPath::local("/d");
    auto named = [](const std::string& name) { return FakeTree::file(name, 7); };
    const std::vector<Case> cases = {
        {"unusable names are dropped and counted",
         {{ListingEvent::batch({named("a"), named("."), named(".."), named("x/y"), named(std::string("n\0ul", 4)),
                                named("d")}),
           ListingEvent::end(ListingSummary({}, 2))},
          std::nullopt},
         ListOutcome::listed(WalkFrame{d, {"d"}, 1, {named("a"), named("d")}, 0}, 6)},
        {"no summary", {{ListingEvent::batch({named("a")})}, std::nullopt}, ListOutcome::skipped(std::nullopt, Reason::truncated)},
        {"an error with its errno",
         {{ListingEvent::batch({named("a")})}, AnyError(filekitcore::PosixError(EACCES))},
         ListOutcome::skipped(EACCES, Reason::unreadable)},
        {"an error without errno",
         {{}, AnyError(filekitcore::CancellationError())},
         ListOutcome::skipped(std::nullopt, Reason::unreadable)},
        {"an error after the summary",
         {{ListingEvent::batch({named("a")}), ListingEvent::end()}, AnyError(filekitcore::PosixError(EIO))},
         ListOutcome::listed(WalkFrame{d, {"d"}, 1, {named("a")}, 0}, 0)},
        {"a later summary replaces an earlier one",
         {{ListingEvent::end(ListingSummary({}, 4)), ListingEvent::batch({named("a")}), ListingEvent::end(ListingSummary({}, 1))},
          std::nullopt},
         ListOutcome::listed(WalkFrame{d, {"d"}, 1, {named("a")}, 0}, 1)},
    };
    for (const Case& c : cases) {
        tree->script("/d", c.listing);
        EXPECT_EQ(listNow(), c.expected) << c.name;
        EXPECT_EQ(pending->count(), 0) << c.name;
    }
}

TEST_F(TimedListingTest, ACancelledCallerStopsWaitingWithoutTouchingTheCount) {
    tree->folderWith("/d", {});
    tree->hang("/d");
    auto outcome = start();
    ASSERT_TRUE(tree->waitForHanging(1));
    ASSERT_TRUE(clock.waitForSleepers(1, 20s));
    caller.requestStop();
    EXPECT_EQ(outcome.get(), ListOutcome::cancelled());
    EXPECT_EQ(clock.sleeperCount(), 0u);
    clock.advance(timeout * 2);  // no timer is left to expire
    EXPECT_EQ(pending->count(), 0);
    tree->release();
    ASSERT_TRUE(tree->waitForNoneHanging());
    EXPECT_EQ(pending->count(), 0);
}

TEST_F(TimedListingTest, ACancelledListingThatEndsShortIsCancelled) {
    // The caller is stopped before the listing reads: a stopped listing context reads nothing.
    tree->folderWith("/d", {FakeTree::file("a", 2)});
    caller.requestStop();
    EXPECT_EQ(listNow(), ListOutcome::cancelled());
    EXPECT_EQ(pending->count(), 0);
}

// Threads of the listing pool alive in the process.
std::size_t listingThreads() {
    std::size_t count = 0;
    std::error_code ec;
    for (auto it = std::filesystem::directory_iterator("/proc/self/task", ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        std::ifstream comm(it->path() / "comm");
        std::string name;
        std::getline(comm, name);
        if (name == "zorvik.listing") ++count;
    }
    return count;
}

TEST_F(TimedListingTest, HungListingsOfManyRunsShareOneCappedPool) {
    // Forty folders that never answer, as several runs on a dead mount would meet them.
    for (int i = 0; i < 40; ++i) {
        const std::string path = "/dead" + std::to_string(i);
        tree->folderWith(path, {});
        tree->hang(path);
        auto outcome = start(path);
        ASSERT_TRUE(clock.waitForSleepers(1, 20s));
        clock.advance(timeout);
        EXPECT_EQ(outcome.get(), ListOutcome::skipped(ETIMEDOUT, Reason::timedOut));
    }
    EXPECT_EQ(pending->count(), 40);
    EXPECT_LE(listingThreads(), SearchWalker::listingThreads);
    tree->release();
    ASSERT_TRUE(tree->waitForNoneHanging());
}

TEST(ListingTicket, OnlyATimerThatFindsTheListingOutRaisesAndOnlyItsListingLowers) {
    PendingListings pending;
    ListingTicket early;
    EXPECT_FALSE(early.markReturned(pending));
    EXPECT_FALSE(early.markTimedOut(pending));
    EXPECT_EQ(pending.count(), 0);

    ListingTicket late;
    EXPECT_TRUE(late.markTimedOut(pending));
    EXPECT_EQ(pending.count(), 1);
    EXPECT_TRUE(late.markReturned(pending));
    EXPECT_EQ(pending.count(), 0);
    EXPECT_TRUE(late.timedOut() && late.returned());
}

}  // namespace
}  // namespace zorvik::search
