#include "LocalFS/Watching/PollingWatcher.h"

#include "LocalFS/Support/WatchTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

namespace zorvik::localfs {
namespace ZORVIK_UNITY_ID {

using namespace filekitcore;
using namespace testsupport;
namespace fs = std::filesystem;

constexpr ClockDuration kInterval = std::chrono::seconds(2);

class PollingWatcherTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder_.valid());
        root = folder_ / "watched";
        fs::create_directory(root);
    }

    void watch(const std::string& path) {
        auto [s, c] = makeStream<FSChange>();
        stream = std::move(s);
        continuation.emplace(c);
        PollingWatcher::Options options;
        options.clock = &clock;
        options.output = c;
        watcher = std::make_unique<PollingWatcher>(FSPath::local(path), kInterval, options);
        watcher->start();
        ASSERT_TRUE(clock.waitForSleepers(1, 5s));
    }

    // One interval passes; the notices its poll gave.
    int noticesAfterPoll() {
        clock.advance(kInterval);
        EXPECT_TRUE(clock.waitForSleepers(1, 5s));
        return pendingNotices(stream, *continuation);
    }

    TempFolder folder_;
    ManualClock clock;
    std::string root;
    Stream<FSChange> stream;
    std::optional<StreamContinuation<FSChange>> continuation;
    std::unique_ptr<PollingWatcher> watcher;
};

TEST_F(PollingWatcherTest, ReportsEachChangeOnceAtTheNextPoll) {
    writeFile(root + "/a", "abc");
    timespec times[2] = {{1'700'000'000, 100}, {1'700'000'000, 100}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (root + "/a").c_str(), times, 0), 0);
    watch(root);
    EXPECT_EQ(pendingNotices(stream, *continuation), 0);

    struct Step {
        const char* name;
        std::function<void()> action;
        int notices;
    };
    const Step steps[] = {
        {"nothing changes", [] {}, 0},
        {"modification time moves by a nanosecond",
         [&] {
             timespec later[2] = {{1'700'000'000, 100}, {1'700'000'000, 101}};
             ::utimensat(AT_FDCWD, (root + "/a").c_str(), later, 0);
         },
         1},
        {"same size and time under another name", [&] { fs::rename(root + "/a", root + "/b"); }, 1},
        {"folder deleted", [&] { fs::remove_all(root); }, 1},
        {"folder stays deleted", [] {}, 0},
        {"folder recreated", [&] { fs::create_directory(root); }, 1},
        {"replaced by a file", [&] {
             fs::remove_all(root);
             writeFile(root);
         },
         1},
        {"still a file", [] {}, 0},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        step.action();
        EXPECT_EQ(noticesAfterPoll(), step.notices);
    }
}

TEST_F(PollingWatcherTest, MissingFolderIsReportedRightAfterStart) {
    watch(root + "/missing");
    EXPECT_EQ(pendingNotices(stream, *continuation), 1);
    EXPECT_EQ(noticesAfterPoll(), 0);
}

TEST_F(PollingWatcherTest, StopEndsTheStreamWhileAsleepAndStartDoesNotRevive) {
    PollingWatcher::Options options;
    options.clock = &clock;
    PollingWatcher own(FSPath::local(root + "/missing"), kInterval, options);
    own.start();
    ASSERT_TRUE(clock.waitForSleepers(1, 5s));
    own.stop();
    own.stop();
    own.start();
    EXPECT_TRUE(endsWithin(own.changes()));
}

}  // namespace
}  // namespace zorvik::localfs
