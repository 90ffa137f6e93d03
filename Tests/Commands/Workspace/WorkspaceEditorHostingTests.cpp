// The window's text editor in the workspace store: opening and closing it, the leave questions,
// restoring crash copies and opening merged text from a comparison.

#include "Commands/Compare/CompareMergeRequest.h"
#include "Commands/Workspace/WorkspaceFixture.h"

#include <algorithm>

using namespace zorvik::testsupport;

namespace ZORVIK_UNITY_ID {

class WorkspaceEditorHostingTest : public WorkspaceFixture {
protected:
    std::vector<std::shared_ptr<FakeEditor>> made;

    void SetUp() override {
        buildDefault();
        install();
    }
    void install() {
        store->editorFactory = [this](const auto&) {
            made.push_back(std::make_shared<FakeEditor>());
            return made.back();
        };
    }
    FakeEditor& editor() { return static_cast<FakeEditor&>(*store->editor()); }
    // Opens the editor on the right with the left pane beside it.
    FakeEditor& openOnRight() {
        store->setActiveSide(PaneSide::left);
        store->openEditor();
        EXPECT_EQ(store->editorSide(), PaneSide::right);
        return editor();
    }
    std::optional<bool> closeConfirming(EditorExitWay way) {
        std::optional<bool> closed;
        store->closeEditorConfirming(way, [&](bool c) { closed = c; });
        return closed;
    }
};

// --- Opening and closing -------------------------------------------------------------------

TEST_F(WorkspaceEditorHostingTest, OpensOppositeTheActiveSideAndLaterOnlyCountsOrBringsItForward) {
    store->setQuickViewSide(PaneSide::right);
    store->openEditor();
    EXPECT_EQ(store->editorSide(), PaneSide::right);
    EXPECT_EQ(store->activeSide(), PaneSide::right);
    EXPECT_EQ(store->quickViewSide(), std::nullopt);
    EXPECT_EQ(store->editorOpenRequest(), 1);
    EXPECT_EQ(store->editorSource(), &store->left());
    ASSERT_EQ(made.size(), 1u);

    // Already on the active side: only the counter moves.
    std::vector<WorkspaceStore::Change> heard;
    auto watch = store->observe([&](WorkspaceStore::Change c) { heard.push_back(c); });
    store->openEditor();
    EXPECT_EQ(heard, std::vector<WorkspaceStore::Change>{WorkspaceStore::Change::editorOpenRequest});
    EXPECT_EQ(store->editorOpenRequest(), 2);

    // From the inactive side it is brought forward, without a new editor.
    store->setActiveSide(PaneSide::left);
    store->openEditor();
    EXPECT_EQ(store->activeSide(), PaneSide::right);
    EXPECT_EQ(made.size(), 1u);
    EXPECT_EQ(store->editorOpenRequest(), 3);
}

TEST_F(WorkspaceEditorHostingTest, WithoutAFactoryOrWithTheQuickViewOnTheActiveSideOpeningOnlyCounts) {
    store->setQuickViewSide(PaneSide::left);
    store->openEditor();
    EXPECT_EQ(store->editorSide(), std::nullopt);
    EXPECT_EQ(store->quickViewSide(), PaneSide::left);

    store->setQuickViewSide(std::nullopt);
    store->editorFactory = nullptr;
    store->openEditor();
    EXPECT_EQ(store->editorSide(), std::nullopt);
    EXPECT_EQ(store->editor(), nullptr);
    EXPECT_EQ(store->activeSide(), PaneSide::left);
    EXPECT_EQ(store->editorOpenRequest(), 2);
}

TEST_F(WorkspaceEditorHostingTest, ACleanEditorClosesAtOnceAnUnsavedOneAsksOnce) {
    int ended = 0;
    store->onEditorDidEnd = [&] { ++ended; };
    auto& clean = openOnRight();
    store->setEditorFullWidth(true);
    store->closeEditor(EditorExitWay::escape);
    EXPECT_EQ(store->editorSide(), std::nullopt);
    EXPECT_EQ(store->editor(), nullptr);
    EXPECT_FALSE(store->editorIsFullWidth());
    EXPECT_EQ(store->activeSide(), PaneSide::left);  // the list beside it takes over
    EXPECT_TRUE(clean.asked.empty());
    EXPECT_EQ(ended, 1);

    auto& dirty = openOnRight();
    dirty.dirty = true;
    store->closeEditor(EditorExitWay::escape);
    store->closeEditor(EditorExitWay::escape);  // while the question is open: nothing
    store->toggleQuickView();                    // nor a second leave question of another kind
    EXPECT_EQ(dirty.asked, std::vector<EditorExitWay>{EditorExitWay::escape});
    dirty.answer(true);
    EXPECT_EQ(store->editorSide(), std::nullopt);
    EXPECT_EQ(ended, 2);

    // Once answered, the next request asks again.
    auto& again = openOnRight();
    again.dirty = true;
    store->closeEditor(EditorExitWay::escape);
    EXPECT_EQ(again.asked.size(), 1u);
}

TEST_F(WorkspaceEditorHostingTest, KeepingEditingLeavesAllAsItWasAndAnAnswerClosesOnlyItsOwnEditor) {
    auto& first = openOnRight();
    first.dirty = true;
    auto closed = std::optional<bool>();
    store->closeEditorConfirming(EditorExitWay::closeEditor, [&](bool c) { closed = c; });
    first.answer(false);
    EXPECT_EQ(closed, false);
    EXPECT_EQ(store->editorSide(), PaneSide::right);
    EXPECT_EQ(store->activeSide(), PaneSide::right);
    EXPECT_EQ(store->editor().get(), &first);

    // The editor is replaced while asking: a yes closes nothing, the answer is still true.
    closed.reset();
    first.dirty = true;
    store->closeEditorConfirming(EditorExitWay::closeEditor, [&](bool c) { closed = c; });
    store->setEditor(std::make_shared<FakeEditor>());
    first.answer(true);
    EXPECT_EQ(closed, true);
    EXPECT_EQ(store->editorSide(), PaneSide::right);
    EXPECT_NE(store->editor(), nullptr);

    // Without an editor there is nothing to ask.
    store->performCloseEditor();
    EXPECT_EQ(closeConfirming(EditorExitWay::closeEditor), true);
}

TEST_F(WorkspaceEditorHostingTest, EndingTheApplicationMarksTheEditorAsTearingDown) {
    const std::vector<std::pair<EditorExitWay, bool>> cases{{EditorExitWay::quit, true},
                                                            {EditorExitWay::closeWindow, true},
                                                            {EditorExitWay::updaterRestart, true},
                                                            {EditorExitWay::escape, false},
                                                            {EditorExitWay::workspaceSwitch, false}};
    for (const auto& [way, tearsDown] : cases) {
        auto& asked = openOnRight();
        auto kept = store->editor();
        asked.dirty = true;
        std::optional<bool> closed;
        store->closeEditorConfirming(way, [&](bool c) { closed = c; });
        EXPECT_FALSE(asked.tearingDown) << static_cast<int>(way);
        asked.answer(true);
        EXPECT_EQ(closed, true);
        EXPECT_EQ(asked.tearingDown, tearsDown) << static_cast<int>(way);
        EXPECT_EQ(asked.readOnly, tearsDown ? std::optional(EditorReadOnlyReason::closing) : std::nullopt);
        EXPECT_EQ(store->editor(), nullptr);

        // Confirming without closing marks it the same way and leaves it open.
        auto& stays = openOnRight();
        stays.dirty = true;
        std::optional<bool> may;
        store->confirmLeavingEditor(way, std::nullopt, [&](bool m) { may = m; });
        stays.answer(true);
        EXPECT_EQ(may, true);
        EXPECT_EQ(stays.tearingDown, tearsDown);
        EXPECT_NE(store->editor(), nullptr);
        store->performCloseEditor();
    }
}

TEST_F(WorkspaceEditorHostingTest, ADisconnectAsksOnlyAboutAFileOnThatServer) {
    const auto server = zorvik::filekitcore::FSEndpoint::sftp(zorvik::filekitcore::SFTPConnectionID());
    const auto other = zorvik::filekitcore::FSEndpoint::sftp(zorvik::filekitcore::SFTPConnectionID());
    auto& e = openOnRight();
    e.dirty = true;
    std::vector<bool> answers;
    auto record = [&](bool may) { answers.push_back(may); };

    e.shown = FSPath(server, "/home/u/notes.txt");
    store->confirmLeavingEditor(EditorExitWay::disconnect, other, record);
    e.shown = std::nullopt;
    store->confirmLeavingEditor(EditorExitWay::disconnect, server, record);
    EXPECT_EQ(answers, (std::vector<bool>{true, true}));
    EXPECT_TRUE(e.asked.empty());

    e.shown = FSPath(server, "/home/u/notes.txt");
    store->confirmLeavingEditor(EditorExitWay::disconnect, server, record);
    EXPECT_EQ(e.asked, std::vector<EditorExitWay>{EditorExitWay::disconnect});
    e.answer(false);
    EXPECT_EQ(answers, (std::vector<bool>{true, true, false}));
    EXPECT_EQ(store->editorSide(), PaneSide::right);
}

TEST_F(WorkspaceEditorHostingTest, TheEditorShowsItsFileOrTheEntryOfItsCardAndSavesThroughTheStore) {
    const auto a = folder("left").appending("a");
    EXPECT_FALSE(store->editorShows(a));
    auto& e = openOnRight();
    e.shown = a;
    EXPECT_TRUE(store->editorShows(a));
    e.shown = std::nullopt;
    e.card = a;
    EXPECT_TRUE(store->editorShows(a));
    EXPECT_FALSE(store->editorShows(folder("left").appending("b")));

    bool saved = false;
    store->saveEditor([&] { saved = true; });
    EXPECT_TRUE(saved);
    EXPECT_EQ(e.saves, 1);
}

// The editor rows of the side transitions: editor on the other side (O) or the active side (A).
TEST_F(WorkspaceEditorHostingTest, SideTransitionsWithTheEditor) {
    enum class Op { toggleQuickView, closeQuickViewIfOpen, switchPane };
    struct Case {
        bool onActive;
        Op op;
        bool editorStays;
        PaneSide active;  // the editor opens on the right; A is the right side when `onActive`
        std::optional<PaneSide> quickView;
        bool fullWidth;
    };
    const std::vector<Case> cases{
        {false, Op::toggleQuickView, false, PaneSide::left, PaneSide::right, false},
        {false, Op::closeQuickViewIfOpen, true, PaneSide::left, std::nullopt, true},
        {false, Op::switchPane, true, PaneSide::right, std::nullopt, true},
        {true, Op::toggleQuickView, false, PaneSide::left, PaneSide::right, false},
        {true, Op::closeQuickViewIfOpen, true, PaneSide::right, std::nullopt, true},
        {true, Op::switchPane, true, PaneSide::left, std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.op) + (c.onActive ? 10 : 0));
        openOnRight();
        store->setEditorFullWidth(true);
        if (!c.onActive) store->setActiveSideValue(PaneSide::left);
        switch (c.op) {
            case Op::toggleQuickView: store->toggleQuickView(); break;
            case Op::closeQuickViewIfOpen: store->closeQuickViewIfOpen(); break;
            case Op::switchPane: store->switchPane(); break;
        }
        EXPECT_EQ(store->editorSide().has_value(), c.editorStays);
        EXPECT_EQ(store->activeSide(), c.active);
        EXPECT_EQ(store->quickViewSide(), c.quickView);
        EXPECT_EQ(store->editorIsFullWidth(), c.fullWidth);
        store->setQuickViewSide(std::nullopt);
        store->performCloseEditor();
        store->setActiveSide(PaneSide::left);
    }
}

TEST_F(WorkspaceEditorHostingTest, RestoringTheWorkspaceKeepsUnsavedTextAndOtherwiseReplacesTheEditor) {
    auto saved = store->snapshot(FSPath::local(temp.path().string()));
    saved.editorSide = PaneSide::right;
    auto& dirty = openOnRight();
    dirty.dirty = true;
    store->setQuickViewSide(PaneSide::left);
    store->restore(saved);
    EXPECT_EQ(store->editor().get(), &dirty);
    EXPECT_EQ(store->quickViewSide(), std::nullopt);

    dirty.dirty = false;
    store->restore(saved);
    ASSERT_NE(store->editor(), nullptr);
    EXPECT_NE(store->editor().get(), &dirty);
    EXPECT_EQ(store->editorSide(), PaneSide::right);
    EXPECT_FALSE(store->editorIsFullWidth());
}

// --- Restoring crash copies ------------------------------------------------------------------

class WorkspaceRecoveryTest : public WorkspaceEditorHostingTest {
protected:
    EditorRecoverySnapshot snapshot{.path = "/x"};

    bool restore(const FSPath& path) {
        bool done = false;
        store->restoreRecoveredEditor(snapshot, path, local, [&] { done = true; });
        return pumpUntil([&] { return done; });
    }
};

TEST_F(WorkspaceRecoveryTest, TheSourcePaneGoesToTheFileAndTheEditorStopsHoldingOnce) {
    touch(dir("elsewhere") / "notes.txt");
    const auto file = folder("elsewhere").appending("notes.txt");
    ASSERT_TRUE(restore(file));

    ASSERT_EQ(made.size(), 1u);
    auto& e = *made[0];
    EXPECT_EQ(store->editorSide(), PaneSide::right);
    EXPECT_EQ(e.restored, std::vector<FSPath>{file});
    EXPECT_EQ(store->left().pane().location.path, folder("elsewhere"));
    EXPECT_EQ(cursorName(store->left()), "notes.txt");
    EXPECT_EQ(e.anchor, store->left().stack().active().id);
    EXPECT_EQ(e.remembered, 1);
    EXPECT_EQ(e.readOnly, std::nullopt);
    EXPECT_EQ(e.holds, (std::vector<FollowHold>{FollowHold::always(), FollowHold::none()}));

    // The file's folder on show already: no navigation, the cursor moves onto it; the file's
    // own lock is the read-only reason.
    store->left().moveCursorToStart();
    const auto history = store->left().pane().history.back.size();
    e.lock = EditorReadOnlyReason::notWritable;
    e.dirty = false;
    ASSERT_TRUE(restore(file));
    EXPECT_EQ(store->left().pane().history.back.size(), history);
    EXPECT_EQ(cursorName(store->left()), "notes.txt");
    EXPECT_EQ(e.readOnly, EditorReadOnlyReason::notWritable);
}

TEST_F(WorkspaceRecoveryTest, InAResultListTheCursorMovesOntoTheHit) {
    const auto file = folder("right").appending("b");
    auto item = local->stat(file);
    ASSERT_TRUE(item.has_value());
    store->left().openResultsTab(
        SearchResultsSnapshot(folder("right"), "Treffer", {SearchHit{file, *item, {"b"}, 1}},
                              HistoryEntry{FSLocation(folder("left")), std::nullopt, std::nullopt}, false, false),
        false);
    settle();
    const auto location = store->left().pane().location;
    ASSERT_TRUE(location.results.has_value());
    ASSERT_TRUE(restore(file));
    EXPECT_EQ(store->left().pane().location, location);
    EXPECT_EQ(cursorName(store->left()), "b");
    EXPECT_EQ(made[0]->hold, FollowHold::none());
}

TEST_F(WorkspaceRecoveryTest, AWriteProtectedTabOpensTheTextProtected) {
    store->left().mutateStack([](PaneStack& s) { s.tabs[s.activeTab].userWriteProtected = true; });
    made.clear();
    ASSERT_TRUE(restore(folder("left").appending("a")));
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0]->readOnly, EditorReadOnlyReason::protectedTab);
    EXPECT_EQ(cursorName(store->left()), "a");
}

TEST_F(WorkspaceRecoveryTest, NothingMovesWhenTheTextIsKeptRefusedOrHasNoFolder) {
    // A file without a parent: the text is restored, the hold released, the pane stays.
    const auto before = store->left().pane().location;
    ASSERT_TRUE(restore(FSPath::local({}, true)));
    auto& e = *made[0];
    EXPECT_EQ(e.hold, FollowHold::none());
    EXPECT_EQ(e.remembered, 0);
    EXPECT_EQ(store->left().pane().location, before);

    // The editor refuses the copy: the hold is released.
    e.dirty = false;
    e.takes = false;
    ASSERT_TRUE(restore(folder("right").appending("a")));
    EXPECT_EQ(e.hold, FollowHold::none());
    EXPECT_EQ(store->left().pane().location, before);

    // Other unsaved text is kept: the copy is not handed over.
    e.dirty = true;
    bool done = false;
    store->restoreRecoveredEditor(snapshot, folder("right").appending("a"), local, [&] { done = true; });
    EXPECT_EQ(e.asked.back(), EditorExitWay::workspaceSwitch);
    e.answer(false);
    EXPECT_TRUE(done);
    EXPECT_EQ(e.restored.size(), 2u);
}

TEST_F(WorkspaceRecoveryTest, TwoRestoresRunOneAfterTheOther) {
    openOnRight();
    auto& e = editor();
    e.holdOpens = true;
    int finished = 0;
    store->restoreRecoveredEditor(snapshot, folder("left").appending("a"), local, [&] { ++finished; });
    store->restoreRecoveredEditor(snapshot, folder("left").appending("b"), local, [&] { ++finished; });
    queue.drain();
    EXPECT_EQ(e.restored.size(), 1u);
    e.finishOpen();  // the text is now unsaved, so the second restore asks first
    ASSERT_TRUE(pumpUntil([&] { return finished == 1 && !e.asked.empty(); }));
    EXPECT_EQ(e.restored.size(), 1u);
    e.answer(true);
    ASSERT_TRUE(pumpUntil([&] { return e.restored.size() == 2; }));
    e.finishOpen();
    ASSERT_TRUE(pumpUntil([&] { return finished == 2; }));
    EXPECT_EQ(cursorName(store->left()), "b");
}

// --- Merging from a comparison ----------------------------------------------------------------

class WorkspaceMergeTest : public WorkspaceEditorHostingTest {
protected:
    std::shared_ptr<FakeCompare> compare = std::make_shared<FakeCompare>();

    void SetUp() override {
        WorkspaceEditorHostingTest::SetUp();
        store->setCompare(compare);
    }
    CompareMergeRequest request(const std::string& name = "a", CompareSide target = CompareSide::right) {
        const auto path = folder("right").appending(name);
        CompareMergeRequest r;
        r.rowID = CompareRowID{{name}, 0};
        r.target = target;
        r.path = path;
        if (auto item = local->stat(path)) r.item = *item;
        r.item.logicalSize = 3;
        r.item.modified = zorvik::filekitcore::FileTimestamp{1'700'000'000, 5};
        r.bytes = {'a', 'b', 'c'};
        r.text = "merged";
        r.format = EditorTextFormat{EditorEncoding::utf8BOM, LineEnding::crlf, true};
        return r;
    }
    std::optional<bool> merge(const CompareMergeRequest& r, const std::function<void()>& meanwhile = {}) {
        std::optional<bool> opened;
        store->openMerge(r, [&](bool s) { opened = s; });
        if (meanwhile) meanwhile();
        EXPECT_TRUE(pumpUntil([&] { return opened.has_value(); }));
        return opened;
    }
    void expectRefusal(const char* text) {
        EXPECT_EQ(store->transientStatus(), (TransientStatus{text, true, TransientStatus::defaultDuration}));
    }
};

TEST_F(WorkspaceMergeTest, OpensTheMergedTextOverTheFileAsTheComparisonReadIt) {
    compare->protectedSet = {CompareSide::right};
    store->left().setCursor(CursorRow::item(entry(store->left(), "b")->id));
    EXPECT_EQ(merge(request()), true);

    ASSERT_EQ(made.size(), 1u);
    auto& e = *made[0];
    ASSERT_EQ(e.prefilled.size(), 1u);
    const auto& opened = e.prefilled[0];
    EXPECT_EQ(opened.text, "merged");
    EXPECT_EQ(opened.path, folder("right").appending("a"));
    EXPECT_EQ(opened.format, request().format);
    EXPECT_EQ(opened.readOnly, EditorReadOnlyReason::protectedTab);
    // The ownership of the file on disk, with the comparison's size and time and the digest of
    // the bytes it read (SHA-256 of "abc").
    EXPECT_EQ(opened.expecting.ownership.uid, ::geteuid());
    EXPECT_EQ(opened.expecting.ownership.permissions, 0644);
    EXPECT_EQ(opened.expecting.ownership.size, 3);
    EXPECT_EQ(opened.expecting.ownership.modified, (zorvik::filekitcore::FileTimestamp{1'700'000'000, 5}));
    const FileIdentity::Digest abc{0xba, 0x78, 0x16, 0xbf, 0x8f, 0x01, 0xcf, 0xea, 0x41, 0x41, 0x40,
                                   0xde, 0x5d, 0xae, 0x22, 0x23, 0xb0, 0x03, 0x61, 0xa3, 0x96, 0x17,
                                   0x7a, 0x9c, 0xb4, 0x10, 0xff, 0x61, 0xf2, 0x00, 0x15, 0xad};
    EXPECT_EQ(opened.expecting.contentHash, abc);
    EXPECT_EQ(e.hold, FollowHold::untilCursorLeaves(folder("left").appending("b")));
    EXPECT_TRUE(store->editorIsFullWidth());

    // Merging into the unprotected side opens it writable.
    compare->protectedSet.clear();
    e.dirty = false;
    EXPECT_EQ(merge(request("b")), true);
    EXPECT_EQ(e.prefilled.back().readOnly, std::nullopt);
}

TEST_F(WorkspaceMergeTest, ClosingAfterAMergeComparesTheMergedRowsAgainOnce) {
    EXPECT_EQ(merge(request("a")), true);
    editor().dirty = false;
    EXPECT_EQ(merge(request("b")), true);
    editor().dirty = false;
    EXPECT_EQ(merge(request("a")), true);
    editor().dirty = false;
    store->closeEditor(EditorExitWay::closeEditor);
    ASSERT_EQ(compare->reevaluated.size(), 1u);
    EXPECT_EQ(compare->reevaluated[0], (std::vector<CompareRowID>{{{"a"}, 0}, {{"b"}, 0}}));

    // A second re-comparison waits for the first.
    EXPECT_EQ(merge(request("c")), true);
    editor().dirty = false;
    store->closeEditor(EditorExitWay::closeEditor);
    EXPECT_EQ(compare->reevaluated.size(), 1u);
    auto first = compare->running[0];
    first();
    ASSERT_EQ(compare->reevaluated.size(), 2u);
    EXPECT_EQ(compare->reevaluated[1], (std::vector<CompareRowID>{{{"c"}, 0}}));

    // Closing again compares nothing more.
    openOnRight();
    store->closeEditor(EditorExitWay::closeEditor);
    EXPECT_EQ(compare->reevaluated.size(), 2u);
}

TEST_F(WorkspaceMergeTest, AnEditorOpenedOnlyForARefusedMergeIsClosedAgain) {
    store->editorFactory = [this](const auto&) {
        made.push_back(std::make_shared<FakeEditor>());
        made.back()->takes = false;
        return made.back();
    };
    EXPECT_EQ(merge(request()), false);
    EXPECT_EQ(made.size(), 1u);
    EXPECT_EQ(store->editor(), nullptr);
    EXPECT_EQ(store->editorSide(), std::nullopt);
    EXPECT_EQ(store->activeSide(), PaneSide::left);
    EXPECT_EQ(made[0]->hold, FollowHold::none());

    // An editor that was open before stays.
    store->openEditor();
    EXPECT_EQ(merge(request()), false);
    EXPECT_EQ(store->editor().get(), made[1].get());
    // Nothing is compared again for a merge that never opened.
    store->closeEditor(EditorExitWay::closeEditor);
    EXPECT_TRUE(compare->reevaluated.empty());
}

TEST_F(WorkspaceMergeTest, UnsavedTextIsAskedAboutFirstAndKeepingItChangesNothing) {
    auto& e = openOnRight();
    e.dirty = true;
    std::optional<bool> opened;
    store->openMerge(request(), [&](bool s) { opened = s; });
    ASSERT_TRUE(pumpUntil([&] { return !e.asked.empty(); }));
    EXPECT_EQ(e.asked, std::vector<EditorExitWay>{EditorExitWay::workspaceSwitch});
    e.answer(false);
    EXPECT_EQ(opened, false);
    EXPECT_TRUE(e.prefilled.empty());
    EXPECT_TRUE(e.dirty);
    EXPECT_FALSE(store->editorIsFullWidth());
}

TEST_F(WorkspaceMergeTest, AMergeWhoseComparisonOrFileCannotBeTrustedIsRefused) {
    const char* gone = "Die Mischung wurde nicht geöffnet: Der Vergleich besteht nicht mehr.";
    const char* unverifiable = "Die Mischung wurde nicht geöffnet: Die Datei lässt sich nicht prüfen.";
    EXPECT_EQ(merge(request(), [&] { store->setCompare(nullptr); }), false);
    expectRefusal(gone);
    store->setCompare(compare);
    EXPECT_EQ(merge(request(), [&] { store->setCompare(std::make_shared<FakeCompare>()); }), false);
    expectRefusal(gone);
    store->setCompare(compare);
    EXPECT_EQ(merge(request(), [&] { compare->parked = true; }), false);
    expectRefusal(gone);
    compare->parked = false;

    auto folderItem = request();
    folderItem.item.kind = zorvik::filekitcore::FileKind::directory;
    EXPECT_EQ(merge(folderItem), false);
    expectRefusal(unverifiable);
    EXPECT_EQ(merge(request("missing")), false);
    expectRefusal(unverifiable);

    EXPECT_TRUE(made.empty());
}

}  // namespace ZORVIK_UNITY_ID
