#include "FileKitCore/Concurrency/Clock.h"
#include "FileKitCore/Concurrency/OneShot.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>

using namespace zorvik::filekitcore;
using namespace std::chrono_literals;

namespace ZORVIK_UNITY_ID {

// Runs sleepUntil on a thread of its own and relays its answer.
struct Sleeper {
    std::shared_ptr<OneShot<bool>> answer = std::make_shared<OneShot<bool>>();
    std::jthread thread;
    Sleeper(Clock& clock, ClockInstant deadline, std::stop_token stop = {})
        : thread([&clock, deadline, stop, a = answer] { a->resume(clock.sleepUntil(deadline, stop)); }) {}
};

TEST(ManualClockTest, AdvanceReleasesExactlyTheSleepersItPasses) {
    ManualClock clock(ClockInstant{5s});
    Sleeper early(clock, clock.now() + 10ms);
    Sleeper late(clock, clock.now() + 20ms);
    clock.waitForSleepers(2);

    clock.advance(9ms);
    EXPECT_EQ(clock.sleeperCount(), 2u);
    clock.advance(1ms);
    // advance() returns only once the woken sleeper has left.
    EXPECT_EQ(clock.sleeperCount(), 1u);
    EXPECT_TRUE(early.answer->wait());
    EXPECT_FALSE(late.answer->isResumed());

    clock.set(ClockInstant{6s});
    EXPECT_EQ(clock.sleeperCount(), 0u);
    EXPECT_TRUE(late.answer->wait());
    EXPECT_EQ(clock.now(), ClockInstant{6s});
}

TEST(ManualClockTest, StopWakesASleeperWithFalseAndAnEarlierStopWinsOverAPastDeadline) {
    ManualClock clock;
    std::stop_source stop;
    Sleeper sleeper(clock, clock.now() + 1h, stop.get_token());
    clock.waitForSleepers(1);
    stop.request_stop();
    EXPECT_FALSE(sleeper.answer->wait());
    sleeper.thread.join();
    EXPECT_EQ(clock.sleeperCount(), 0u);

    EXPECT_TRUE(clock.sleepUntil(clock.now(), {}));
    EXPECT_TRUE(clock.sleepFor(-1s, {}));
    EXPECT_FALSE(clock.sleepUntil(clock.now() - 1s, stop.get_token()));
}

TEST(ContinuousClockTest, SleepEndsAtAPastDeadlineOrOnStop) {
    auto& clock = ContinuousClock::shared();
    const ClockInstant before = clock.now();
    EXPECT_TRUE(clock.sleepUntil(before, {}));
    EXPECT_GE(clock.now(), before);

    std::stop_source stop;
    Sleeper sleeper(clock, clock.now() + 1h, stop.get_token());
    stop.request_stop();
    EXPECT_FALSE(sleeper.answer->wait());
}

TEST(ClockInstantTest, ArithmeticSaturatesInsteadOfOverflowing) {
    const ClockInstant t{10s};
    EXPECT_EQ((t + 5s) - t, ClockDuration(5s));
    EXPECT_EQ(t - 3s, ClockInstant{7s});
    EXPECT_EQ(t + ClockDuration::max(), ClockInstant{ClockDuration::max()});
    EXPECT_EQ(ClockInstant{-10s} - ClockDuration::max(), ClockInstant{ClockDuration::min()});
    EXPECT_LT(t, t + 1ns);
}

}  // namespace
