// Change polling against the scripted server, stepped by hand on a manual clock.

#include "RemoteFS/Backend/ScriptedRemoteFS.h"

#include "RemoteFS/RemoteFSLimits.h"
#include "RemoteFS/Support/Eventually.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

namespace zorvik::remotefs {
namespace ZORVIK_UNITY_ID {

using namespace std::chrono_literals;
using filekitcore::FSChange;
using test::entry;
using test::EventCollector;
using test::fileAttributes;

class RemoteFSPollingTest : public test::ScriptedRemoteFS {
protected:
    void serve(const std::string& folder, std::vector<SFTPNameEntry> entries) {
        std::lock_guard guard(lock);
        folders[folder] = {std::move(entries)};
    }
    std::size_t polls(const std::string& folder, std::size_t serverIndex = 0) {
        const auto requests = server(serverIndex).requests();
        return static_cast<std::size_t>(std::count_if(requests.begin(), requests.end(), [&](const test::FakeRequest& r) {
            return r.type == SFTPPacketType::opendir && r.path == folder;
        }));
    }
    // The folders polled, in order.
    std::vector<std::string> polled() {
        std::vector<std::string> result;
        for (const auto& r : server().requests())
            if (r.type == SFTPPacketType::opendir) result.push_back(r.path);
        return result;
    }
};

TEST_F(RemoteFSPollingTest, FirstPollIsSilentAndOnlyNamesSizesTimesAndOrderCount) {
    serve("/w", {entry("a", fileAttributes(1)), entry("b", fileAttributes(2))});
    EventCollector events(fs->watch(path("/w")));
    fs->pollTick();
    EXPECT_EQ(polls("/w"), 1u);

    struct Step {
        const char* what;
        std::vector<SFTPNameEntry> entries;
        bool reported;
    };
    auto mode = fileAttributes(1);
    mode.permissions = S_IFREG | 0600;
    mode.uid = 7;
    mode.gid = 7;
    const Step steps[] = {
        {"nothing changed", {entry("a", fileAttributes(1)), entry("b", fileAttributes(2))}, false},
        {"permissions and owner only", {entry("a", mode), entry("b", fileAttributes(2))}, false},
        {"an entry added", {entry("a", fileAttributes(1)), entry("b", fileAttributes(2)), entry("c", fileAttributes(3))}, true},
        {"a size changed", {entry("a", fileAttributes(1)), entry("b", fileAttributes(9)), entry("c", fileAttributes(3))}, true},
        {"a time changed", {entry("a", fileAttributes(1, 2000)), entry("b", fileAttributes(9)), entry("c", fileAttributes(3))}, true},
        {"another order", {entry("b", fileAttributes(9)), entry("a", fileAttributes(1, 2000)), entry("c", fileAttributes(3))}, true},
        {"a rename", {entry("b", fileAttributes(9)), entry("A", fileAttributes(1, 2000)), entry("c", fileAttributes(3))}, true},
        {"an entry removed", {entry("b", fileAttributes(9)), entry("A", fileAttributes(1, 2000))}, true},
    };
    std::size_t expected = 0;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        serve("/w", step.entries);
        const auto before = polls("/w");
        advanceClock(RemoteFSLimits::pollMinInterval - 1ms);
        fs->pollTick();
        EXPECT_EQ(polls("/w"), before) << "not due yet";
        advanceClock(1ms);
        fs->pollTick();
        EXPECT_EQ(polls("/w"), before + 1);
        if (step.reported) {
            ++expected;
            ASSERT_TRUE(events.waitFor(expected));
        }
    }
    fs->invalidateWatchers();  // a last event, after which nothing may be left unseen
    ASSERT_TRUE(events.waitFor(expected + 1));
    EXPECT_EQ(events.count(), expected + 1);
    for (const auto& event : events.events()) EXPECT_EQ(event, FSChange::invalidated(path("/w")));
}

TEST_F(RemoteFSPollingTest, SlowListingsPushTheNextPollOut) {
    serve("/w", {entry("a", fileAttributes(1))});
    EventCollector events(fs->watch(path("/w")));
    const std::pair<filekitcore::ClockDuration, filekitcore::ClockDuration> cases[] = {
        {500ms, 5s}, {1s, 5s}, {2s, 20s}, {10s, 60s}, {0s, 5s}};
    for (const auto& [took, interval] : cases) {
        SCOPED_TRACE(took.count());
        {
            std::lock_guard guard(lock);
            readdirTakes = took / 2;  // the reply and the end of the folder
        }
        const auto before = polls("/w");
        fs->pollTick();
        ASSERT_EQ(polls("/w"), before + 1);
        {
            std::lock_guard guard(lock);
            readdirTakes = {};
        }
        advanceClock(interval - 1ms);
        fs->pollTick();
        EXPECT_EQ(polls("/w"), before + 1);
        advanceClock(1ms);
        // The next case's poll runs at exactly the due time.
    }
}

TEST_F(RemoteFSPollingTest, TwentyWatchesArePolledOnePerStepLongestDueFirst) {
    std::vector<std::unique_ptr<EventCollector>> watches;
    std::vector<std::string> expected;
    for (int i = 0; i < 20; ++i) {
        const std::string folder = "/w" + std::to_string(i);
        serve(folder, {entry("a", fileAttributes(1))});
        watches.push_back(std::make_unique<EventCollector>(fs->watch(path(folder))));
        expected.push_back(folder);
    }
    for (int step = 0; step < 20; ++step) {
        fs->pollTick();
        advanceClock(1s);
    }
    EXPECT_EQ(polled(), expected);
    fs->pollTick();
    EXPECT_EQ(polled().back(), "/w0");
}

TEST_F(RemoteFSPollingTest, FoldersOverTheCapAreGivenUpAlsoAfterAnInvalidation) {
    std::vector<SFTPNameEntry> cap, over;
    for (int i = 0; i < RemoteFSLimits::pollMaxEntries; ++i) cap.push_back(entry("e" + std::to_string(i), fileAttributes(1)));
    over = cap;
    over.push_back(entry("one more", fileAttributes(1)));
    serve("/cap", cap);
    serve("/over", over);
    {
        std::lock_guard guard(lock);
        endless["/spin"] = true;
    }
    EventCollector capEvents(fs->watch(path("/cap")));
    EventCollector overEvents(fs->watch(path("/over")));
    EventCollector spinEvents(fs->watch(path("/spin")));
    for (int step = 0; step < 3; ++step) fs->pollTick();
    EXPECT_EQ(server().count(SFTPPacketType::readdir) - 3, static_cast<std::size_t>(RemoteFSLimits::pollMaxEntries + 1))
        << "the endless folder is given up at its 5001st reply";

    fs->invalidateWatchers();
    for (int step = 0; step < 3; ++step) {
        fs->pollTick();
        advanceClock(RemoteFSLimits::pollMinInterval);
    }
    EXPECT_EQ(polls("/cap"), 4u);
    EXPECT_EQ(polls("/over"), 1u);
    EXPECT_EQ(polls("/spin"), 1u);
    EXPECT_TRUE(overEvents.waitFor(1)) << "a folder given up is still invalidated";
}

TEST_F(RemoteFSPollingTest, PausedPollingWakesWithTheLongestDueFirst) {
    serve("/early", {entry("a", fileAttributes(1))});
    serve("/late", {entry("a", fileAttributes(1))});
    EventCollector early(fs->watch(path("/early")));
    fs->pollTick();
    advanceClock(1s);
    EventCollector late(fs->watch(path("/late")));
    fs->pollTick();
    ASSERT_EQ(polled(), (std::vector<std::string>{"/early", "/late"}));

    fs->pausePolling();
    advanceClock(60s);
    fs->pollTick();
    EXPECT_EQ(polled().size(), 2u);
    fs->resumePolling();
    EXPECT_FALSE(fs->isPollLoopRunning()) << "a manual driver starts no thread";
    fs->pollTick();
    fs->pollTick();
    EXPECT_EQ(polled(), (std::vector<std::string>{"/early", "/late", "/early", "/late"}));
}

TEST_F(RemoteFSPollingTest, LosingOrReplacingTheSessionInvalidatesEveryWatch) {
    serve("/w", {entry("a", fileAttributes(1))});
    EventCollector events(fs->watch(path("/w")));
    EventCollector unreachable(fs->watch(filekitcore::FSPath(filekitcore::FSEndpoint::sftp(fs->connectionID()), "relative")));
    fs->pollTick();
    fs->pollTick();
    EXPECT_EQ(polled(), std::vector<std::string>{"/w"}) << "a path without a server form is never polled";

    fs->sessionLost();
    ASSERT_TRUE(events.waitFor(1));
    ASSERT_TRUE(unreachable.waitFor(1));
    advanceClock(10s);
    fs->pollTick();
    EXPECT_EQ(polls("/w"), 1u) << "no polls without a session";

    auto second = connect();
    fs->replaceSession(second);
    ASSERT_TRUE(events.waitFor(2));
    serve("/w", {entry("a", fileAttributes(1)), entry("b", fileAttributes(1))});
    fs->pollTick();
    EXPECT_EQ(polls("/w", 1), 1u) << "the new session takes a fresh fingerprint";
    fs->invalidateWatchers();
    ASSERT_TRUE(events.waitFor(3));
    EXPECT_EQ(events.count(), 3u) << "the fresh fingerprint reported nothing";
}

TEST_F(RemoteFSPollingTest, APollThatEndsAfterTheSessionWasReplacedChangesNothing) {
    serve("/w", {entry("a", fileAttributes(1))});
    EventCollector events(fs->watch(path("/w")));
    fs->pollTick();
    auto second = connect();
    {
        std::lock_guard guard(lock);
        folders["/w"] = {{entry("a", fileAttributes(1)), entry("new", fileAttributes(1))}};
        beforeReaddir = [this, second, done = std::make_shared<std::atomic<bool>>(false)](const test::FakeRequest&) {
            if (!done->exchange(true)) fs->replaceSession(second);
        };
    }
    advanceClock(RemoteFSLimits::pollMinInterval);
    fs->pollTick();  // lists the changed folder on the old session, which is replaced meanwhile
    ASSERT_TRUE(events.waitFor(1));
    fs->pollTick();  // still due: the new session sets a fingerprint without a report
    EXPECT_EQ(polls("/w", 1), 1u);
    fs->invalidateWatchers();
    ASSERT_TRUE(events.waitFor(2));
    EXPECT_EQ(events.count(), 2u);
}

TEST_F(RemoteFSPollingTest, ThePollThreadRunsOnTheClockAndEndsWithTheLastWatch) {
    serve("/w", {entry("a", fileAttributes(1))});
    auto clocked = RemoteFS::make({}, sessions[0], clock, PollDriver::clock);
    const auto w = filekitcore::FSPath(filekitcore::FSEndpoint::sftp(clocked->connectionID()), "/w");
    {
        EventCollector events(clocked->watch(w));
        EXPECT_TRUE(clocked->isPollLoopRunning());
        ASSERT_TRUE(test::eventually([&] {
            advanceClock(100ms);
            return polls("/w") == 1;
        }));
        // Watches come and go from several threads at once.
        std::vector<std::jthread> churn;
        for (int t = 0; t < 4; ++t) {
            churn.emplace_back([&] {
                for (int i = 0; i < 50; ++i) EventCollector passing(clocked->watch(w));
            });
        }
        churn.clear();
        EXPECT_EQ(clocked->watcherCount(), 1u);
        EXPECT_TRUE(clocked->isPollLoopRunning());
    }
    EXPECT_EQ(clocked->watcherCount(), 0u);
    EXPECT_FALSE(clocked->isPollLoopRunning()) << "the last watch gone, the thread ends";
    clocked.reset();
}

}  // namespace ZORVIK_UNITY_ID
}  // namespace zorvik::remotefs
