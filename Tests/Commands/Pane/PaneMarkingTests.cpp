#include "Commands/Support/PaneFixture.h"

using namespace zorvik::testsupport;
using namespace std::chrono_literals;

namespace ZORVIK_UNITY_ID {

const FSPath work = FSPath::local("/w");

FileID id(std::uint64_t ino) { return FileID::inode(1, ino); }

class PaneMarkingTest : public PaneFixture {
protected:
    void SetUp() override {
        // Rows: "..", a, b, c, d
        fs->setFolder(work, {item(1, "a"), item(2, "b"), item(3, "c"), item(4, "d")});
        open(work);
        settle();
    }
};

TEST_F(PaneMarkingTest, MouseMarking) {
    struct Click {
        MouseMarkGesture gesture;
        std::int64_t row;
    };
    struct Case {
        std::string what;
        std::optional<CursorRow> cursor;
        std::unordered_set<FileID> marked;
        std::vector<Click> clicks;
        std::set<std::string> marks;
        std::optional<CursorRow> cursorAfter;
    };
    const auto row = [](std::uint64_t ino) { return CursorRow::item(id(ino)); };
    const Case cases[] = {
        {"command-click picks up the cursor entry", row(1), {}, {{MouseMarkGesture::command, 2}}, {"a", "b"}, row(2)},
        {"second command-click unmarks", row(1), {},
         {{MouseMarkGesture::command, 2}, {MouseMarkGesture::command, 2}}, {"a"}, row(2)},
        {"command-click on the cursor's own entry", row(2), {}, {{MouseMarkGesture::command, 2}}, {"b"}, row(2)},
        {"command-click on the parent row", row(1), {id(3)}, {{MouseMarkGesture::command, 0}}, {"c"},
         CursorRow::parent()},
        {"shift ranges only add", row(1), {},
         {{MouseMarkGesture::shift, 4}, {MouseMarkGesture::shift, 2}}, {"a", "b", "c", "d"}, row(2)},
        {"shift over the parent row", CursorRow::parent(), {}, {{MouseMarkGesture::shift, 2}}, {"a", "b"}, row(2)},
        {"shift without a cursor marks the row", std::nullopt, {}, {{MouseMarkGesture::shift, 3}}, {"c"}, row(3)},
        {"plain click keeps marks", row(1), {id(4)}, {{MouseMarkGesture::plain, 3}}, {"d"}, row(3)},
        {"outside the rows", row(1), {id(4)}, {{MouseMarkGesture::plain, 9}}, {"d"}, row(1)},
    };
    for (const auto& c : cases) {
        store->setMarked(c.marked);
        store->setCursor(c.cursor);
        for (const auto& click : c.clicks) store->applyMouseMarkAtRow(click.gesture, click.row);
        EXPECT_EQ(markedNames(), c.marks) << c.what;
        EXPECT_EQ(store->pane().cursor, c.cursorAfter) << c.what;
    }
}

TEST_F(PaneMarkingTest, MouseGesturesDropMarksOfInternalNames) {
    fs->setFolder(work, {item(1, "a"), item(5, ".zorv-part")});
    store->setShowsHiddenEntries(true);
    store->refresh();
    settle();
    store->setMarked({id(5)});
    store->applyMouseMarkAtRow(MouseMarkGesture::plain, 1);
    EXPECT_TRUE(store->pane().marked.empty());
}

TEST_F(PaneMarkingTest, CursorMovesOverTheRows) {
    // The cached rows get their cursor flags moved in place; they must read as freshly built ones.
    const auto rowsAgree = [&] {
        const auto fresh = store->formatter().rows(store->pane());
        const auto& cached = store->rows();
        if (fresh.size() != cached.size()) return false;
        for (std::size_t i = 0; i < fresh.size(); ++i) {
            if (fresh[i].isCursor != cached[i].isCursor || !(fresh[i].id == cached[i].id)) return false;
        }
        return true;
    };
    store->rows();
    store->setCursor(std::nullopt);
    EXPECT_TRUE(rowsAgree());
    store->moveCursor(1);
    EXPECT_EQ(cursorName(), "a");  // no cursor counts from the first row
    EXPECT_TRUE(rowsAgree());
    const auto revision = store->rowRevision();
    store->moveCursor(1000);
    EXPECT_EQ(cursorName(), "d");
    EXPECT_EQ(store->rowsPatchedSince(revision), (std::vector<std::size_t>{1, 4}));
    store->moveCursor(-1000);
    EXPECT_EQ(store->pane().cursor, CursorRow::parent());
    EXPECT_TRUE(rowsAgree());
    store->setCursor(CursorRow::item(id(99)));  // not among the rows
    EXPECT_TRUE(rowsAgree());
    store->moveCursor(1);
    EXPECT_EQ(cursorName(), "a");
    EXPECT_TRUE(rowsAgree());
    store->moveCursorToEnd();
    EXPECT_EQ(cursorName(), "d");
    EXPECT_TRUE(rowsAgree());

    fs->setFolder(FSPath::local("/"), {});
    store->navigate(FSPath::local("/"));
    settle();
    EXPECT_EQ(store->rowsPatchedSince(revision), std::nullopt);  // built again since
    store->moveCursor(1);
    EXPECT_EQ(store->pane().cursor, std::nullopt);
    store->moveCursorToEnd();
    EXPECT_EQ(store->pane().cursor, std::nullopt);
}

TEST_F(PaneMarkingTest, ToggleOutcomes) {
    fs->setFolder(work, {item(1, "a"), item(5, ".zorv-part"), item(6, "dir", FileKind::directory)});
    store->setShowsHiddenEntries(true);
    store->refresh();
    settle();
    store->setCursor(CursorRow::parent());
    EXPECT_EQ(store->toggleMarkAndAdvance(), MarkToggleOutcome::noRow);
    EXPECT_EQ(cursorName(), "dir");  // moved down all the same
    EXPECT_EQ(store->toggleMarkAndAdvance(), MarkToggleOutcome::marked);
    EXPECT_EQ(store->folderSizeTasksInFlight(), 1);  // its size is being computed
    EXPECT_EQ(cursorName(), ".zorv-part");
    EXPECT_EQ(store->toggleMark(), MarkToggleOutcome::refusedInternal);
    store->setFilter("zzz");
    store->setCursor(CursorRow::item(id(1)));
    EXPECT_EQ(store->toggleMark(), MarkToggleOutcome::noRow);
    store->clearFilter();
    EXPECT_EQ(store->toggleMark(), MarkToggleOutcome::marked);
    EXPECT_EQ(store->toggleMark(), MarkToggleOutcome::unmarked);
}

TEST_F(PaneMarkingTest, MarkAllInvertAndPatterns) {
    auto sidecar = item(7, "._a");
    sidecar.isAppleDoubleSidecar = true;
    fs->setFolder(work, {item(1, "a.txt"), sidecar, item(5, ".zorv-part"), item(6, "b.txt", FileKind::directory),
                         item(8, ".dot")});
    store->setShowsHiddenEntries(true);
    store->refresh();
    settle();
    store->markAll();
    EXPECT_EQ(markedNames(), (std::set<std::string>{"a.txt", "b.txt", ".dot"}));
    store->setShowsHiddenEntries(false);
    EXPECT_EQ(markedNames(), (std::set<std::string>{"a.txt", "b.txt"}));
    store->setMarked({id(8), id(1)});  // a hidden mark survives inverting
    store->invertMarks();
    EXPECT_EQ(markedNames(), (std::set<std::string>{".dot", "b.txt"}));
    store->invertMarks();
    EXPECT_EQ(markedNames(), (std::set<std::string>{".dot", "a.txt"}));
    store->markAll();
    EXPECT_EQ(markedNames(), (std::set<std::string>{"a.txt", "b.txt"}));

    store->unmarkAll();
    store->applyPatternMarks(NamePattern("*.txt"), false, true);
    EXPECT_EQ(markedNames(), (std::set<std::string>{"a.txt"}));
    store->applyPatternMarks(NamePattern("*.txt"), true, true);
    EXPECT_EQ(markedNames(), (std::set<std::string>{"a.txt", "b.txt"}));
    store->applyPatternMarks(NamePattern("a*"), true, false);
    EXPECT_EQ(markedNames(), (std::set<std::string>{"b.txt"}));
    store->applyPatternMarks(NamePattern("  "), true, true);
    EXPECT_EQ(markedNames(), (std::set<std::string>{"b.txt"}));
}

TEST_F(PaneMarkingTest, TypeToFindAndSort) {
    fs->setFolder(work, {item(1, "Bericht"), item(2, "prepare"), item(3, "report.txt"), item(4, "ete")});
    store->refresh();
    settle();
    EXPECT_TRUE(store->jumpCursor("rep"));
    EXPECT_EQ(cursorName(), "report.txt");
    EXPECT_TRUE(store->jumpCursor("ÉTÉ"));
    EXPECT_EQ(cursorName(), "ete");
    EXPECT_FALSE(store->jumpCursor("nothing"));
    EXPECT_EQ(cursorName(), "ete");
    EXPECT_TRUE(store->jumpCursor(""));
    EXPECT_EQ(cursorName(), "Bericht");

    store->setMarked({id(2)});
    store->setSort(SortSpec{SortKey::name, false});
    EXPECT_EQ(names().front(), "report.txt");
    EXPECT_EQ(cursorName(), "Bericht");
    EXPECT_EQ(markedNames(), (std::set<std::string>{"prepare"}));
}

TEST_F(PaneMarkingTest, FilterKeepsCursorAndMarksOnVisibleEntries) {
    store->setCursor(CursorRow::item(id(3)));
    store->setMarked({id(1), id(3)});
    store->setFilter("c");
    EXPECT_EQ(cursorName(), "c");
    EXPECT_EQ(markedNames(), (std::set<std::string>{"c"}));
    store->setFilter("a");
    EXPECT_EQ(cursorName(), "a");
    store->setFilter("none");
    EXPECT_EQ(store->pane().cursor, CursorRow::parent());
    store->setFilter("   ");
    EXPECT_EQ(names().size(), 4u);
    EXPECT_TRUE(store->pane().marked.empty());  // marks hidden by a filter are gone for good
}

TEST_F(PaneMarkingTest, MarksComeBackAfterARereadOnlyWhereTheEntryIsTheSame) {
    fs->setIdentityPolicy(VolumeIdentityPolicy::unchanged);
    int notRestored = 0;
    store->onMarksNotRestored = [&] { ++notRestored; };
    store->setCursor(CursorRow::item(id(1)));
    store->setMarked({id(1), id(2)});
    auto grown = item(2, "b", FileKind::file, 500);
    fs->setFolder(work, {item(1, "a"), grown, item(3, "c"), item(4, "d")});
    store->refresh();
    settle();
    EXPECT_EQ(markedNames(), (std::set<std::string>{"a"}));
    EXPECT_EQ(notRestored, 1);
    ASSERT_TRUE(store->pane().marksNotRestoredAt);

    // Through a fresh listing: leaving and returning with the departure.
    store->setMarked({id(1), id(3)});
    PaneDeparture left = store->departure();
    store->navigate(FSPath::local("/"));
    fs->setFolder(work, {item(1, "a"), item(2, "b"), item(3, "c", FileKind::file, 9), item(4, "d")});
    store->navigate(work, left);
    settle();
    EXPECT_EQ(markedNames(), (std::set<std::string>{"a"}));
    EXPECT_EQ(notRestored, 2);
    EXPECT_EQ(cursorName(), "a");
    EXPECT_TRUE(store->effectiveSelection().size() == 1);  // "a" is still marked

    store->unmarkAll();
    EXPECT_TRUE(store->effectiveSelection().empty());  // the marks were lost on this row
    store->moveCursor(1);
    EXPECT_EQ(store->effectiveSelection().size(), 1u);
}

TEST_F(PaneMarkingTest, DepartureWhileLoadingKeepsTheMarksNotYetDelivered) {
    store->setMarked({id(1), id(3)});
    PaneDeparture left = store->departure();
    store->navigate(FSPath::local("/"));
    fs->setManualListings(true);
    store->navigate(work, left);
    auto listing = fs->listing(work, 2);  // "/" may be asked for after it
    listing.feed.yield(ListingEvent::batch({item(1, "a")}));
    ASSERT_TRUE(pumpUntil([&] { return store->pane().marked.contains(id(1)); }));
    auto early = store->departure();
    EXPECT_EQ(early.marked.size(), 2u);  // "a" delivered, "c" still on its way
    store->setFilter("   ");
    EXPECT_EQ(store->departure().filter, std::nullopt);
    listing.feed.finish();
    settle();
}

TEST_F(PaneMarkingTest, GuardedMarksReportTheirLoss) {
    int notRestored = 0;
    store->onMarksNotRestored = [&] { ++notRestored; };
    store->setMarked({id(4)});
    store->guardMarksThroughNextListing();
    fs->setFolder(work, {item(1, "a"), item(2, "b"), item(3, "c")});
    store->refresh();
    settle();
    EXPECT_EQ(notRestored, 1);
}

TEST_F(PaneMarkingTest, FolderSizes) {
    fs->setFolder(work, {item(6, "dir", FileKind::directory, 64), item(7, "broken", FileKind::directory)});
    store->refresh();
    settle();
    walker->answer = [](const FSPath& root) -> FSResult<std::vector<FileItem>> {
        if (root.lastComponent() == "broken") return std::unexpected(AnyError(PosixError(EACCES)));
        return std::vector<FileItem>{item(6, "dir", FileKind::directory, 64), item(10, "x", FileKind::file, 100),
                                     item(11, "y", FileKind::file, 24)};
    };
    auto dir = store->pane().entries[1];
    auto broken = store->pane().entries[0];
    ASSERT_EQ(dir.name, "dir");
    store->computeFolderSize(dir);
    store->computeFolderSize(dir);
    store->computeFolderSize(broken);
    bool settled = false;
    store->awaitFolderSizesSettled([&] { settled = true; });
    ASSERT_TRUE(pumpUntil([&] { return settled; }));
    EXPECT_EQ(walker->walkCount(), 2);
    EXPECT_EQ(store->pane().folderSizes.at(dir.id), 188);
    EXPECT_FALSE(store->pane().folderSizes.contains(broken.id));  // unknown, not 0 bytes
    store->computeFolderSize(dir);
    store->computeFolderSize(broken);
    ASSERT_TRUE(pumpUntil([&] { return store->folderSizeTasksInFlight() == 0; }));
    EXPECT_EQ(walker->walkCount(), 3);

    // Moving on before the walk ends drops its result, and waiters are still released.
    walker->gate = std::make_shared<OneShot<bool>>();
    store->setCursor(CursorRow::item(dir.id));
    store->computeFolderSize(item(12, "other", FileKind::directory));
    store->navigate(FSPath::local("/"));
    settled = false;
    store->awaitFolderSizesSettled([&] { settled = true; });
    walker->gate->resume(true);
    ASSERT_TRUE(pumpUntil([&] { return settled; }));
    EXPECT_TRUE(store->pane().folderSizes.empty());
}

TEST_F(PaneMarkingTest, PreviewDepartures) {
    const FSPath b = FSPath::local("/b"), c = FSPath::local("/c"), d = FSPath::local("/d");
    store->setCursor(CursorRow::item(id(2)));
    store->setMarked({id(3)});
    store->setFilter(" ");
    EXPECT_EQ(store->notePreviewStep(b, true), std::nullopt);
    store->withLocationCause(LocationChangeCause::terminal, [&] { store->navigate(b); });
    EXPECT_EQ(store->notePreviewStep(c, true), std::nullopt);
    store->withLocationCause(LocationChangeCause::terminal, [&] { store->navigate(c); });
    auto back = store->notePreviewStep(work, true);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->cursor, CursorRow::item(id(2)));
    EXPECT_EQ(back->marked.size(), 1u);
    EXPECT_EQ(back->filter, std::nullopt);  // blanks are no filter
    EXPECT_TRUE(store->previewDepartures().empty());

    EXPECT_EQ(store->notePreviewStep(b, true), std::nullopt);
    store->withLocationCause(LocationChangeCause::terminal, [&] { store->navigate(b); });
    store->navigate(d);  // the user moves on
    EXPECT_TRUE(store->previewDepartures().empty());

    EXPECT_EQ(store->takeTopRowWish(), std::nullopt);
}

}  // namespace
