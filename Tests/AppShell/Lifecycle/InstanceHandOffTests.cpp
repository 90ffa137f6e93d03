#include "AppShell/Lifecycle/InstanceHandOff.h"
#include "AppShell/Lifecycle/SingleInstance.h"
#include "Platform/InstanceSocket/InstanceFrame.h"
#include "Platform/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <future>
#include <mutex>

using namespace zorvik;
using namespace zorvik::appshell;

namespace ZORVIK_UNITY_ID {

// The other side of the socket as the test plays it: records each call and answers it with the
// errno the test sets, or holds it until released.
// Shared with the sending threads, which may outlive a test that has its answer already.
struct FakeRoad : std::enable_shared_from_this<FakeRoad> {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::vector<std::string>> calls;
    std::vector<std::optional<int>> answers;  // by call index; none: delivered
    bool holds = false;
    bool released = false;
    bool lockHeld = true;

    InstanceHandOff::Environment environment(filekitcore::Clock& clock) {
        InstanceHandOff::Environment e;
        e.clock = &clock;
        e.peers = [self = shared_from_this()] {
            std::lock_guard lock(self->mutex);
            return self->lockHeld;
        };
        e.open = [self = shared_from_this()](const std::vector<std::string>& urls) -> std::optional<int> {
            auto& mutex = self->mutex;
            auto& calls = self->calls;
            auto& changed = self->changed;
            auto& answers = self->answers;
            std::unique_lock lock(mutex);
            const std::size_t index = calls.size();
            calls.push_back(urls);
            changed.notify_all();
            changed.wait(lock, [&] { return !self->holds || self->released; });
            return index < answers.size() ? answers[index] : std::nullopt;
        };
        return e;
    }
    void waitForCalls(std::size_t n) {
        std::unique_lock lock(mutex);
        changed.wait_for(lock, std::chrono::seconds(20), [&] { return calls.size() >= n; });
    }
};

TEST(InstanceHandOffTest, EveryRequestIsSentAndTheProcessEnds) {
    filekitcore::ManualClock clock;
    auto roadShared = std::make_shared<FakeRoad>();
    auto& road = *roadShared;
    InstanceHandOff handOff(road.environment(clock));
    handOff.receive({"file:///a/"});
    handOff.receive({"file:///b/", "file:///c"});
    handOff.receive({"zorvik://open?path=/d"});
    const auto outcome = handOff.run();
    EXPECT_EQ(outcome.exitStatus, 0);
    ASSERT_EQ(road.calls.size(), 3u);
    std::ranges::sort(road.calls);
    EXPECT_EQ(road.calls[0], (std::vector<std::string>{"file:///a/"}));

    // Without any request one empty call raises the window.
    auto quietRoad = std::make_shared<FakeRoad>();
    auto& quiet = *quietRoad;
    InstanceHandOff activation(quiet.environment(clock));
    EXPECT_EQ(activation.run().exitStatus, 0);
    EXPECT_EQ(quiet.calls, std::vector<std::vector<std::string>>{{}});
}

TEST(InstanceHandOffTest, AFailureAfterTheHolderDiedStartsThisProcessWithWhatIsLeft) {
    filekitcore::ManualClock clock;
    auto roadShared = std::make_shared<FakeRoad>();
    auto& road = *roadShared;
    road.answers = {ECONNREFUSED};
    road.lockHeld = false;
    InstanceHandOff handOff(road.environment(clock));
    handOff.receive({"file:///a/"});
    const auto outcome = handOff.run();
    EXPECT_FALSE(outcome.exitStatus);
    EXPECT_EQ(outcome.undelivered, std::vector<std::vector<std::string>>{{"file:///a/"}});

    // While the holder lives, a failed request is only logged and the process still ends.
    auto aliveRoad = std::make_shared<FakeRoad>();
    auto& alive = *aliveRoad;
    alive.answers = {ECONNREFUSED};
    InstanceHandOff logged(alive.environment(clock));
    logged.receive({"file:///a/"});
    EXPECT_EQ(logged.run().exitStatus, 0);
}

TEST(InstanceHandOffTest, NoAnswerWithinFiveSecondsOnTheClockEndsTheProcess) {
    filekitcore::ManualClock clock;
    auto road = std::make_shared<FakeRoad>();
    road->holds = true;
    auto handOff = std::make_unique<InstanceHandOff>(road->environment(clock));
    handOff->receive({"file:///a/"});
    auto outcome = std::async(std::launch::async, [&] { return handOff->run(); });
    road->waitForCalls(1);
    ASSERT_TRUE(clock.waitForSleepers(1, std::chrono::seconds(20)));
    clock.advance(std::chrono::milliseconds(4999));
    EXPECT_EQ(outcome.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
    clock.advance(std::chrono::milliseconds(1));
    EXPECT_EQ(outcome.get().exitStatus, 0);
    {
        std::lock_guard lock(road->mutex);
        road->released = true;
    }
    road->changed.notify_all();
}

TEST(SingleInstanceTest, ArgumentsBecomeFileURLs) {
    platform::testing::TempFolder temp;
    std::filesystem::create_directory(temp.path() / "dir");
    const auto base = temp.path().string();
    EXPECT_EQ(SingleInstance::urlsFromArguments({"dir", "-platform", "offscreen", "--flag", "./dir/../file x",
                                                 "zorvik://open?path=/tmp", base + "/dir/"},
                                                base),
              (std::vector<std::string>{platform::fileURL(base + "/dir", true), platform::fileURL(base + "/file x", false),
                                        "zorvik://open?path=/tmp", platform::fileURL(base + "/dir", true)}));
}

}  // namespace ZORVIK_UNITY_ID
