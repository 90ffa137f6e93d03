#include "Commands/Support/PaneFixture.h"

#include "Commands/Pane/ListingShares.h"

using namespace zorvik::testsupport;
using namespace std::chrono_literals;

namespace ZORVIK_UNITY_ID {

const FSPath work = FSPath::local("/w");

class PaneListingTest : public PaneFixture {
protected:
    void SetUp() override {
        fs->setFolder(work, {item(2, "b"), item(1, "a"), item(3, "dir", FileKind::directory)});
    }
    // Feeds one manual listing: the batches, then the end.
    void feed(std::size_t n, std::vector<std::vector<FileItem>> batches, bool end = true) {
        feed(fs->listing(n), std::move(batches), end);
    }
    // Feeds the listing of `folder` that follows its first `skipped` ones.
    void feed(const FSPath& folder, std::size_t skipped, std::vector<std::vector<FileItem>> batches, bool end = true) {
        feed(fs->listing(folder, skipped + 1), std::move(batches), end);
    }
    void feed(ScriptedFileSystem::Listing listing, std::vector<std::vector<FileItem>> batches, bool end) {
        for (auto& b : batches) listing.feed.yield(ListingEvent::batch(std::move(b)));
        if (end) listing.feed.yield(ListingEvent::end());
        listing.feed.finish();
    }
};

TEST_F(PaneListingTest, FirstListingSortsFoldersFirstAndPlacesTheDefaultCursor) {
    open(work);
    settle();
    EXPECT_EQ(names(), (std::vector<std::string>{"dir", "a", "b"}));
    EXPECT_EQ(store->pane().listing, ListingState::complete(0));
    EXPECT_EQ(store->pane().cursor, CursorRow::parent());
    EXPECT_EQ(store->listingCount(), 1);
    EXPECT_EQ(store->pane().resolvedLocation, work);
    EXPECT_FALSE(fs->listing(1).options.detectsAppleDouble);
    EXPECT_EQ(book->attached, 1);
}

TEST_F(PaneListingTest, QuickSecondNavigationDropsTheFirstListing) {
    open(work);
    settle();
    fs->setManualListings(true);
    store->navigate(FSPath::local("/one"));
    store->navigate(FSPath::local("/two"));
    feed(FSPath::local("/two"), 0, {{item(20, "late")}});
    feed(FSPath::local("/one"), 0, {{item(10, "stale")}});
    settle();
    EXPECT_EQ(names(), (std::vector<std::string>{"late"}));
    EXPECT_EQ(store->pane().location.path, FSPath::local("/two"));
    EXPECT_EQ(store->listingCount(), 2);
    EXPECT_EQ(store->pane().resolvedLocation, FSPath::local("/two"));
}

// The answer to the first folder's resolution comes after the second navigation: it is dropped.
TEST_F(PaneListingTest, LateResolutionOfTheFolderLeftIsDropped) {
    open(work);
    settle();
    const FSPath one = FSPath::local("/one"), two = FSPath::local("/two");
    fs->setFolder(one, {item(10, "x")});
    fs->setFolder(two, {item(20, "y")});
    fs->hangResolutions(one);
    store->navigate(one);
    ASSERT_TRUE(pumpUntil([&] { return fs->hungResolutionCount() == 1; }));
    store->navigate(two);
    ASSERT_TRUE(pumpUntil([&] { return store->pane().resolvedLocation == two && store->pane().listing.isComplete(); }));
    fs->releaseResolutions();
    bool resolved = false;
    store->awaitResolveSettled([&] { resolved = true; });
    ASSERT_TRUE(pumpUntil([&] { return resolved; }));
    EXPECT_EQ(store->pane().resolvedLocation, two);
    EXPECT_EQ(names(), (std::vector<std::string>{"y"}));
}

TEST_F(PaneListingTest, StagedRefreshKeepsTheRowsAndSwapsOnce) {
    open(work);
    settle();
    store->setCursor(CursorRow::item(FileID::inode(1, 2)));  // on b
    fs->setManualListings(true);
    int swaps = 0;
    std::vector<std::string> last = names();
    auto sub = store->observe([&](PaneStore::Change) {
        if (names() != last) {
            ++swaps;
            last = names();
        }
    });
    store->refresh();
    auto listing = fs->listing(2);
    listing.feed.yield(ListingEvent::batch({item(1, "a"), item(9, "b")}));  // b replaced under its name
    ASSERT_TRUE(pumpUntil([&] { return queue.pendingCount() == 0; }));
    while (queue.waitForWork(20ms)) queue.drain();
    EXPECT_EQ(names(), (std::vector<std::string>{"dir", "a", "b"}));
    EXPECT_EQ(swaps, 0);
    listing.feed.yield(ListingEvent::batch({item(4, "c")}));
    listing.feed.yield(ListingEvent::end());
    listing.feed.finish();
    settle();
    EXPECT_EQ(names(), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(swaps, 1);
    EXPECT_EQ(store->pane().cursor, CursorRow::item(FileID::inode(1, 9)));
}

TEST_F(PaneListingTest, RefreshesDuringAStagedRefreshRunOnceMoreAfterTheSwap) {
    open(work);
    settle();
    fs->setManualListings(true);
    store->refresh();
    fs->listing(2);
    bool plainWaiter = false, ownWriteWaiter = false;
    store->awaitListingSettled([&] { plainWaiter = true; });
    store->refresh();
    store->refresh();
    store->awaitListingSettledAfterOwnWrite([&] { ownWriteWaiter = true; });
    feed(2, {{item(1, "a")}});
    ASSERT_TRUE(pumpUntil([&] { return plainWaiter; }));
    fs->listing(3);  // the follow-up
    EXPECT_FALSE(ownWriteWaiter);
    feed(3, {{item(1, "a"), item(5, "e")}});
    settle();
    ASSERT_TRUE(pumpUntil([&] { return ownWriteWaiter; }));
    EXPECT_EQ(fs->listingCount(), 3u);
    EXPECT_EQ(names(), (std::vector<std::string>{"a", "e"}));
}

TEST_F(PaneListingTest, CursorGoesToTheNearestSurvivorWhenItsEntryIsGone) {
    fs->setFolder(work, {item(1, "a"), item(2, "b"), item(3, "c")});
    open(work);
    settle();
    store->setCursor(CursorRow::item(FileID::inode(1, 2)));
    fs->setFolder(work, {item(1, "a"), item(3, "c")});
    store->refresh();
    settle();
    EXPECT_EQ(cursorName(), "c");
    fs->setFolder(work, {item(1, "a")});
    store->refresh();
    settle();
    EXPECT_EQ(cursorName(), "a");
}

TEST_F(PaneListingTest, FailuresAndCutShortStreams) {
    open(work);
    settle();
    store->setMarked({FileID::inode(1, 1)});
    fs->failFolder(work, EACCES);
    store->refresh();
    settle();
    EXPECT_EQ(store->pane().listing, ListingState::failed(EACCES));
    EXPECT_TRUE(store->pane().entries.empty());  // a failed refresh does not keep the old rows

    fs->setManualListings(true);
    store->navigate(FSPath::local("/io"));
    fs->listing(FSPath::local("/io"), 1).feed.finish(CancellationError());
    settle();
    EXPECT_EQ(store->pane().listing, ListingState::idle());

    store->navigate(FSPath::local("/cut"));
    feed(FSPath::local("/cut"), 0, {{item(7, "partial")}}, false);
    settle();
    EXPECT_EQ(store->pane().listing, ListingState::idle());
    EXPECT_EQ(names(), (std::vector<std::string>{"partial"}));
    EXPECT_EQ(store->listingCount(), 1);

    struct NoErrno final : ErrorOf<NoErrno> {
        std::string describe() const override { return "no errno"; }
        bool operator==(const NoErrno&) const { return true; }
    };
    store->navigate(FSPath::local("/eio"));
    fs->listing(FSPath::local("/eio"), 1).feed.finish(NoErrno());
    settle();
    EXPECT_EQ(store->pane().listing, ListingState::failed(EIO));
}

TEST_F(PaneListingTest, HiddenEntriesAskForCompanionDetectionAndRelistForCompanions) {
    fs->setFolder(work, {item(1, "x"), item(2, "._x"), item(3, ".hidden")});
    open(work);
    settle();
    EXPECT_EQ(names(), (std::vector<std::string>{"x"}));
    store->setShowsHiddenEntries(true);
    settle();
    EXPECT_EQ(fs->listingCount(), 2u);
    EXPECT_TRUE(fs->listing(2).options.detectsAppleDouble);
    EXPECT_EQ(names().size(), 3u);
    store->setCursor(CursorRow::item(FileID::inode(1, 3)));
    store->setMarked({FileID::inode(1, 3), FileID::inode(1, 1)});
    store->setShowsHiddenEntries(false);
    EXPECT_EQ(fs->listingCount(), 2u);  // switching off never lists again
    EXPECT_EQ(cursorName(), "x");
    EXPECT_EQ(markedNames(), (std::set<std::string>{"x"}));
}

TEST_F(PaneListingTest, HardLinkTwinsAreTwoRows) {
    auto one = item(5, "one");
    auto two = item(5, "two");
    one.nlink = two.nlink = 2;
    auto other = item(6, "other");
    other.nlink = 2;  // a link whose twin lives in another folder keeps its id as its key
    fs->setFolder(work, {one, item(1, "a"), two, other});
    open(work);
    settle();
    ASSERT_EQ(names(), (std::vector<std::string>{"a", "one", "other", "two"}));
    const PaneState& state = store->pane();
    const auto& entries = state.entries;
    EXPECT_NE(state.key(entries[1]), state.key(entries[3]));
    EXPECT_EQ(state.key(entries[2]), other.id);
    EXPECT_EQ(entries[1].id, one.id);  // the entries keep their real identity
    EXPECT_EQ(entries[3].id, two.id);
    const auto keyOne = state.key(entries[1]);
    const auto keyTwo = state.key(entries[3]);
    EXPECT_EQ(store->row(2).id, CursorRow::item(keyOne));

    store->setCursor(CursorRow::item(keyOne));
    EXPECT_EQ(store->toggleMark(), MarkToggleOutcome::marked);
    EXPECT_EQ(markedNames(), (std::set<std::string>{"one"}));
    store->moveCursor(2);
    EXPECT_EQ(cursorName(), "two");
    EXPECT_EQ(store->toggleMarkAndMove(0), MarkToggleOutcome::marked);
    EXPECT_EQ(markedNames(), (std::set<std::string>{"one", "two"}));
    store->setMarked({keyOne});

    // The next listing delivers the twins the other way round, in batches of their own.
    fs->setManualListings(true);
    const auto before = fs->listingCount();
    store->refresh();
    auto listing = fs->listing(before + 1);
    listing.feed.yield(ListingEvent::batch({two, item(1, "a")}));
    listing.feed.yield(ListingEvent::batch({other, one}));
    listing.feed.yield(ListingEvent::end());
    listing.feed.finish();
    settle();
    EXPECT_EQ(markedNames(), (std::set<std::string>{"one"}));
    EXPECT_EQ(cursorName(), "two");
    EXPECT_EQ(store->pane().key(store->pane().entries[1]), keyOne);
    EXPECT_EQ(store->pane().key(store->pane().entries[3]), keyTwo);
}

TEST_F(PaneListingTest, ResultListIsNotListed) {
    open(work);
    settle();
    SearchHit hit{FSPath::local("/w/sub/deep"), item(8, "deep"), {"sub", "deep"}, 2};
    SearchResultsSnapshot list(work, "Suche", {hit}, HistoryEntry{FSLocation(work), {}, {}}, false, false);
    store->openResultsTab(list, false);
    settle();
    EXPECT_TRUE(store->pane().isVirtual());
    EXPECT_EQ(names(), (std::vector<std::string>{"deep"}));
    auto before = fs->listingCount();
    store->refresh();
    store->startListing(CursorRestore::fresh(), false);
    EXPECT_EQ(fs->listingCount(), before);
    EXPECT_EQ(store->pane().listing, ListingState::complete(0));
    EXPECT_EQ(store->watcherStatus(), WatcherStatus::unavailable);
    EXPECT_EQ(store->path(store->pane().entries[0]), FSPath::local("/w/sub/deep"));
}

namespace ZORVIK_UNITY_ID {

TEST_F(PaneListingTest, BatchesEndInTheSortersOrder) {
    fs->setManualListings(true);
    open(work);
    std::vector<FileItem> all;
    const char* names[] = {"file10", "File9", "file9", "Zeta", "alpha", "Äpfel", "beta", "file1", "B", "b"};
    std::uint64_t ino = 100;
    for (auto* n : names) {
        ++ino;
        all.push_back(item(ino, n, ino % 3 == 0 ? FileKind::directory : FileKind::file, static_cast<std::int64_t>(ino % 4)));
    }
    std::size_t n = 0;
    for (SortSpec spec : {SortSpec{SortKey::name, true}, SortSpec{SortKey::size, false}, SortSpec{SortKey::ext, true}}) {
        store->setSort(spec);
        auto listing = fs->listing(++n);
        for (std::size_t i = 0; i < all.size(); i += 3)
            listing.feed.yield(ListingEvent::batch({all.begin() + i, all.begin() + std::min(all.size(), i + 3)}));
        listing.feed.yield(ListingEvent::end());
        listing.feed.finish();
        settle();
        PaneState expected = store->pane();
        EXPECT_EQ(store->pane().entries, store->sorted(all, expected)) << sortKeyText(spec.key);
        // A refresh collects its batches, arriving in another order, and swaps them in at once.
        store->refresh();
        auto again = fs->listing(++n);
        for (std::size_t i = all.size(); i > 0; i -= std::min<std::size_t>(i, 4))
            again.feed.yield(ListingEvent::batch({all.begin() + (i - std::min<std::size_t>(i, 4)), all.begin() + i}));
        again.feed.yield(ListingEvent::end());
        again.feed.finish();
        settle();
        EXPECT_EQ(store->pane().entries, store->sorted(all, expected)) << "refresh " << sortKeyText(spec.key);
        store->startListing(CursorRestore::fresh(), false);
    }
}

// A sort change while a fresh listing is under way must not leave the later batches merged by the
// positions of the old order.
TEST_F(PaneListingTest, SortChangeBetweenBatchesKeepsTheOrder) {
    fs->setManualListings(true);
    open(work);
    std::vector<FileItem> all;
    for (std::uint64_t ino = 1; ino <= 12; ++ino) {
        all.push_back(item(ino, "n" + std::to_string(100 - ino), FileKind::file, static_cast<std::int64_t>(ino * 7 % 5)));
    }
    auto listing = fs->listing(1);
    listing.feed.yield(ListingEvent::batch({all.begin(), all.begin() + 6}));
    ASSERT_TRUE(pumpUntil([&] { return store->pane().entries.size() == 6; }));
    store->setSort(SortSpec{SortKey::size, true});
    listing.feed.yield(ListingEvent::batch({all.begin() + 6, all.begin() + 9}));
    ASSERT_TRUE(pumpUntil([&] { return store->pane().entries.size() == 9; }));
    store->setSort(SortSpec::byName());
    listing.feed.yield(ListingEvent::batch({all.begin() + 9, all.end()}));
    listing.feed.yield(ListingEvent::end());
    listing.feed.finish();
    settle();
    EXPECT_EQ(store->pane().entries, store->sorted(all, store->pane()));
}

// Going up asks for the cursor on the folder just left; a reload before the listing has ended must
// not lose that wish while the cursor is still where the listing put it by default.
TEST_F(PaneListingTest, ReloadDuringAFreshListingKeepsTheCursorRequest) {
    const FSPath dir = FSPath::local("/w/dir");
    fs->setFolder(dir, {});
    open(dir);
    settle();
    fs->setManualListings(true);
    store->goToParent();
    auto first = fs->listing(work, 1);
    first.feed.yield(ListingEvent::batch({item(2, "b"), item(1, "a")}));
    ASSERT_TRUE(pumpUntil([&] { return store->pane().entries.size() == 2; }));
    ASSERT_EQ(store->pane().cursor, CursorRow::parent());
    store->refresh();
    feed(work, 1, {{item(2, "b"), item(1, "a"), item(3, "dir", FileKind::directory)}});
    settle();
    EXPECT_EQ(cursorName(), "dir");

    // Once the user has moved the cursor, the reload keeps the user's row.
    store->goToParent();
    feed(FSPath::local("/"), 0, {{item(9, "w", FileKind::directory)}}, false);
    ASSERT_TRUE(pumpUntil([&] { return store->pane().entries.size() == 1; }));
    store->navigate(work, "dir");
    auto again = fs->listing(work, 3);
    again.feed.yield(ListingEvent::batch({item(2, "b"), item(1, "a")}));
    ASSERT_TRUE(pumpUntil([&] { return store->pane().entries.size() == 2; }));
    store->setCursor(CursorRow::item(FileID::inode(1, 2)));
    store->refresh();
    feed(work, 3, {{item(2, "b"), item(1, "a"), item(3, "dir", FileKind::directory)}});
    settle();
    EXPECT_EQ(cursorName(), "b");
}

TEST_F(PaneListingTest, RowsFollowTheStackTintAndSizeStyle) {
    open(work);
    settle();
    ASSERT_EQ(store->rowCount(), 4u);
    EXPECT_EQ(store->row(0).name(), "..");
    EXPECT_TRUE(store->row(0).isCursor);
    std::vector<PaneStore::Change> changes;
    auto sub = store->observe([&](PaneStore::Change c) { changes.push_back(c); });

    store->setStack(store->stack());  // equal: nobody is told
    EXPECT_TRUE(changes.empty());
    store->setCursor(CursorRow::item(FileID::inode(1, 1)));
    EXPECT_TRUE(store->row(2).isCursor);

    CommandEffect::Tint tint{work, {FileID::inode(1, 1)}, {}, "touch a"};
    store->setCommandTint(tint);
    EXPECT_EQ(store->row(2).commandTint, CommandRowTint::new_);
    CommandEffect::Tint elsewhere{FSPath::local("/else"), {FileID::inode(1, 1)}, {}, std::nullopt};
    store->setCommandTint(elsewhere);
    EXPECT_EQ(store->row(2).commandTint, CommandRowTint::none);
    store->setCommandTint(tint);
    store->navigate(work);  // a location change drops the tint, even to the same folder
    EXPECT_FALSE(store->commandTint());

    const auto revision = store->cellStyleRevision();
    store->setSizeColumnStyle(store->formatter().sizeStyle);
    EXPECT_EQ(store->cellStyleRevision(), revision);
    store->setSizeColumnStyle(SizeColumnStyle::bytes);
    EXPECT_EQ(store->cellStyleRevision(), revision + 1);
}

}  // namespace

namespace ZORVIK_UNITY_ID {

// A pane whose listing pool is as small as on a two-core machine.
class PaneSmallPoolTest : public PaneListingTest {
protected:
    WorkerPool few{"pane-few", 4};

    ~PaneSmallPoolTest() override {
        fs->releaseResolutions();
        walker->release();
        store.reset();
        queue.drain();
    }
    void openOnFewThreads(const FSPath& path) {
        auto c = config();
        c.workers = &few;
        store = PaneStore::make(c, path);
    }
    // Navigates to a fresh folder and waits until it is listed.
    void navigateToFreshFolder() {
        const FSPath other = FSPath::local("/o");
        fs->setFolder(other, {item(30, "x")});
        store->navigate(other);
        ASSERT_TRUE(pumpUntil([&] { return store->pane().listing.isComplete(); }));
        EXPECT_EQ(names(), (std::vector<std::string>{"x"}));
    }
};

TEST_F(PaneSmallPoolTest, ResolutionsThatNeverAnswerLeaveListingsAlone) {
    openOnFewThreads(work);
    settle();
    fs->hangResolutions(work);
    for (int i = 0; i < 8; ++i) {
        store->refresh();
        ASSERT_TRUE(pumpUntil([&] { return !store->pane().listing.isLoading(); }));
    }
    ASSERT_TRUE(pumpUntil([&] { return fs->hungResolutionCount() > 0; }));
    navigateToFreshFolder();

    // Past their time limit the hanging resolutions count as no answer: every resolution ends.
    bool resolved = false;
    store->awaitResolveSettled([&] { resolved = true; });
    ASSERT_TRUE(pumpUntil([&] {
        if (clock.sleeperCount() > 0) clock.advance(PaneStore::resolveLimit);
        return resolved;
    }));
    EXPECT_NE(store->pane().resolvedLocation, work);
    EXPECT_EQ(store->pane().location.path, FSPath::local("/o"));
}

TEST_F(PaneSmallPoolTest, EndlessFolderSizeWalksLeaveListingsAloneAndStopWhenLeft) {
    std::vector<FileItem> folders;
    for (std::uint64_t ino = 1; ino <= 4; ++ino)
        folders.push_back(item(ino, "d" + std::to_string(ino), FileKind::directory));
    fs->setFolder(work, folders);
    openOnFewThreads(work);
    settle();
    walker->endless = true;
    for (const auto& folder : folders) store->computeFolderSize(folder);
    ASSERT_TRUE(pumpUntil([&] { return walker->walkCount() > 0; }));
    navigateToFreshFolder();

    bool settled = false;
    store->awaitFolderSizesSettled([&] { settled = true; });
    ASSERT_TRUE(pumpUntil([&] { return settled; }));
    EXPECT_EQ(walker->stoppedCount(), walker->walkCount());
    EXPECT_TRUE(store->pane().folderSizes.empty());
}

}  // namespace

}  // namespace ZORVIK_UNITY_ID

namespace ZORVIK_UNITY_ID {

std::vector<std::string> shownNames(const PaneStore& pane) {
    std::vector<std::string> out;
    for (const auto& entry : pane.visibleEntries()) out.push_back(entry.name);
    return out;
}

// A pane that begins a fresh listing of the folder another pane has just begun to list takes part
// in that reading: it gets every batch, also those read before it came, and the reading goes on
// for it when the other pane leaves at once. Once a pane has taken a batch, or every pane has left,
// a newcomer reads on its own.
TEST_F(PaneListingTest, APaneJoiningTheOtherPanesListingGetsEveryBatchAndOutlivesTheOtherPane) {
    fs->setManualListings(true);
    auto c = config();
    c.listingShares = std::make_shared<ListingShares>();
    const FSPath elsewhere = FSPath::local("/elsewhere");

    auto first = PaneStore::make(c, work);
    auto reading = fs->listing(work, 1);
    reading.feed.yield(ListingEvent::batch({item(2, "b")}));
    auto second = PaneStore::make(c, work);
    EXPECT_EQ(c.listingShares->joinedCount(), 1);
    first->navigate(elsewhere);
    reading.feed.yield(ListingEvent::batch({item(1, "a"), item(3, "dir", FileKind::directory)}));
    reading.feed.yield(ListingEvent::end());
    reading.feed.finish();
    feed(elsewhere, 0, {{item(9, "other")}});
    ASSERT_TRUE(pumpUntil([&] { return second->pane().listing.isComplete() && first->pane().listing.isComplete(); }));
    EXPECT_EQ(shownNames(*second), (std::vector<std::string>{"dir", "a", "b"}));
    EXPECT_EQ(shownNames(*first), (std::vector<std::string>{"other"}));
    EXPECT_EQ(fs->listingCount(work), 1u);

    // The reading was taken: a newcomer reads on its own.
    auto third = PaneStore::make(c, work);
    feed(work, 1, {{item(1, "a")}});
    ASSERT_TRUE(pumpUntil([&] { return third->pane().listing.isComplete(); }));
    EXPECT_EQ(shownNames(*third), (std::vector<std::string>{"a"}));
    EXPECT_EQ(c.listingShares->joinedCount(), 1);

    // Every pane left a reading before anything came: nobody joins the stopped one.
    const FSPath deep = FSPath::local("/deep");
    auto fourth = PaneStore::make(c, deep);
    fourth->navigate(elsewhere);
    auto fifth = PaneStore::make(c, deep);
    EXPECT_EQ(c.listingShares->joinedCount(), 1);
    // Two readings of the folder are asked for, the stopped one and the fifth pane's own, in
    // whichever order their workers get to it: both are given the same entries.
    feed(deep, 0, {{item(5, "deep")}});
    feed(deep, 1, {{item(5, "deep")}});
    feed(elsewhere, 1, {{item(9, "other")}});
    ASSERT_TRUE(pumpUntil([&] { return fifth->pane().listing.isComplete(); }));
    EXPECT_EQ(shownNames(*fifth), (std::vector<std::string>{"deep"}));
}

// Panes at one folder that each listed it on its own hold one list of its entries once their
// listings came out the same; a pane whose listing came out otherwise keeps its own, and a later
// listing through one pane leaves the others as they were.
TEST_F(PaneListingTest, PanesWhoseListingsOfOneFolderCameOutTheSameHoldOneList) {
    fs->setManualListings(true);
    auto c = config();
    c.listingShares = std::make_shared<ListingShares>();
    const auto list = [](const PaneStore& pane) { return &pane.pane().entries.items(); };

    auto first = PaneStore::make(c, work);
    feed(work, 0, {{item(2, "b"), item(1, "a")}});
    ASSERT_TRUE(pumpUntil([&] { return first->pane().listing.isComplete(); }));
    auto second = PaneStore::make(c, work);
    feed(work, 1, {{item(1, "a")}, {item(2, "b")}});
    ASSERT_TRUE(pumpUntil([&] { return second->pane().listing.isComplete(); }));
    EXPECT_EQ(c.listingShares->joinedCount(), 0);
    EXPECT_EQ(list(*second), list(*first));
    EXPECT_EQ(shownNames(*second), (std::vector<std::string>{"a", "b"}));

    auto third = PaneStore::make(c, work);
    feed(work, 2, {{item(1, "a")}});
    ASSERT_TRUE(pumpUntil([&] { return third->pane().listing.isComplete(); }));
    EXPECT_NE(list(*third), list(*first));
    EXPECT_EQ(shownNames(*third), (std::vector<std::string>{"a"}));

    first->refresh();
    feed(work, 3, {{item(1, "a"), item(2, "b"), item(4, "c")}});
    ASSERT_TRUE(pumpUntil([&] { return first->pane().listing.isComplete() && first->pane().entries.size() == 3; }));
    EXPECT_EQ(shownNames(*first), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(shownNames(*second), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(shownNames(*third), (std::vector<std::string>{"a"}));
}

}  // namespace ZORVIK_UNITY_ID
