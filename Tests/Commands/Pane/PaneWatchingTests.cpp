#include "Commands/Support/PaneFixture.h"

using namespace zorvik::testsupport;
using namespace std::chrono_literals;

namespace ZORVIK_UNITY_ID {

const FSPath work = FSPath::local("/w");
const FSPath other = FSPath::local("/o");

class PaneWatchingTest : public PaneFixture {
protected:
    void SetUp() override {
        fs->setFolder(work, {item(1, "a"), item(2, "b")});
        fs->setFolder(other, {item(11, "x")});
        open(work);
        settle();
    }
    // Yields one change into the n-th watch and runs the store's reaction to it.
    void change(std::size_t watch) {
        auto before = queue.pendingCount();
        fs->watch(watch).feed.yield(FSChange::invalidated(work));
        ASSERT_TRUE(queue.waitForWork(5s) || before > 0);
        queue.drain();
    }
    // Advances the clock and runs what the woken debounce posts.
    void advance(std::chrono::milliseconds d) {
        clock.advance(d);
        while (queue.waitForWork(20ms)) queue.drain();
    }
};

TEST_F(PaneWatchingTest, TenChangesATenthApartGiveOneRefreshAfterTheLast) {
    EXPECT_EQ(fs->watch(1).path, work);
    EXPECT_TRUE(fs->watch(1).since.has_value());  // replays from the listing
    const auto listings = fs->listingCount();
    for (int i = 0; i < 10; ++i) {
        change(1);
        ASSERT_TRUE(clock.waitForSleepers(1, 5s));
        advance(100ms);
        EXPECT_EQ(fs->listingCount(), listings) << "after change " << i;
    }
    advance(49ms);
    EXPECT_EQ(fs->listingCount(), listings);
    advance(1ms);
    ASSERT_TRUE(pumpUntil([&] { return fs->listingCount() == listings + 1; }));
    settle();
    advance(1s);
    EXPECT_EQ(fs->listingCount(), listings + 1);
}

TEST_F(PaneWatchingTest, SuppressionDefersTheRefreshToTheLastResume) {
    const auto listings = fs->listingCount();
    store->suppressInvalidations();
    store->suppressInvalidations();
    change(1);
    ASSERT_TRUE(clock.waitForSleepers(1, 5s));
    advance(150ms);
    // The woken debounce reports back through the main queue, as soon as its thread gets to run.
    ASSERT_TRUE(pumpUntil([&] { return store->hasPendingInvalidation(); }));
    EXPECT_EQ(fs->listingCount(), listings);
    store->resumeInvalidations();
    EXPECT_EQ(fs->listingCount(), listings);
    store->resumeInvalidations();
    settle();
    EXPECT_EQ(fs->listingCount(), listings + 1);
    EXPECT_FALSE(store->hasPendingInvalidation());
    store->resumeInvalidations();  // unmatched: ignored
    EXPECT_EQ(store->suppressionDepth(), 0);
}

TEST_F(PaneWatchingTest, LeavingAndResumingTabs) {
    store->setWatcherStatus(WatcherStatus::events);
    store->setCursor(CursorRow::item(FileID::inode(1, 2)));
    store->openTab();  // same folder, watched by events: the listing is reused
    EXPECT_EQ(store->stack().tabs.size(), 2u);
    EXPECT_EQ(store->stack().activeTab, 1u);
    EXPECT_EQ(store->pane().listing, ListingState::complete(0));
    EXPECT_EQ(names(), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(store->pane().cursor, CursorRow::parent());
    EXPECT_TRUE(store->pane().history.back.empty());
    const auto listings = fs->listingCount();
    fs->watch(2);

    // The first tab's watch went on in the background: its first change makes it stale and ends it.
    change(1);
    fs->watch(1).feed.yield(FSChange::invalidated(work));
    store->selectTab(0);
    settle();
    EXPECT_EQ(fs->listingCount(), listings + 1);  // refreshed on return
    fs->watch(3);
    EXPECT_FALSE(fs->watch(3).since.has_value());  // re-watched without replay
    EXPECT_EQ(cursorName(), "b");

    // The second tab is up to date: returning to it takes its parked watch over.
    store->selectTab(1);
    settle();
    EXPECT_EQ(fs->watchCount(), 3u);
    EXPECT_EQ(fs->listingCount(), listings + 1);
    store->selectTab(1);  // the active position: nothing
    store->selectTab(7);
    EXPECT_EQ(store->stack().activeTab, 1u);
}

TEST_F(PaneWatchingTest, LeavingALoadingTabHandsItsMarksBack) {
    store->setMarked({FileID::inode(1, 1)});
    store->setCursor(CursorRow::item(FileID::inode(1, 2)));
    fs->setManualListings(true);
    store->navigate(other);
    store->navigate(work, *[&] {
        static PaneDeparture d;
        d.cursor = CursorRow::item(FileID::inode(1, 2));
        d.marked = {MarkedEntry(item(1, "a"))};
        return &d;
    }());
    store->openTab(other);  // parks the loading tab
    EXPECT_EQ(store->stack().tabs[0].pane.listing, ListingState::idle());
    EXPECT_TRUE(store->stack().tabs[0].pane.marked.contains(FileID::inode(1, 1)));
    fs->setManualListings(false);
    store->selectTab(0);
    settle();
    EXPECT_EQ(markedNames(), (std::set<std::string>{"a"}));
    EXPECT_EQ(store->pane().cursor, CursorRow::parent());  // no cursor row had been placed yet
}

TEST_F(PaneWatchingTest, CloseAndLock) {
    store->openTab(other);
    store->openTab(work);
    settle();
    EXPECT_EQ(store->closeTab(-1), TabCloseOutcome::nothingToClose);
    EXPECT_EQ(store->closeTab(3), TabCloseOutcome::nothingToClose);
    std::vector<Uuid> closed;
    store->addTabClosedObserver([&](const Uuid& id) { closed.push_back(id); });
    int announcements = 0;
    store->addLocationObserver([&](const LocationChange&) { ++announcements; });
    const Uuid first = store->stack().tabs[0].id;
    EXPECT_EQ(store->closeTab(0), TabCloseOutcome::closed);  // left of the active one
    EXPECT_EQ(store->stack().activeTab, 1u);
    EXPECT_EQ(announcements, 0);
    store->toggleActiveTabLock();
    EXPECT_EQ(store->closeActiveTab(), TabCloseOutcome::refusedLocked);
    store->toggleActiveTabLock();
    EXPECT_EQ(store->closeActiveTab(), TabCloseOutcome::closed);
    EXPECT_EQ(store->pane().location.path, other);
    EXPECT_EQ(announcements, 1);
    EXPECT_EQ(closed.size(), 2u);
    EXPECT_EQ(closed[0], first);
    EXPECT_EQ(store->closeActiveTab(), TabCloseOutcome::nothingToClose);
}

TEST_F(PaneWatchingTest, VolumeOperations) {
    const FSPath volume = FSPath::local("/mnt/A");
    ASSERT_TRUE(volume.isVolumeMountPoint());
    fs->setFolder(FSPath::local("/mnt/A/x/y"), {item(31, "z")});
    fs->setFolder(FSPath::local("/mnt/B/x/y"), {item(31, "z")});
    store->navigate(FSPath::local("/mnt/A/x/y"));
    settle();
    EXPECT_TRUE(store->activeLocationIsUnder(volume));
    EXPECT_FALSE(store->activeLocationIsUnder(FSPath::local("/mnt/A/x/yy")));
    EXPECT_FALSE(store->activeLocationIsUnder(FSPath::local("/mnt/AB")));
    const std::size_t watches = 2;
    EXPECT_EQ(fs->watch(watches).path, FSPath::local("/mnt/A/x/y"));
    const auto listings = fs->listingCount();

    EXPECT_FALSE(store->volumeRenamed("/mnt/A", "/mnt/A"));
    EXPECT_FALSE(store->volumeRenamed("/mnt", "/mnt/B"));
    store->suppressInvalidations();
    EXPECT_TRUE(store->volumeRenamed("/mnt/A", "/mnt/B"));
    EXPECT_EQ(store->pane().location.path, FSPath::local("/mnt/B/x/y"));
    EXPECT_EQ(store->pane().history.back.back().location.path, work);
    EXPECT_EQ(fs->watch(watches + 1).path, FSPath::local("/mnt/B/x/y"));
    EXPECT_FALSE(fs->watch(watches + 1).since.has_value());
    EXPECT_TRUE(store->hasPendingInvalidation());
    EXPECT_EQ(fs->listingCount(), listings);
    store->resumeInvalidations();
    settle();
    EXPECT_EQ(fs->listingCount(), listings + 1);
    EXPECT_EQ(fs->listing(listings + 1).path, FSPath::local("/mnt/B/x/y"));

    store->goBack();
    settle();
    EXPECT_FALSE(store->volumeRenamed("/mnt/B", "/mnt/C"));  // only the forward entry moved
    EXPECT_EQ(store->pane().history.forward.back().location.path, FSPath::local("/mnt/C/x/y"));

    fs->setManualListings(true);
    store->navigate(FSPath::local("/mnt/A/x/y"));
    store->setMarked({FileID::inode(1, 31)});
    store->releaseVolume(volume);
    EXPECT_EQ(store->pane().listing, ListingState::idle());
    EXPECT_EQ(store->pane().location.path, FSPath::local("/mnt/A/x/y"));
}

TEST_F(PaneWatchingTest, ResultListIsNeitherWatchedNorMarkedStale) {
    store->setWatcherStatus(WatcherStatus::events);
    SearchResultsSnapshot list(work, "Suche", {}, HistoryEntry{FSLocation(work), {}, {}}, false, false);
    store->openResultsTab(list, true);
    EXPECT_EQ(store->watcherStatus(), WatcherStatus::unavailable);
    EXPECT_TRUE(store->stack().active().userWriteProtected);
    const std::size_t watches = 1;
    fs->watch(watches);
    store->markBackgroundTabs({work});  // the first tab shows /w: it becomes stale
    store->selectTab(0);
    settle();
    EXPECT_FALSE(fs->watch(watches + 1).since.has_value());
}

}  // namespace
