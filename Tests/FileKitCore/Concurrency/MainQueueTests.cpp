#include "FileKitCore/Concurrency/MainQueue.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace zorvik::filekitcore;
using namespace std::chrono_literals;

namespace ZORVIK_UNITY_ID {

TEST(ManualMainQueueTest, DrainRunsInOrderIncludingWhatIsPostedWhileDraining) {
    ManualMainQueue queue;
    std::vector<int> order;
    EXPECT_FALSE(queue.runOne());

    std::jthread worker([&] { queue.post([&] { order.push_back(1); }); });
    ASSERT_TRUE(queue.waitForWork(10s));
    worker.join();
    queue.post([&] {
        order.push_back(2);
        queue.post([&] { order.push_back(3); });
    });
    EXPECT_EQ(queue.pendingCount(), 2u);
    EXPECT_EQ(queue.drain(), 3u);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(queue.pendingCount(), 0u);
    EXPECT_FALSE(queue.waitForWork(0ms));
}

}  // namespace
