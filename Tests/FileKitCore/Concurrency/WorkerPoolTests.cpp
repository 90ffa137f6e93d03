#include "FileKitCore/Concurrency/OneShot.h"
#include "FileKitCore/Concurrency/WorkerPool.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <latch>
#include <memory>
#include <string>

using namespace zorvik::filekitcore;

namespace ZORVIK_UNITY_ID {

TEST(WorkerPoolTest, StartsThreadsOnDemandUpToItsLimit) {
    std::latch bothRunning(2);
    std::latch release(1);
    std::atomic<int> done{0};
    {
        WorkerPool pool("zorvik.pooltest", 2);
        EXPECT_EQ(pool.threadCount(), 0u);
        for (int i = 0; i < 2; ++i) {
            pool.submit([&] {
                bothRunning.count_down();
                release.wait();
                ++done;
            });
        }
        pool.submit([&] { ++done; });
        bothRunning.wait();  // two jobs block at the same time: two threads run
        EXPECT_EQ(pool.threadCount(), 2u);
        release.count_down();
    }
    EXPECT_EQ(done.load(), 3);
}

TEST(WorkerPoolTest, DestructionRunsQueuedJobsAndThreadsCarryThePoolName) {
    std::atomic<int> ran{0};
    auto name = std::make_shared<OneShot<std::string>>();
    {
        WorkerPool pool("zorvik.nametest.long", 1);
        pool.submit([name] {
            char buffer[32] = {};
            pthread_getname_np(pthread_self(), buffer, sizeof buffer);
            name->resume(buffer);
        });
        for (int i = 0; i < 20; ++i) pool.submit([&ran] { ++ran; });
    }
    EXPECT_EQ(ran.load(), 20);
    EXPECT_EQ(name->wait(), "zorvik.nametest");  // cut to 15 bytes
}

// The owner of a pool whose last reference a job of that very pool holds: the owner, and with it
// the pool, goes when the job's captures die on the pool's thread, which cannot wait for itself.
// The pool's other thread is still waited for.
TEST(WorkerPoolTest, APoolDestroyedByItsOwnJobEndsWithoutWaitingForItself) {
    struct Owner {
        std::unique_ptr<WorkerPool> pool = std::make_unique<WorkerPool>("zorvik.ownjob", 2);
        std::shared_ptr<OneShot<bool>> gone;
        ~Owner() {
            pool.reset();
            gone->resume(true);
        }
    };
    for (int round = 0; round < 20; ++round) {
        auto gone = std::make_shared<OneShot<bool>>();
        std::latch holding(1), released(1), otherRan(1);
        {
            auto owner = std::make_shared<Owner>();
            owner->gone = gone;
            WorkerPool& pool = *owner->pool;
            pool.submit([owner, &holding, &released] {
                holding.count_down();
                released.wait();
            });
            pool.submit([&otherRan] { otherRan.count_down(); });
            holding.wait();
            otherRan.wait();
        }  // the job now holds the only reference
        released.count_down();
        EXPECT_TRUE(gone->waitFor(std::chrono::seconds(10)).value_or(false)) << round;
    }
}

}  // namespace
