#include "Search/MatchDeadline.h"
#include "Search/SearchEngine.h"
#include "Search/Support/Threads.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zorvik::search {
namespace ZORVIK_UNITY_ID {

using filekitcore::ClockDuration;
using filekitcore::ManualClock;
using filekitcore::TaskContext;
using Kind = MatchDeadline::Outcome<int>::Kind;
using namespace std::chrono_literals;

constexpr auto guard = 20s;  // real-time bound of every wait for another thread
constexpr ClockDuration timeout = SearchEngine::defaultRegexMatchTimeout;

// Work that blocks until released, and tells when it has started.
class Latch {
public:
    void enter() {
        std::unique_lock lock(mutex_);
        entered_ = true;
        changed_.notify_all();
        changed_.wait(lock, [&] { return released_; });
    }
    bool waitEntered() {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, guard, [&] { return entered_; });
    }
    void release() {
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool entered_ = false;
    bool released_ = false;
};

bool waitForCount(const PendingMatches& pending, std::int64_t count) {
    const auto until = std::chrono::steady_clock::now() + guard;
    while (pending.current() != count) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::yield();
    }
    return true;
}

// A call on a thread of its own, as a search's worker makes it.
struct Caller {
    std::thread thread;
    MatchDeadline::Outcome<int> outcome;
    std::atomic<bool> done{false};

    template <class Work>
    void start(ManualClock& clock, std::shared_ptr<PendingMatches> pending, Work work,
               TaskContext context = TaskContext::makeRoot()) {
        thread = std::thread([this, &clock, pending, work = std::move(work), context]() mutable {
            TaskContext::Scope scope(context);
            outcome = MatchDeadline::run(timeout, clock, pending, std::move(work));
            done = true;
        });
    }
    void join() { thread.join(); }
};

TEST(MatchDeadline, TicketFollowsTheLifecycleTable) {
    using State = DeadlineTicket::State;
    auto pending = std::make_shared<PendingMatches>(4);
    {  // work returns first; a later deadline changes nothing
        DeadlineTicket ticket(pending);
        EXPECT_EQ(ticket.state(), (State{false, true, false, false}));
        EXPECT_TRUE(ticket.workDidFinish());
        EXPECT_EQ(ticket.state(), (State{true, false, false, false}));
        EXPECT_FALSE(ticket.deadlineDidExpire());
        EXPECT_EQ(ticket.state(), (State{true, false, false, false}));
        EXPECT_EQ(pending->current(), 0);
    }
    {  // deadline first, the abandoned work returns later
        DeadlineTicket ticket(pending);
        EXPECT_TRUE(ticket.deadlineDidExpire());
        EXPECT_EQ(ticket.state(), (State{true, true, true, true}));
        EXPECT_TRUE(ticket.isAbandoned());
        EXPECT_EQ(pending->current(), 1);
        EXPECT_FALSE(ticket.workDidFinish());
        EXPECT_EQ(ticket.state(), (State{true, false, true, false}));
        EXPECT_EQ(pending->current(), 0);
    }
    {  // caller cancelled while the work runs
        DeadlineTicket ticket(pending);
        ticket.callerDidCancel();
        EXPECT_EQ(ticket.state(), (State{true, true, true, true}));
        EXPECT_EQ(pending->current(), 1);
        EXPECT_FALSE(ticket.deadlineDidExpire());
        EXPECT_EQ(pending->current(), 1);
        EXPECT_FALSE(ticket.workDidFinish());
        EXPECT_EQ(pending->current(), 0);
    }
    {  // caller cancelled although the work had already returned
        DeadlineTicket ticket(pending);
        EXPECT_TRUE(ticket.workDidFinish());
        ticket.callerDidCancel();
        EXPECT_EQ(ticket.state(), (State{true, false, true, false}));
        EXPECT_EQ(pending->current(), 0);
    }
}

TEST(MatchDeadline, WorkThatReturnsInTimeFinishesOnItsOwnNamedThread) {
    ManualClock clock;
    auto pending = std::make_shared<PendingMatches>(4);
    const auto caller = std::this_thread::get_id();
    std::thread::id worker;
    std::string name;
    auto outcome = MatchDeadline::run(timeout, clock, pending, [&](const MatchDeadline::AbandonmentProbe& probe) {
        worker = std::this_thread::get_id();
        char buffer[16] = {};
        pthread_getname_np(pthread_self(), buffer, sizeof buffer);
        name = buffer;
        return probe() ? -1 : 42;
    });
    EXPECT_EQ(outcome, MatchDeadline::Outcome<int>::finished(42));
    EXPECT_NE(worker, caller);
    EXPECT_EQ(name, "zorvik.match");
    EXPECT_EQ(pending->current(), 0);
    EXPECT_EQ(clock.sleeperCount(), 0u);
}

TEST(MatchDeadline, RefusesBeforeStartingWhenCancelledOrSaturated) {
    ManualClock clock;
    std::atomic<int> calls{0};
    auto work = [&](const MatchDeadline::AbandonmentProbe&) { return ++calls; };
    {
        auto pending = std::make_shared<PendingMatches>(4);
        TaskContext stopped = TaskContext::makeRoot();
        stopped.requestStop();
        TaskContext::Scope scope(stopped);
        EXPECT_EQ(MatchDeadline::run(timeout, clock, pending, work).kind, Kind::cancelled);
        EXPECT_EQ(pending->current(), 0);
    }
    {
        auto pending = std::make_shared<PendingMatches>(0);
        EXPECT_EQ(MatchDeadline::run(timeout, clock, pending, work).kind, Kind::saturated);
    }
    EXPECT_EQ(calls.load(), 0);
}

TEST(MatchDeadline, AbandonedWorkIsCountedUntilItReturnsAndSaturatesAtTheLimit) {
    ASSERT_TRUE(testing::waitForSearchThreadsToEnd(guard));
    ManualClock clock;
    auto pending = std::make_shared<PendingMatches>(SearchEngine::maxPendingRegexTimeouts);
    constexpr int limit = static_cast<int>(SearchEngine::maxPendingRegexTimeouts);
    std::vector<Latch> latches(limit);
    std::vector<std::atomic<bool>> sawAbandoned(limit);
    std::vector<Caller> callers(limit);
    for (int i = 0; i < limit; ++i) {
        callers[i].start(clock, pending, [&, i](const MatchDeadline::AbandonmentProbe& probe) {
            latches[i].enter();
            sawAbandoned[i] = probe();
            return i;
        });
        ASSERT_TRUE(latches[i].waitEntered());
        ASSERT_TRUE(clock.waitForSleepers(1, guard));
        EXPECT_FALSE(callers[i].done);
        clock.advance(timeout - 1ns);
        EXPECT_FALSE(callers[i].done);
        clock.advance(1ns);
        callers[i].join();
        EXPECT_EQ(callers[i].outcome.kind, Kind::timedOut);
        EXPECT_EQ(pending->current(), i + 1);
    }

    // The fifth call is refused at once and never calls its work.
    std::atomic<bool> called{false};
    auto fifth = MatchDeadline::run(timeout, clock, pending, [&](const MatchDeadline::AbandonmentProbe&) {
        called = true;
        return 5;
    });
    EXPECT_EQ(fifth.kind, Kind::saturated);
    EXPECT_FALSE(called);

    // One late return makes room again; its value is dropped.
    latches[0].release();
    ASSERT_TRUE(waitForCount(*pending, limit - 1));
    EXPECT_TRUE(sawAbandoned[0]);
    EXPECT_EQ(MatchDeadline::run(timeout, clock, pending, [](const MatchDeadline::AbandonmentProbe&) { return 6; }),
              MatchDeadline::Outcome<int>::finished(6));

    for (int i = 1; i < limit; ++i) latches[i].release();
    ASSERT_TRUE(waitForCount(*pending, 0));
    for (int i = 1; i < limit; ++i) EXPECT_TRUE(sawAbandoned[i]);
    EXPECT_TRUE(testing::waitForSearchThreadsToEnd(guard));
}

TEST(MatchDeadline, CancellingTheCallerWhileTheWorkRuns) {
    ASSERT_TRUE(testing::waitForSearchThreadsToEnd(guard));
    ManualClock clock;
    auto pending = std::make_shared<PendingMatches>(4);
    Latch latch;
    std::atomic<bool> sawAbandoned{false};
    TaskContext context = TaskContext::makeRoot();
    Caller caller;
    caller.start(
        clock, pending,
        [&](const MatchDeadline::AbandonmentProbe& probe) {
            latch.enter();
            sawAbandoned = probe();
            return 1;
        },
        context);
    ASSERT_TRUE(latch.waitEntered());
    ASSERT_TRUE(clock.waitForSleepers(1, guard));
    context.requestStop();
    caller.join();
    EXPECT_EQ(caller.outcome.kind, Kind::cancelled);
    EXPECT_EQ(pending->current(), 1);
    EXPECT_EQ(clock.sleeperCount(), 0u);
    latch.release();
    ASSERT_TRUE(waitForCount(*pending, 0));
    EXPECT_TRUE(sawAbandoned);
    EXPECT_TRUE(testing::waitForSearchThreadsToEnd(guard));
}

TEST(MatchDeadline, WorkThatPollsTheProbeReturnsSoonAfterTheDeadline) {
    ManualClock clock;
    auto pending = std::make_shared<PendingMatches>(4);
    std::atomic<bool> started{false};
    std::atomic<bool> returned{false};
    Caller caller;
    caller.start(clock, pending, [&](const MatchDeadline::AbandonmentProbe& probe) {
        started = true;
        while (!probe()) std::this_thread::yield();
        returned = true;
        return 0;
    });
    ASSERT_TRUE(clock.waitForSleepers(1, guard));
    clock.advance(timeout);
    caller.join();
    EXPECT_EQ(caller.outcome.kind, Kind::timedOut);
    ASSERT_TRUE(waitForCount(*pending, 0));
    EXPECT_TRUE(started && returned);
}

}  // namespace ZORVIK_UNITY_ID
}  // namespace zorvik::search
