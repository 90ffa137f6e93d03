#include "PaneUI/Keys/KeyChordQueue.h"

#include "FileKitCore/Concurrency/Clock.h"
#include "FileKitCore/Concurrency/MainQueue.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace zorvik::paneui {
namespace ZORVIK_UNITY_ID {

using namespace std::chrono_literals;

TEST(KeyChordQueue, AJobThatWaitsHoldsBackTheJobsAfterIt) {
    filekitcore::ManualClock clock;
    filekitcore::ManualMainQueue mainQueue;
    std::vector<std::string> log;
    std::jthread worker;
    KeyChordQueue queue;

    // The first job finishes only after a second on the clock, its completion posted back to the main queue.
    queue.enqueue([&](KeyChordQueue::Done done) {
        log.push_back("1 start");
        worker = std::jthread([&, done](std::stop_token stop) {
            if (clock.sleepFor(1s, stop)) mainQueue.post([&, done] {
                log.push_back("1 end");
                done();
            });
        });
    });
    for (const char* name : {"2", "3"}) {
        queue.enqueue([&, name](KeyChordQueue::Done done) {
            log.push_back(name);
            done();
        });
    }
    EXPECT_EQ(log, std::vector<std::string>{"1 start"});
    EXPECT_FALSE(queue.isIdle());
    EXPECT_EQ(queue.waitingCount(), 2u);

    ASSERT_TRUE(clock.waitForSleepers(1, 10s));
    clock.advance(1s);
    ASSERT_TRUE(mainQueue.waitForWork(10s));
    mainQueue.drain();
    EXPECT_EQ(log, (std::vector<std::string>{"1 start", "1 end", "2", "3"}));
    EXPECT_TRUE(queue.isIdle());
    EXPECT_EQ(queue.waitingCount(), 0u);
}

TEST(KeyChordQueue, AJobOnAnIdleQueueStartsAtOnce) {
    KeyChordQueue queue;
    int ran = 0;
    queue.enqueue([&](KeyChordQueue::Done done) {
        ++ran;
        done();
        done();  // a second call changes nothing
    });
    EXPECT_EQ(ran, 1);
    queue.enqueue([&](KeyChordQueue::Done done) {
        ++ran;
        done();
    });
    EXPECT_EQ(ran, 2);
    EXPECT_TRUE(queue.isIdle());
}

TEST(KeyChordQueue, JobsQueuedFromAJobWaitForItAndSurviveTheQueue) {
    std::vector<std::string> log;
    KeyChordQueue::Done finishOuter;
    {
        KeyChordQueue queue;
        queue.enqueue([&](KeyChordQueue::Done done) {
            log.push_back("outer");
            queue.enqueue([&](KeyChordQueue::Done innerDone) {
                log.push_back("inner");
                innerDone();
            });
            finishOuter = done;
        });
        EXPECT_EQ(log, std::vector<std::string>{"outer"});
    }
    // The queue is gone; its waiting job still runs once the running one ends.
    finishOuter();
    EXPECT_EQ(log, (std::vector<std::string>{"outer", "inner"}));
}

TEST(KeyChordQueue, ManyQuickJobsRunInOrder) {
    KeyChordQueue queue;
    KeyChordQueue::Done release;
    queue.enqueue([&](KeyChordQueue::Done done) { release = done; });
    std::vector<int> order;
    constexpr int count = 100000;
    for (int i = 0; i < count; ++i) {
        queue.enqueue([&, i](KeyChordQueue::Done done) {
            order.push_back(i);
            done();
        });
    }
    release();  // runs them all in one loop, not one stack frame per job
    ASSERT_EQ(order.size(), static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) ASSERT_EQ(order[static_cast<std::size_t>(i)], i);
}

}  // namespace
}  // namespace zorvik::paneui
