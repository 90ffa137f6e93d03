#include "LocalFS/Watching/WatchHandle.h"

#include <gtest/gtest.h>

#include <vector>

namespace zorvik::localfs {
namespace ZORVIK_UNITY_ID {

TEST(WatchHandle, TerminateStopsEachWatcherOnceInOrderAndLaterOnesAtOnce) {
    WatchHandle handle;
    std::vector<int> stopped;
    EXPECT_TRUE(handle.add([&] { stopped.push_back(1); }));
    EXPECT_TRUE(handle.add([&] { stopped.push_back(2); }));
    handle.terminate();
    handle.terminate();
    EXPECT_EQ(stopped, (std::vector<int>{1, 2}));

    EXPECT_FALSE(handle.add([&] { stopped.push_back(3); }));
    EXPECT_EQ(stopped, (std::vector<int>{1, 2, 3}));
    handle.terminate();
    EXPECT_EQ(stopped.size(), 3u);
    EXPECT_TRUE(handle.isTerminated());
}

}  // namespace
}  // namespace zorvik::localfs
