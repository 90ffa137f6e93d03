#include "FileKitCore/Concurrency/Deadline.h"

#include "Platform/Log.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <latch>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace zorvik::filekitcore;
using namespace std::chrono_literals;

namespace ZORVIK_UNITY_ID {

// Work that blocks until the test releases it; everything it touches is shared, so that it may
// outlive the test's stack frame without harm.
struct HeldWork {
    std::shared_ptr<std::latch> release = std::make_shared<std::latch>(1);
    std::shared_ptr<std::atomic<int>> finished = std::make_shared<std::atomic<int>>(0);

    auto work(int value) const {
        return [release = release, finished = finished, value] {
            release->wait();
            ++*finished;
            return value;
        };
    }
    void releaseAll() const { release->count_down(); }
};

void expectNoAbandonedThreadsLeft() { EXPECT_TRUE(waitForAbandonedDeadlineThreads(0, 30s)); }

TEST(DeadlineGateTest, OneOutcomeOneResumptionCleanupFirst) {
    for (int round = 0; round < 500; ++round) {
        DeadlineGate<int> gate;
        std::atomic<int> resumptions{0};
        std::atomic<int> cleanups{0};
        std::atomic<bool> cleanupStored{false};
        std::atomic<bool> cleanupBeforeResumption{true};
        std::latch start(3);
        {
            std::jthread caller([&] {
                start.arrive_and_wait();
                gate.install([&](DeadlineResult<int>) {
                    if (cleanupStored && cleanups == 0) cleanupBeforeResumption = false;
                    ++resumptions;
                });
            });
            std::jthread work([&] {
                start.arrive_and_wait();
                gate.finish(DeadlineResult<int>::of(42));
            });
            std::jthread timer([&] {
                start.arrive_and_wait();
                auto cleanup = [&] { ++cleanups; };
                if (gate.onFinish(cleanup)) {
                    cleanup();
                } else {
                    cleanupStored = true;
                }
                gate.finish(DeadlineResult<int>::timeout());
            });
        }
        EXPECT_EQ(resumptions.load(), 1);
        EXPECT_EQ(cleanups.load(), 1);
        EXPECT_TRUE(cleanupBeforeResumption.load());
        EXPECT_FALSE(gate.finish(DeadlineResult<int>::of(1)));
    }
}

TEST(DeadlineTest, WorkInTimeGivesItsValueOnANamedDetachedThread) {
    EXPECT_EQ(withDeadline(1h, [] { return 42; }).value, DeadlineOutcome<int>(42));

    TaskContext::Scope scope(TaskContext::makeRoot().withLane(RemoteRequestLane::job));
    const auto seen = withDeadline(1h, [] {
        char name[32] = {};
        pthread_getname_np(pthread_self(), name, sizeof name);
        return std::string(name) + (currentRequestLane() == RemoteRequestLane::interactive ? " detached" : " inherited");
    });
    EXPECT_EQ(seen.value, DeadlineOutcome<std::string>("zorvik.deadline detached"));
}

TEST(DeadlineTest, AFailingWorkIsAValueHoldingTheFailure) {
    const auto result = withDeadline(1h, []() -> std::expected<int, AnyError> { return std::unexpected(PosixError(EACCES)); });
    ASSERT_FALSE(result.timedOut());
    ASSERT_FALSE(result.value->has_value());
    EXPECT_EQ(result.value->error().errnoValue(), EACCES);
}

TEST(DeadlineTest, TimingOutAbandonsTheWorkAndTheCallersStopDoesNotCutTheWait) {
    ManualClock clock;
    HeldWork held;
    auto outcome = std::make_shared<OneShot<DeadlineResult<int>>>();
    const TaskContext callerContext = TaskContext::makeRoot();
    callerContext.requestStop();
    std::jthread caller([&] {
        TaskContext::Scope scope(callerContext);
        outcome->resume(withDeadline(2s, held.work(5), clock));
    });
    clock.waitForSleepers(1);  // asleep although its context is stopped
    clock.advance(1s);
    EXPECT_FALSE(outcome->isResumed());
    clock.advance(1s);
    EXPECT_TRUE(outcome->wait().timedOut());
    caller.join();
    EXPECT_EQ(abandonedDeadlineThreadCount(), 1u);

    held.releaseAll();  // the thread lives on, returns, and its result is dropped
    expectNoAbandonedThreadsLeft();
    EXPECT_EQ(held.finished->load(), 1);
}

TEST(DeadlineTest, ZeroOrNegativeLimitTimesOutUnlessTheWorkIsDone) {
    for (const ClockDuration limit : {ClockDuration(0), ClockDuration(-1ms)}) {
        HeldWork held;
        EXPECT_TRUE(withDeadline(limit, held.work(1)).timedOut());
        held.releaseAll();
    }
    expectNoAbandonedThreadsLeft();
}

TEST(DeadlineTest, RacingCompletionAndTimeoutResolveOnce) {
    ManualClock clock;
    for (int round = 0; round < 200; ++round) {
        HeldWork held;
        auto outcome = std::make_shared<OneShot<DeadlineResult<int>>>();
        std::jthread caller([&] { outcome->resume(withDeadline(1s, held.work(round), clock)); });
        clock.waitForSleepers(1);
        {
            std::jthread releaser([&] { held.releaseAll(); });
            clock.advance(1s);
        }
        const auto result = outcome->wait();
        EXPECT_TRUE(result.timedOut() || *result.value == round);
    }
    expectNoAbandonedThreadsLeft();

    for (int round = 0; round < 200; ++round) {
        // A slow machine may abandon every one of these; stay below the cap of abandoned threads,
        // which would refuse the call instead.
        if (round % 32 == 0) {
            ASSERT_TRUE(waitForAbandonedDeadlineThreads(0, 30s));
        }
        const auto result = withDeadline(std::chrono::microseconds(round % 20), [round] { return round; });
        EXPECT_TRUE(result.timedOut() || *result.value == round);
    }
    expectNoAbandonedThreadsLeft();
}

TEST(DeadlineTest, TooManyAbandonedThreadsFailAtOnce) {
    ManualClock clock;
    HeldWork held;
    {
        std::vector<std::jthread> callers;
        for (std::size_t i = 0; i < maxAbandonedDeadlineThreads; ++i) {
            callers.emplace_back([&] { EXPECT_TRUE(withDeadline(1s, held.work(0), clock).timedOut()); });
        }
        clock.waitForSleepers(maxAbandonedDeadlineThreads);
        clock.advance(1s);
    }
    EXPECT_EQ(abandonedDeadlineThreadCount(), maxAbandonedDeadlineThreads);

    std::vector<zorvik::platform::LogLine> lines;
    std::atomic<bool> ran{false};
    {
        zorvik::platform::LogCapture capture([&](const zorvik::platform::LogLine& line) {
            if (line.category == "deadline") lines.push_back(line);
        });
        const auto refused = withDeadline(1h, [&ran] {
            ran = true;
            return 1;
        });
        ASSERT_FALSE(refused.timedOut());
        ASSERT_FALSE(refused.value->has_value());
        EXPECT_EQ(refused.value->error().errnoValue(), ETIMEDOUT);
    }
    EXPECT_FALSE(ran.load());
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].subsystem, "quintaris.zorvik.filekitcore");
    EXPECT_EQ(lines[0].message, "Zu viele hängende Zeitlimit-Threads (64); Aufruf sofort abgebrochen");

    held.releaseAll();
    expectNoAbandonedThreadsLeft();
    EXPECT_EQ(held.finished->load(), 64);
    EXPECT_EQ(withDeadline(1h, [] { return 1; }).value, DeadlineOutcome<int>(1));
}

TEST(AsyncDeadlineTest, InTimeOrTimedOutWithTheWorkStopped) {
    EXPECT_EQ(withAsyncDeadline(1h, [](TaskContext) { return 7; }).value, DeadlineOutcome<int>(7));

    ManualClock clock;
    auto workSawStop = std::make_shared<OneShot<bool>>();
    auto outcome = std::make_shared<OneShot<DeadlineResult<int>>>();
    std::jthread caller([&] {
        outcome->resume(withAsyncDeadline(
            1s,
            [workSawStop](TaskContext context) -> std::expected<int, AnyError> {
                auto never = std::make_shared<OneShot<int>>();
                never->wait(context.stopToken());
                workSawStop->resume(TaskContext::current().stopRequested());
                return std::unexpected(CancellationError());
            },
            clock));
    });
    clock.waitForSleepers(1);
    clock.advance(1s);
    EXPECT_TRUE(outcome->wait().timedOut());
    EXPECT_TRUE(workSawStop->wait());
}

}  // namespace
