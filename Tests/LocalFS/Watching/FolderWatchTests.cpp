#include "LocalFS/Watching/FolderWatch.h"

#include "FileKitCore/Remote/NetShareLimits.h"

#include "LocalFS/Watching/EventStreamWatcher.h"
#include "LocalFS/ListingStats.h"
#include "LocalFS/LocalFS.h"
#include "LocalFS/Support/WatchTestSupport.h"
#include "VolumeTopology/VolumeTopologyCache.h"

#include <gtest/gtest.h>
#include <sys/eventfd.h>

#include <filesystem>
#include <future>

namespace zorvik::localfs {
namespace ZORVIK_UNITY_ID {

using namespace filekitcore;
using namespace testsupport;
namespace fs = std::filesystem;

class FolderWatchTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.valid());
        setup.stats = stats;
        setup.clock = clock;
        setup.afterStart = [this](const WatchStart& start) { started.set_value(start); };
    }

    // Starts the watch and waits until its task has set it up.
    WatchStart watch(const std::string& path, std::optional<WatchVolume> volume) {
        setup.lookupVolume = [volume](const FSPath&) { return volume; };
        stream = watchFolder(FSPath::local(path), std::nullopt, setup);
        auto future = started.get_future();
        EXPECT_EQ(future.wait_for(10s), std::future_status::ready);
        return future.get();
    }

    TempFolder folder;
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::shared_ptr<ListingStats> stats = std::make_shared<ListingStats>();
    FolderWatchSetup setup;
    std::promise<WatchStart> started;
    Stream<FSChange> stream;
};

TEST_F(FolderWatchTest, WatchableVolumeGetsTheEventStreamAndNoticesCarryTheFolder) {
    const auto start = watch(folder.path(), WatchVolume{true, "ext4"});
    EXPECT_EQ(start, (WatchStart{WatcherKind::eventStream, std::nullopt}));
    EXPECT_EQ(stats->lastWatcherKind(), WatcherKind::eventStream);

    writeFile(folder / "new");
    auto change = nextWithin(stream);
    ASSERT_TRUE(change.has_value());
    EXPECT_TRUE(change->path.sameSpelling(FSPath::local(folder.path())));
}

TEST_F(FolderWatchTest, NetworkShareGetsTheSingleFolderWatcherWithASlowPoll) {
    const auto start = watch(folder.path(), WatchVolume{false, "cifs"});
    EXPECT_EQ(start, (WatchStart{WatcherKind::singleFolder, NetShareLimits::active().pollingFallback}));
    EXPECT_EQ(stats->lastWatcherKind(), WatcherKind::singleFolder);
    ASSERT_TRUE(stats->singleFolderFD().has_value());
    EXPECT_GE(*stats->singleFolderFD(), 0);

    writeFile(folder / "new");
    EXPECT_TRUE(nextWithin(stream).has_value());
}

TEST_F(FolderWatchTest, EverythingElsePollsEveryTwoSeconds) {
    struct Case {
        const char* name;
        std::string path;
        std::optional<WatchVolume> volume;
        bool noticeAtOnce;
    };
    const Case cases[] = {
        {"share folder that cannot be opened", folder / "missing", WatchVolume{false, "cifs"}, true},
        {"other volume without events", folder.path(), WatchVolume{false, "9p"}, false},
        {"volume lookup failed", folder.path(), std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        started = {};
        const auto start = watch(c.path, c.volume);
        EXPECT_EQ(start, (WatchStart{WatcherKind::polling, FolderWatchSetup::standardPollInterval}));
        EXPECT_EQ(stats->lastWatcherKind(), WatcherKind::polling);
        if (c.noticeAtOnce) {
            EXPECT_TRUE(nextWithin(stream).has_value());
        } else {
            ASSERT_TRUE(clock->waitForSleepers(1, 5s));
            writeFile(c.path + "/new");
            clock->advance(FolderWatchSetup::standardPollInterval);
            EXPECT_TRUE(nextWithin(stream).has_value());
        }
        stream = {};
        fs::remove(folder / "new");
    }
}

TEST_F(FolderWatchTest, DroppingTheStreamDuringABlockedOpenClosesTheDescriptorAndLeavesNothingRunning) {
    std::promise<void> entered;
    std::promise<int> release;
    auto released = release.get_future();
    std::promise<int> closed;
    setup.opener = [&](const std::string&) {
        entered.set_value();
        return released.get();
    };
    setup.closer = [&](int fd) {
        closed.set_value(fd);
        ::close(fd);
    };
    setup.lookupVolume = [](const FSPath&) { return WatchVolume{false, "smb3"}; };
    stream = watchFolder(FSPath::local(folder.path()), std::nullopt, setup);
    ASSERT_EQ(entered.get_future().wait_for(10s), std::future_status::ready);

    stream = {};
    const int fd = ::eventfd(0, EFD_CLOEXEC);
    release.set_value(fd);
    auto closedFD = closed.get_future();
    ASSERT_EQ(closedFD.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(closedFD.get(), fd);

    auto start = started.get_future();
    ASSERT_EQ(start.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(start.get().kind, WatcherKind::polling);
    EXPECT_EQ(clock->sleeperCount(), 0u);  // the poll was stopped before it started
}

TEST(LocalFSWatching, OtherEndpointsEndAtOnceAndLocalOnesResumeFromAnEventID) {
    LocalFS local(std::make_shared<volumetopology::VolumeTopologyCache>(), LocalFS::standardBatchSize,
                  LocalFS::standardFlushInterval, std::make_shared<ListingStats>());
    const FSPath remote(FSEndpoint::sftp(SFTPConnectionID()), "/home");
    auto remoteStream = local.watch(remote);
    EXPECT_TRUE(endsWithin(remoteStream));
    EXPECT_EQ(local.currentEventID(remote), std::nullopt);

    // A change after the event id and before the watch is reported once the watch is set.
    TempFolder folder;
    const auto since = local.currentEventID(FSPath::local(folder.path()));
    ASSERT_TRUE(since.has_value());
    writeFile(folder / "listed-too-late");
    auto stream = local.watch(FSPath::local(folder.path()), since);
    EXPECT_TRUE(nextWithin(stream).has_value());
    EXPECT_EQ(local.stats->lastWatcherKind(), WatcherKind::eventStream);
}

}  // namespace
}  // namespace zorvik::localfs
