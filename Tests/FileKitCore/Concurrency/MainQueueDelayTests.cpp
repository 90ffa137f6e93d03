#include "FileKitCore/Concurrency/MainQueueDelay.h"

#include "FileKitCore/Concurrency/MainQueue.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace zorvik::filekitcore;
using namespace std::chrono_literals;

namespace ZORVIK_UNITY_ID {

struct DelayFixture {
    ManualClock clock{ClockInstant{1s}};
    ManualMainQueue main;
    std::vector<int> ran;

    MainQueueDelay::Handle after(ClockDuration d, int tag) {
        return MainQueueDelay::schedule(clock, d, main, [this, tag] { ran.push_back(tag); });
    }
    // Moves the clock and runs what became due.
    void advance(ClockDuration d) {
        clock.advance(d);
        ASSERT_TRUE(MainQueueDelay::settle(clock, 10s));
        main.drain();
    }
};

TEST(MainQueueDelayTest, RunsOnceOnTheMainQueueWhenItsTimeHasCome) {
    DelayFixture f;
    auto handle = f.after(100ms, 1);
    EXPECT_TRUE(handle.isPending());
    f.advance(99ms);
    EXPECT_TRUE(f.ran.empty());
    EXPECT_EQ(f.main.pendingCount(), 0u);
    f.clock.advance(1ms);
    ASSERT_TRUE(MainQueueDelay::settle(f.clock, 10s));
    EXPECT_TRUE(f.ran.empty()) << "runs on the main queue, not on the waiting thread";
    EXPECT_EQ(f.main.drain(), 1u);
    EXPECT_EQ(f.ran, (std::vector<int>{1}));
    EXPECT_FALSE(handle.isPending());
    f.advance(1h);
    EXPECT_EQ(f.ran, (std::vector<int>{1}));
    handle.cancel();  // after the run it changes nothing
    EXPECT_EQ(f.ran, (std::vector<int>{1}));
}

TEST(MainQueueDelayTest, DelaysDueTogetherRunInDeadlineOrderAndAnEarlierOneWakesTheWaiter) {
    DelayFixture f;
    auto late = f.after(1h, 3);
    ASSERT_TRUE(f.clock.waitForSleeperUntil(f.clock.now() + 1h, 10s));
    auto second = f.after(20ms, 2);
    auto first = f.after(10ms, 1);
    auto tie = f.after(20ms, 4);  // the same deadline as `second`, scheduled after it
    f.advance(10ms);
    EXPECT_EQ(f.ran, (std::vector<int>{1}));
    f.advance(1s);
    EXPECT_EQ(f.ran, (std::vector<int>{1, 2, 4}));
    EXPECT_TRUE(late.isPending());
}

TEST(MainQueueDelayTest, ACancelledDelayNeverRuns) {
    DelayFixture f;
    // Cancelled while it sleeps, while posted and waiting in the queue, and by dropping its handle.
    auto sleeping = f.after(50ms, 1);
    auto posted = f.after(10ms, 2);
    {
        auto dropped = f.after(10ms, 3);
    }
    f.clock.advance(10ms);
    ASSERT_TRUE(MainQueueDelay::settle(f.clock, 10s));
    EXPECT_EQ(f.main.pendingCount(), 1u);
    posted.cancel();
    sleeping.cancel();
    EXPECT_FALSE(posted.isPending());
    EXPECT_FALSE(sleeping.isPending());
    f.advance(1h);
    EXPECT_TRUE(f.ran.empty());

    // A moved handle still cancels; the one moved from holds nothing.
    auto original = f.after(10ms, 4);
    MainQueueDelay::Handle moved = std::move(original);
    EXPECT_FALSE(original.isPending());
    moved.cancel();
    f.advance(10ms);
    EXPECT_TRUE(f.ran.empty());
}

TEST(MainQueueDelayTest, TheClockMayGoAwayOnceItsLastDelayIsCancelled) {
    ManualMainQueue main;
    for (int round = 0; round < 20; ++round) {
        auto clock = std::make_unique<ManualClock>();
        bool ran = false;
        auto handle = MainQueueDelay::schedule(*clock, 1s, main, [&ran] { ran = true; });
        if (round % 2 == 0) {
            ASSERT_TRUE(clock->waitForSleepers(1, 10s));
        }
        handle.cancel();
        clock.reset();  // the waiting thread must no longer look at it
        main.drain();
        EXPECT_FALSE(ran);
    }
}

}  // namespace ZORVIK_UNITY_ID
