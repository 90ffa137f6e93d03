#include "FileKitCore/Concurrency/OneShot.h"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <memory>
#include <thread>
#include <vector>

using namespace zorvik::filekitcore;
using namespace std::chrono_literals;

namespace ZORVIK_UNITY_ID {

TEST(OneShotTest, TheFirstOfRacingResumesWins) {
    for (int round = 0; round < 100; ++round) {
        auto relay = std::make_shared<OneShot<int>>();
        std::latch start(8);
        std::atomic<int> winners{0};
        std::atomic<int> winner{-1};
        int received = -2;
        {
            std::jthread waiter([&] { received = relay->wait(); });
            std::vector<std::jthread> threads;
            for (int i = 0; i < 8; ++i) {
                threads.emplace_back([&, i] {
                    start.arrive_and_wait();
                    if (relay->resume(i)) {
                        ++winners;
                        winner = i;
                    }
                });
            }
        }
        EXPECT_EQ(winners.load(), 1);
        EXPECT_EQ(received, winner.load());
    }
}

TEST(OneShotTest, BoundedWaitsGiveUpWithoutAValue) {
    OneShot<std::string> relay;
    EXPECT_EQ(relay.waitFor(0ms), std::nullopt);
    std::stop_source stop;
    stop.request_stop();
    EXPECT_EQ(relay.wait(stop.get_token()), std::nullopt);

    EXPECT_TRUE(relay.resume("first"));
    EXPECT_FALSE(relay.resume("second"));
    EXPECT_EQ(relay.waitFor(1h), "first");
}

}  // namespace
