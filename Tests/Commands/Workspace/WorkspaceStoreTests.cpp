// The workspace store's construction, observed values, status line and sides.

#include "Commands/Jobs/JobTracker.h"
#include "Commands/Workspace/WorkspaceFixture.h"

using namespace zorvik::testsupport;

namespace ZORVIK_UNITY_ID {

using Change = WorkspaceStore::Change;

class WorkspaceStoreTest : public WorkspaceFixture {};

TEST_F(WorkspaceStoreTest, BuildsBothPanesOnTheirStartFoldersWithAnUndoStackOfAtLeastOne) {
    for (auto [asked, capacity] : std::vector<std::pair<std::ptrdiff_t, std::size_t>>{{-1, 1}, {0, 1}, {1, 1}, {10, 10}}) {
        build(folder("one"), folder("two"), asked);
        EXPECT_EQ(store->undo().capacity(), capacity) << asked;
    }
    EXPECT_EQ(store->left().pane().location.path, folder("one"));
    EXPECT_EQ(store->right().pane().location.path, folder("two"));
    EXPECT_TRUE(store->left().pane().listing.isComplete());
    EXPECT_EQ(store->activeSide(), PaneSide::left);
    EXPECT_EQ(store->pageSize(), 20);
    EXPECT_EQ(&store->source(), &store->left());
    EXPECT_EQ(&store->target(), &store->right());
    EXPECT_EQ(store->quickViewStore(), nullptr);
    EXPECT_EQ(store->quickViewSource(), nullptr);
    EXPECT_EQ(store->editorSource(), nullptr);
    // The job tracker's end-of-job hook is the store's.
    EXPECT_TRUE(static_cast<bool>(store->jobs().onJobTerminal()));
}

TEST_F(WorkspaceStoreTest, EqualValuesNotifyNobodyWhileEditorAndCompareAlwaysNotify) {
    buildDefault();
    std::vector<Change> heard;
    auto watch = store->observe([&](Change c) { heard.push_back(c); });

    store->setActiveSideValue(PaneSide::left);
    store->setPageSize(20);
    store->setKeymap(keymap);
    store->setShowsHiddenEntries(false);
    store->setSizeColumnStyle(SizeColumnStyle::units);
    store->setQuickViewSide(std::nullopt);
    store->setEditorIsFullWidth(false);
    store->setDefaults(store->defaults());
    EXPECT_TRUE(heard.empty());

    store->setEditor(nullptr);
    store->setEditor(nullptr);
    store->setCompare(nullptr);
    store->setPageSize(31);
    store->setActiveSideValue(PaneSide::right);
    EXPECT_EQ(heard, (std::vector<Change>{Change::editor, Change::editor, Change::compare, Change::pageSize,
                                          Change::activeSide}));
}

TEST_F(WorkspaceStoreTest, ViewOptionsReachBothPanesOnlyWhenTheyChange) {
    touch(dir("left") / ".hidden");
    touch(dir("left") / "shown");
    build(folder("left"), folder("right"));
    EXPECT_EQ(store->left().visibleEntries().size(), 1u);

    store->toggleHiddenEntries();
    EXPECT_TRUE(store->right().pane().showsHiddenEntries);
    EXPECT_EQ(store->left().visibleEntries().size(), 2u);

    const auto revision = store->left().cellStyleRevision();
    store->setSizeColumnStyle(SizeColumnStyle::units);
    EXPECT_EQ(store->left().cellStyleRevision(), revision);
    store->setSizeColumnStyle(SizeColumnStyle::bytes);
    EXPECT_NE(store->left().cellStyleRevision(), revision);

    store->toggleExtensionColumn();
    EXPECT_TRUE(store->showsExtensionColumn());
}

// --- Status line ------------------------------------------------------------------------------

class WorkspaceStatusTest : public WorkspaceFixture {
protected:
    void SetUp() override { buildDefault(); }
    TransientStatus message(const char* text, std::chrono::seconds d = std::chrono::seconds(6)) {
        return {text, false, d};
    }
    // Moves the clock and runs what the expiry posts.
    void advance(std::chrono::seconds d) {
        clock.advance(d);
        while (queue.waitForWork(std::chrono::milliseconds(20))) queue.drain();
    }
    std::optional<std::string> text() const {
        auto s = store->transientStatus();
        return s ? std::optional(s->text) : std::nullopt;
    }
};

TEST_F(WorkspaceStatusTest, ANewerMessageSurvivesTheOlderOnesExpiry) {
    store->post(message("A"));
    advance(std::chrono::seconds(3));
    store->post(message("B"));
    advance(std::chrono::seconds(3));
    EXPECT_EQ(text(), "B");
    clock.advance(std::chrono::seconds(3));
    EXPECT_TRUE(pumpUntil([&] { return !store->transientStatus(); }));
}

TEST_F(WorkspaceStatusTest, TheSameMessageTwiceNotifiesOnceAndRestartsItsTime) {
    store->post(message("A"));
    advance(std::chrono::seconds(3));
    store->post(message("A"));
    EXPECT_EQ(shown.size(), 1u);
    advance(std::chrono::seconds(3));
    EXPECT_EQ(text(), "A");
    clock.advance(std::chrono::seconds(3));
    EXPECT_TRUE(pumpUntil([&] { return !store->transientStatus(); }));

    // Another duration is another message.
    store->post(message("C"));
    store->post(message("C", std::chrono::seconds(8)));
    EXPECT_EQ(shown.size(), 3u);
}

TEST_F(WorkspaceStatusTest, PlanningIsShownOnceAndRemovedByTheLastEnd) {
    store->beginPlanning();
    store->beginPlanning();
    EXPECT_EQ(shown, std::vector<TransientStatus>{WorkspaceStore::planningStatus()});
    EXPECT_EQ(shown.front().text, "Plane …");
    store->endPlanning();
    EXPECT_EQ(store->transientStatus(), WorkspaceStore::planningStatus());
    store->endPlanning();
    EXPECT_FALSE(store->transientStatus());
    EXPECT_FALSE(store->isPlanning());

    // An end without a beginning stays at 0 and clears a planning message still shown.
    store->post(WorkspaceStore::planningStatus());
    store->endPlanning();
    EXPECT_EQ(store->planningCount(), 0);
    EXPECT_FALSE(store->transientStatus());

    // A result posted during planning stays.
    store->beginPlanning();
    store->post(message("Fertig"));
    store->endPlanning();
    EXPECT_EQ(text(), "Fertig");
}

TEST_F(WorkspaceStatusTest, APlanningMessageLeftStandingEndsAfterAnHour) {
    store->beginPlanning();
    advance(std::chrono::seconds(3599));
    EXPECT_EQ(text(), "Plane …");
    clock.advance(std::chrono::seconds(1));
    EXPECT_TRUE(pumpUntil([&] { return !store->transientStatus(); }));
    EXPECT_TRUE(store->isPlanning());
}

TEST_F(WorkspaceStatusTest, AfterShutdownNothingIsPostedAndNothingExpires) {
    store->post(message("A"));
    store->beginShutdown();
    store->post(message("B"));
    advance(std::chrono::seconds(7));
    EXPECT_EQ(text(), "A");
    EXPECT_EQ(shown.size(), 1u);
}

TEST_F(WorkspaceStatusTest, AStaleListingIsReportedAsAFailureAndBothPanesAreReadAgain) {
    const auto before = std::pair(store->left().listingCount(), store->right().listingCount());
    touch(dir("right") / "d");
    store->reportStaleListing();
    EXPECT_EQ(store->transientStatus(), WorkspaceStore::staleListingStatus());
    EXPECT_TRUE(store->transientStatus()->isFailure);
    EXPECT_TRUE(pumpUntil([&] { return entry(store->right(), "d").has_value(); }));
    settle();
    EXPECT_GT(store->left().listingCount(), before.first);
    EXPECT_GT(store->right().listingCount(), before.second);
}

// --- Sides --------------------------------------------------------------------------------------

enum class Op { toggle, close, switchPane };

struct SideRow {
    const char* name;
    PaneSide active;
    std::optional<PaneSide> quickView;
    Op op;
    PaneSide activeAfter;
    std::optional<PaneSide> quickViewAfter;
};

TEST_F(WorkspaceStoreTest, SideTransitions) {
    buildDefault();
    const auto L = PaneSide::left;
    const auto R = PaneSide::right;
    const std::optional<PaneSide> none;
    const SideRow rows[] = {
        {"no cover, toggle", L, none, Op::toggle, L, R},
        {"no cover, toggle from the right", R, none, Op::toggle, R, L},
        {"no cover, close", L, none, Op::close, L, none},
        {"no cover, switch", L, none, Op::switchPane, R, none},
        {"quick view on other, toggle", L, R, Op::toggle, L, none},
        {"quick view on other, close", L, R, Op::close, L, none},
        {"quick view on other, switch", L, R, Op::switchPane, R, R},
        {"quick view on active, toggle", L, L, Op::toggle, R, none},
        {"quick view on active, close", L, L, Op::close, R, none},
        {"quick view on active, switch", L, L, Op::switchPane, R, L},
    };
    for (const auto& row : rows) {
        store->setActiveSideValue(row.active);
        store->setQuickViewSide(row.quickView);
        switch (row.op) {
        case Op::toggle: store->toggleQuickView(); break;
        case Op::close: store->closeQuickViewIfOpen(); break;
        case Op::switchPane: store->switchPane(); break;
        }
        EXPECT_EQ(store->activeSide(), row.activeAfter) << row.name;
        EXPECT_EQ(store->quickViewSide(), row.quickViewAfter) << row.name;
    }
}

TEST_F(WorkspaceStoreTest, FullWidthLastsOnlyWhileTheActiveSideShowsTheEditor) {
    buildDefault();
    store->toggleEditorFullWidth();
    EXPECT_FALSE(store->editorIsFullWidth());

    store->setEditor(std::make_shared<FakeEditor>());
    store->setEditorSide(PaneSide::right);
    store->setActiveSideValue(PaneSide::right);
    store->setEditorFullWidth(true);
    store->setActiveSide(PaneSide::right);
    EXPECT_TRUE(store->editorIsFullWidth());
    store->setActiveSide(PaneSide::left);
    EXPECT_FALSE(store->editorIsFullWidth());

    // With the editor on the left, moving to the left keeps it.
    store->setEditorSide(PaneSide::left);
    store->setActiveSideValue(PaneSide::right);
    store->setEditorFullWidth(true);
    store->setActiveSide(PaneSide::left);
    EXPECT_TRUE(store->editorIsFullWidth());
}

TEST_F(WorkspaceStoreTest, TheQuickViewReplacesTheEditorOnlyWhenItMayBeLeft) {
    buildDefault();
    auto editor = std::make_shared<FakeEditor>();
    int ended = 0;
    store->onEditorDidEnd = [&] { ++ended; };

    // A saved editor on the active side closes without a question.
    store->setEditor(editor);
    store->setEditorSide(PaneSide::left);
    store->toggleQuickView();
    EXPECT_EQ(store->activeSide(), PaneSide::right);
    EXPECT_EQ(store->quickViewSide(), PaneSide::left);
    EXPECT_EQ(store->editor(), nullptr);
    EXPECT_EQ(store->editorSide(), std::nullopt);
    EXPECT_EQ(ended, 1);

    // Unsaved text asks first: staying in the editor changes nothing.
    store->setQuickViewSide(std::nullopt);
    editor->dirty = true;
    store->setEditor(editor);
    store->setEditorSide(PaneSide::left);
    store->toggleQuickView();
    EXPECT_EQ(editor->asked, std::vector<EditorExitWay>{EditorExitWay::quickView});
    editor->answer(false);
    EXPECT_EQ(store->editorSide(), PaneSide::left);
    EXPECT_EQ(store->quickViewSide(), std::nullopt);

    // An editor replaced while asking is not closed, even when the answer is yes.
    std::optional<bool> toggled;
    store->toggleQuickViewConfirming([&](bool t) { toggled = t; });
    store->setEditor(std::make_shared<FakeEditor>());
    editor->answer(true);
    EXPECT_EQ(toggled, false);
    EXPECT_EQ(store->editorSide(), PaneSide::left);
}

}  // namespace ZORVIK_UNITY_ID
