#include "LocalFS/Watching/EventStreamWatcher.h"

#include "FileKitCore/Concurrency/WatchArming.h"
#include "LocalFS/Support/WatchTestSupport.h"

#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/mount.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <thread>
#include <utility>

namespace zorvik::localfs {
namespace ZORVIK_UNITY_ID {

using namespace filekitcore;
using namespace testsupport;
namespace fs = std::filesystem;

constexpr ClockDuration kLatency = std::chrono::milliseconds(50);
using Origin = EventStreamWatcher::EventOrigin;

TEST(EventStreamWatcherFilter, DecidesWhichEventsConcernTheFolder) {
    struct Case {
        Origin origin;
        std::uint32_t mask;
        bool relevant;
    };
    const Case cases[] = {
        {Origin::folder, IN_CREATE, true},
        {Origin::folder, IN_MODIFY, true},
        {Origin::folder, IN_ATTRIB, true},
        {Origin::folder, IN_DELETE_SELF, true},
        {Origin::folder, IN_IGNORED, true},
        {Origin::subfolder, IN_CREATE, true},
        {Origin::subfolder, IN_DELETE | IN_ISDIR, true},
        {Origin::subfolder, IN_MOVED_FROM, true},
        {Origin::subfolder, IN_MOVED_TO, true},
        {Origin::subfolder, IN_MODIFY, false},
        {Origin::subfolder, IN_ATTRIB, false},
        {Origin::subfolder, IN_IGNORED, false},
        {Origin::subfolder, IN_UNMOUNT, true},
        {Origin::other, IN_Q_OVERFLOW, true},
        {Origin::other, IN_CREATE, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(EventStreamWatcher::concernsWatchedDirectory({c.origin, c.mask}), c.relevant)
            << "origin " << static_cast<int>(c.origin) << " mask " << std::hex << c.mask;
    }
}

// A watcher on a real folder whose latency runs on a manual clock, feeding an unbounded stream so
// that every notice can be counted.
class EventStreamWatcherTest : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        folder_ = std::make_unique<TempFolder>(GetParam());
        ASSERT_TRUE(folder_->valid());
        root = folder_->path() + "/watched";
        elsewhere = folder_->path() + "/elsewhere";
        fs::create_directory(root);
        fs::create_directory(elsewhere);
    }
    void TearDown() override { watcher.reset(); }

    void watch(const std::string& path, std::optional<std::uint64_t> since = std::nullopt,
               std::size_t limit = EventStreamWatcher::defaultSubfolderWatchLimit,
               std::shared_ptr<WatchArming::Ticket> arming = nullptr) {
        auto [s, c] = makeStream<FSChange>();
        stream = std::move(s);
        continuation.emplace(c);
        watcher = std::make_unique<EventStreamWatcher>(
            FSPath::local(path), kLatency, since,
            EventStreamWatcher::Options{
                .clock = &clock, .output = c, .subfolderWatchLimit = limit, .arming = std::move(arming)});
        watcher->start();
        ASSERT_TRUE(watcher->waitUntilArmed(5s));
    }

    int pending() { return pendingNotices(stream, *continuation); }

    // From a quiet watcher: a change in the folder is reported at once (without the clock moving),
    // and the watcher then waits out the latency.
    void prime() {
        writeFile(root + "/prime-" + std::to_string(primes_++));
        ASSERT_TRUE(nextWithin(stream).has_value());
        ASSERT_TRUE(clock.waitForSleepers(1, 5s));
    }

    // `action` while the latency runs after a primed notice; the notices that the end of the
    // latency brings. Leaves the watcher quiet.
    int noticesFor(const std::function<void()>& action) {
        prime();
        const auto rounds = watcher->roundsCompleted();
        action();
        clock.advance(kLatency);
        EXPECT_TRUE(watcher->waitForRounds(rounds + 1, 5s));
        const int count = pending();
        if (count > 0) {  // a notice opened another latency: let it pass empty
            clock.advance(kLatency);
            EXPECT_TRUE(watcher->waitForRounds(rounds + 2, 5s));
        }
        return count;
    }

    ManualClock clock;
    std::string root;
    std::string elsewhere;
    Stream<FSChange> stream;
    std::optional<StreamContinuation<FSChange>> continuation;
    std::unique_ptr<EventStreamWatcher> watcher;

private:
    std::unique_ptr<TempFolder> folder_;
    int primes_ = 0;
};

TEST_P(EventStreamWatcherTest, ReportsWhatAListingShowsAndNothingDeeper) {
    struct Case {
        const char* name;
        std::function<void(const std::string&)> setup;
        std::function<void(const std::string&)> action;
        int notices;
    };
    const auto none = [](const std::string&) {};
    const Case cases[] = {
        {"file created", none, [](auto& f) { writeFile(f + "/new"); }, 1},
        {"file written", [](auto& f) { writeFile(f + "/a", "x"); }, [](auto& f) { writeInPlace(f + "/a", "y"); }, 1},
        {"file renamed", [](auto& f) { writeFile(f + "/a"); }, [](auto& f) { fs::rename(f + "/a", f + "/b"); }, 1},
        {"file removed", [](auto& f) { writeFile(f + "/a"); }, [](auto& f) { fs::remove(f + "/a"); }, 1},
        {"permissions changed", [](auto& f) { writeFile(f + "/a"); },
         [](auto& f) { fs::permissions(f + "/a", fs::perms::owner_read); }, 1},
        {"burst of 50 files", none,
         [](auto& f) {
             for (int i = 0; i < 50; ++i) writeFile(f + "/burst" + std::to_string(i), "data");
         },
         1},
        {"grandchild created", [](auto& f) { fs::create_directory(f + "/sub"); },
         [](auto& f) { writeFile(f + "/sub/x"); }, 1},
        {"grandchild removed",
         [](auto& f) {
             fs::create_directory(f + "/sub");
             writeFile(f + "/sub/x");
         },
         [](auto& f) { fs::remove(f + "/sub/x"); }, 1},
        {"grandchild renamed",
         [](auto& f) {
             fs::create_directory(f + "/sub");
             writeFile(f + "/sub/x");
         },
         [](auto& f) { fs::rename(f + "/sub/x", f + "/sub/y"); }, 1},
        {"grandchild written in place",
         [](auto& f) {
             fs::create_directory(f + "/sub");
             writeFile(f + "/sub/x", "old");
         },
         [](auto& f) { writeInPlace(f + "/sub/x", "new"); }, 0},
        {"grandchild permissions changed",
         [](auto& f) {
             fs::create_directory(f + "/sub");
             writeFile(f + "/sub/x");
         },
         [](auto& f) { fs::permissions(f + "/sub/x", fs::perms::owner_read); }, 0},
        {"churn three levels down", [](auto& f) { fs::create_directories(f + "/sub/deep"); },
         [](auto& f) {
             writeFile(f + "/sub/deep/x", "1");
             writeInPlace(f + "/sub/deep/x", "2");
             fs::create_directory(f + "/sub/deep/d");
             fs::rename(f + "/sub/deep/x", f + "/sub/deep/d/x");
             fs::remove_all(f + "/sub/deep/d");
         },
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(root);
        fs::create_directory(root);
        c.setup(root);
        watch(root);
        EXPECT_EQ(noticesFor([&] { c.action(root); }), c.notices);
        watcher.reset();
    }
}

TEST_P(EventStreamWatcherTest, FollowsSubfoldersAsTheyComeAndGo) {
    fs::create_directory(root + "/moving");
    fs::create_directory(root + "/renamed");
    watch(root);
    EXPECT_FALSE(watcher->isPolling());

    EXPECT_EQ(noticesFor([&] { fs::create_directory(root + "/new"); }), 1);
    EXPECT_EQ(noticesFor([&] { writeFile(root + "/new/x"); }), 1);

    EXPECT_EQ(noticesFor([&] { fs::rename(root + "/renamed", root + "/renamed2"); }), 1);
    EXPECT_EQ(noticesFor([&] { writeFile(root + "/renamed2/x"); }), 1);

    EXPECT_EQ(noticesFor([&] { fs::rename(root + "/moving", elsewhere + "/moving"); }), 1);
    EXPECT_EQ(noticesFor([&] { writeFile(elsewhere + "/moving/x"); }), 0);
}

TEST_P(EventStreamWatcherTest, DeletedFolderGivesOneNoticeAndIsPolledUntilItReturns) {
    writeFile(root + "/a");
    watch(root);
    prime();
    const auto rounds = watcher->roundsCompleted();
    fs::remove_all(root);
    clock.advance(kLatency);
    ASSERT_TRUE(watcher->waitForRounds(rounds + 1, 5s));
    EXPECT_EQ(pending(), 1);
    EXPECT_TRUE(watcher->isPolling());

    ASSERT_TRUE(clock.waitForSleepers(1, 5s));
    clock.advance(EventStreamWatcher::fallbackPollInterval);
    ASSERT_TRUE(clock.waitForSleepers(1, 5s));
    EXPECT_EQ(pending(), 0);

    fs::create_directory(root);
    clock.advance(EventStreamWatcher::fallbackPollInterval);
    ASSERT_TRUE(clock.waitForSleepers(1, 5s));
    EXPECT_EQ(pending(), 1);
}

TEST_P(EventStreamWatcherTest, MissingFolderIsReportedAtOnce) {
    watch(root + "/missing");
    EXPECT_TRUE(nextWithin(stream).has_value());
    EXPECT_TRUE(watcher->isPolling());
}

TEST_P(EventStreamWatcherTest, FolderReachedThroughSymbolicLink) {
    fs::create_directory(root + "/sub");
    fs::create_directory_symlink(root, elsewhere + "/link");
    watch(elsewhere + "/link");
    EXPECT_EQ(noticesFor([&] { writeFile(root + "/sub/x"); }), 1);
}

TEST_P(EventStreamWatcherTest, SubfoldersBeyondTheLimitArePolled) {
    fs::create_directory(root + "/a");
    watch(root, std::nullopt, 0);
    EXPECT_TRUE(watcher->isPolling());
    ASSERT_TRUE(clock.waitForSleepers(1, 5s));  // the poll
    writeFile(root + "/a/x");
    clock.advance(EventStreamWatcher::fallbackPollInterval);
    ASSERT_TRUE(clock.waitForSleepers(1, 5s));
    EXPECT_EQ(pending(), 1);
}

TEST_P(EventStreamWatcherTest, SinceReportsAChangeBetweenListingAndWatch) {
    writeFile(root + "/a");
    struct statx stx {};
    ASSERT_EQ(::statx(AT_FDCWD, root.c_str(), 0, STATX_CTIME, &stx), 0);
    const std::uint64_t changedAt = static_cast<std::uint64_t>(stx.stx_ctime.tv_sec) * 1'000'000'000ULL +
                                    stx.stx_ctime.tv_nsec;
    struct Case {
        std::uint64_t since;
        int notices;
    };
    for (const Case c : {Case{changedAt, 1}, Case{changedAt + 1, 0}}) {
        watch(root, c.since);
        EXPECT_EQ(pending(), c.notices) << "since " << c.since;
        watcher.reset();
    }
    EXPECT_GE(EventStreamWatcher::currentEventID(), changedAt - 20'000'000ULL);
}

// The change time of an entry, as the watcher's event identifiers count.
std::uint64_t changeTime(const std::string& path) {
    struct statx stx {};
    if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_CTIME, &stx) != 0) return 0;
    return static_cast<std::uint64_t>(stx.stx_ctime.tv_sec) * 1'000'000'000ULL + stx.stx_ctime.tv_nsec;
}

// Until the clock that stamps changes has passed `instant` (a bounded wait on the clock itself).
bool clockPassed(std::uint64_t instant) {
    for (int i = 0; i < 50'000'000; ++i) {
        if (EventStreamWatcher::currentEventID() > instant + 1'000'000) return true;
    }
    return false;
}

TEST_P(EventStreamWatcherTest, SinceReportsAChangeInsideAnEntryBetweenListingAndWatch) {
    writeFile(root + "/file", "one");
    fs::create_directory(root + "/sub");
    const std::uint64_t folderChanged = changeTime(root);
    ASSERT_TRUE(clockPassed(std::max(folderChanged, changeTime(root + "/sub"))));
    struct Step {
        const char* what;
        std::function<void()> change;
        std::string entry;
    };
    const std::vector<Step> steps{
        {"a write into an existing file", [&] { writeInPlace(root + "/file", "two"); }, root + "/file"},
        {"a file coming in a subfolder", [&] { writeFile(root + "/sub/inner"); }, root + "/sub"},
    };
    for (const Step& step : steps) {
        step.change();
        const std::uint64_t entryChanged = changeTime(step.entry);
        ASSERT_GT(entryChanged, changeTime(root)) << step.what << ": the folder itself must look unchanged";
        watch(root, entryChanged);
        EXPECT_EQ(pending(), 1) << step.what;
        watcher.reset();
        watch(root, entryChanged + 1);
        EXPECT_EQ(pending(), 0) << step.what << ": nothing changed after the listing";
        watcher.reset();
        ASSERT_TRUE(clockPassed(entryChanged));
    }
}

// A listing that waits for the watch reads after the arming and sees what came before: the watch
// then does not look back (which examines every entry). Armed after the listing began to read, it
// looks back as before.
TEST_P(EventStreamWatcherTest, LooksBackOnlyWhenTheListingReadBeforeTheWatchWasArmed) {
    writeFile(root + "/file", "one");
    fs::create_directory(root + "/sub");
    writeFile(root + "/sub/inner");
    const std::uint64_t changed = std::max(changeTime(root), changeTime(root + "/sub"));

    // The listing waits (for as long as it takes here) and reads once the watch is armed.
    auto arming = std::make_shared<WatchArming>();
    auto ticket = WatchArming::expect(arming);
    ASSERT_TRUE(ticket);
    std::atomic<bool> reading = false;
    std::jthread listing([&] {
        arming->awaitBeforeReading(std::chrono::minutes(5), {});
        reading = true;
    });
    watch(root, changed, EventStreamWatcher::defaultSubfolderWatchLimit, std::move(ticket));
    listing.join();
    EXPECT_TRUE(reading);
    EXPECT_EQ(pending(), 0) << "the listing reads what changed before the arming";
    EXPECT_FALSE(WatchArming::expect(arming)) << "a watch coming once the listing reads gets no ticket";
    // From the arming on, the watch itself reports: in the folder and inside a subfolder.
    EXPECT_EQ(noticesFor([&] { writeFile(root + "/new"); }), 1);
    EXPECT_EQ(noticesFor([&] { writeFile(root + "/sub/second"); }), 1);
    watcher.reset();

    // The listing did not wait long enough: the watch looks back to the listing's start.
    arming = std::make_shared<WatchArming>();
    ticket = WatchArming::expect(arming);
    arming->awaitBeforeReading(std::chrono::milliseconds(0), {});
    watch(root, changed, EventStreamWatcher::defaultSubfolderWatchLimit, std::move(ticket));
    EXPECT_EQ(pending(), 1);
    watcher.reset();

    // A ticket dropped unarmed (a watch that never started) lets the listing read at once.
    arming = std::make_shared<WatchArming>();
    ticket = WatchArming::expect(arming);
    std::jthread waiting([&] { arming->awaitBeforeReading(std::chrono::minutes(5), {}); });
    ticket.reset();
    waiting.join();
}

TEST_P(EventStreamWatcherTest, StopFinishesItsOwnStreamAndRepeats) {
    EventStreamWatcher::Options options;
    options.clock = &clock;
    EventStreamWatcher own(FSPath::local(root), kLatency, std::nullopt, options);
    own.start();
    own.stop();
    own.stop();
    auto next = own.changes().next();
    ASSERT_TRUE(next.has_value());
    EXPECT_FALSE(next->has_value());
    own.start();  // a stopped watcher stays stopped
    EXPECT_FALSE(own.isPolling());
}

// A clock whose sleeps end at once; the first one calls `onWake` on the sleeping thread just
// before it ends, as a stop that comes when the latency has just run out would.
class StopAsTheLatencyEnds final : public Clock {
public:
    std::function<void()> onWake;
    ClockInstant now() const override { return ContinuousClock::shared().now(); }
    bool sleepUntil(ClockInstant, std::stop_token stop) override {
        if (stop.stop_requested()) return false;
        if (auto hook = std::exchange(onWake, {})) hook();
        return true;
    }
};

TEST_P(EventStreamWatcherTest, ADestructionThatComesAsTheLatencyEndsEndsTheThread) {
    writeFile(root + "/a");
    StopAsTheLatencyEnds clock;
    EventStreamWatcher::Options options;
    options.clock = &clock;
    auto own = std::make_unique<EventStreamWatcher>(FSPath::local(root), kLatency, std::nullopt, options);
    auto& changes = own->changes();
    auto ended = std::make_shared<std::promise<void>>();
    auto destroyed = ended->get_future();
    // As the latency after the first change ends, another thread destroys the watcher; the sleep
    // ends once the destruction has stopped it (its stream has ended).
    clock.onWake = [&] {
        std::thread([watcher = std::move(own), ended]() mutable {
            watcher.reset();
            ended->set_value();
        }).detach();
        while (auto next = changes.next())
            if (!next->has_value()) break;
    };
    own->start();
    ASSERT_TRUE(own->waitUntilArmed(5s));
    // The first change, one event with nothing after it, goes out at once.
    fs::permissions(root + "/a", fs::perms::owner_read);
    EXPECT_EQ(destroyed.wait_for(20s), std::future_status::ready);
}

INSTANTIATE_TEST_SUITE_P(FileSystems, EventStreamWatcherTest, ::testing::ValuesIn(watchTestBases()),
                         [](const auto& info) { return info.param == "/dev/shm" ? "tmpfs" : "tempFolder"; });

// Mounts and unmounts below the folder come from the mount table; needs the right to mount.
TEST(EventStreamWatcherMounts, ReportsMountsBelowAndWatchesInsideAMountedSubfolder) {
    TempFolder folder;
    ASSERT_TRUE(folder.valid());
    const std::string sub = folder / "sub";
    fs::create_directories(sub + "/deep");
    if (::mount("zvwatch", sub.c_str(), "tmpfs", 0, "size=1m") != 0) {
        GTEST_SKIP() << "cannot mount a tmpfs here (errno " << errno << ")";
    }
    ::umount2(sub.c_str(), MNT_DETACH);
    struct Unmount {
        std::string sub;
        ~Unmount() {  // whatever a failed step left mounted
            ::umount2((sub + "/deep").c_str(), MNT_DETACH);
            ::umount2(sub.c_str(), MNT_DETACH);
        }
    } unmount{sub};

    ManualClock clock;
    auto [stream, continuation] = makeStream<FSChange>();
    EventStreamWatcher::Options options;
    options.clock = &clock;
    options.output = continuation;
    EventStreamWatcher watcher(FSPath::local(folder.path()), kLatency, std::nullopt, options);
    watcher.start();
    ASSERT_TRUE(watcher.waitUntilArmed(5s));

    // From quiet: the mount table change alone gives one notice at once; an empty latency follows.
    auto expectOneNotice = [&](const std::function<void()>& action) {
        const auto rounds = watcher.roundsCompleted();
        action();
        ASSERT_TRUE(nextWithin(stream).has_value());
        clock.advance(kLatency);
        ASSERT_TRUE(watcher.waitForRounds(rounds + 2, 5s));
        EXPECT_EQ(pendingNotices(stream, continuation), 0);
    };
    const std::string deep = sub + "/deep";
    expectOneNotice([&] { ASSERT_EQ(::mount("zvwatch", deep.c_str(), "tmpfs", 0, "size=1m"), 0); });
    expectOneNotice([&] { ASSERT_EQ(::umount2(deep.c_str(), 0), 0); });

    // A volume mounted on a subfolder hides the watched node: the watch moves to the volume.
    const auto rounds = watcher.roundsCompleted();
    ASSERT_EQ(::mount("zvwatch", sub.c_str(), "tmpfs", 0, "size=1m"), 0);
    ASSERT_TRUE(nextWithin(stream).has_value());
    writeFile(sub + "/inside");
    clock.advance(kLatency);
    ASSERT_TRUE(watcher.waitForRounds(rounds + 2, 5s));
    EXPECT_EQ(pendingNotices(stream, continuation), 1);

    ASSERT_EQ(::umount2(sub.c_str(), 0), 0);
    clock.advance(kLatency);
    EXPECT_TRUE(nextWithin(stream).has_value());
}

}  // namespace
}  // namespace zorvik::localfs
