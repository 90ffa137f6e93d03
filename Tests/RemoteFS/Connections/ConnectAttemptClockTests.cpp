// The attempt clock over a manual base clock: paused time is left out of every deadline, pauses
// nest, sleepers wake on every stop and restart and recompute, and a stop ends a paused sleep.

#include "RemoteFS/Connections/ConnectAttemptClock.h"

#include "RemoteFS/Support/Eventually.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace zorvik::remotefs {
namespace ZORVIK_UNITY_ID {

using namespace std::chrono_literals;
using filekitcore::ClockInstant;
using filekitcore::ManualClock;
using test::eventually;

ClockInstant at(std::chrono::nanoseconds offset) { return ClockInstant{offset}; }

TEST(ConnectAttemptClockTests, PromptTimeIsLeftOutOfADeadline) {
    ManualClock base(at(100s));
    ConnectAttemptClock clock(base);
    std::atomic<bool> done{false};
    ClockInstant endedAt;
    std::thread sleeper([&] {
        EXPECT_TRUE(clock.sleepFor(30s, {}));
        endedAt = base.now();
        done = true;
    });
    base.waitForSleepers(1);
    base.advance(10s);
    clock.pause();
    base.advance(60s);
    EXPECT_EQ(clock.now(), at(10s));
    clock.resume();
    ASSERT_TRUE(base.waitForSleepers(1, 10s));
    base.advance(19s);
    EXPECT_FALSE(done);
    base.advance(1s);
    sleeper.join();
    EXPECT_EQ(endedAt, at(190s));  // 90 s of base time, 60 of them paused
    EXPECT_EQ(clock.now(), at(30s));
}

TEST(ConnectAttemptClockTests, PausesNestAndAnUnmatchedResumeIsIgnored) {
    ManualClock base;
    ConnectAttemptClock clock(base);
    clock.resume();  // nothing to undo
    EXPECT_FALSE(clock.isPaused());
    EXPECT_EQ(clock.generation(), 0u);

    base.advance(5s);
    clock.pause();
    clock.pause();
    base.advance(7s);
    clock.resume();
    EXPECT_TRUE(clock.isPaused());
    EXPECT_EQ(clock.now(), at(5s));
    base.advance(3s);
    EXPECT_EQ(clock.now(), at(5s));  // constant while paused
    EXPECT_EQ(clock.generation(), 1u);
    clock.resume();
    EXPECT_FALSE(clock.isPaused());
    EXPECT_EQ(clock.generation(), 2u);
    base.advance(2s);
    EXPECT_EQ(clock.now(), at(7s));  // 17 s of base time, 10 paused
    clock.pause();  // a later pause still stops it
    base.advance(1s);
    EXPECT_EQ(clock.now(), at(7s));
}

TEST(ConnectAttemptClockTests, APauseWakesEverySleeperAndNoneReturnsBeforeItsDeadline) {
    ManualClock base;
    ConnectAttemptClock clock(base);
    std::atomic<int> done{0};
    std::vector<std::thread> sleepers;
    for (int seconds : {10, 20, 30})
        sleepers.emplace_back([&, seconds] {
            EXPECT_TRUE(clock.sleepUntil(at(std::chrono::seconds(seconds)), {}));
            EXPECT_GE(clock.now(), at(std::chrono::seconds(seconds)));
            ++done;
        });
    base.waitForSleepers(3);
    clock.pause();
    ASSERT_TRUE(eventually([&] { return base.sleeperCount() == 0; }));  // all woke and wait for the restart
    base.advance(100s);
    EXPECT_EQ(done, 0);
    clock.resume();
    ASSERT_TRUE(base.waitForSleepers(3, 10s));
    base.advance(10s);
    ASSERT_TRUE(eventually([&] { return done == 1; }));
    base.advance(20s);
    for (auto& sleeper : sleepers) sleeper.join();
    EXPECT_EQ(done, 3);
}

TEST(ConnectAttemptClockTests, AStopEndsAPausedSleepAndAPastDeadlineReturnsAtOnce) {
    ManualClock base;
    ConnectAttemptClock clock(base);
    EXPECT_TRUE(clock.sleepUntil(at(0s), {}));
    std::stop_source stopped;
    stopped.request_stop();
    EXPECT_FALSE(clock.sleepUntil(at(0s), stopped.get_token()));  // a stop wins over a past deadline

    clock.pause();
    std::atomic<bool> result{true};
    std::jthread sleeper([&](std::stop_token stop) { result = clock.sleepFor(30s, stop); });
    ASSERT_TRUE(eventually([&] { return clock.generation() == 1u; }));
    sleeper.request_stop();
    sleeper.join();
    EXPECT_FALSE(result);
    EXPECT_TRUE(clock.isPaused());
}

TEST(ConnectAttemptClockTests, AChangeBeforeRegistrationIsSeenAtOnce) {
    ManualClock base;
    ConnectAttemptClock clock(base);
    const auto read = clock.generation();
    clock.pause();
    clock.resume();  // back to running: only the generation tells
    clock.waitForChange(read, {});  // returns at once, no hang
    EXPECT_EQ(clock.generation(), read + 2);
}

}  // namespace ZORVIK_UNITY_ID
}  // namespace zorvik::remotefs
