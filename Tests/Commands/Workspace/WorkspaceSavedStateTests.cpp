// The workspace saved at quit and restored at start, and closing tabs under the editor's question.

#include "Commands/Workspace/WorkspaceFixture.h"

using namespace zorvik::testsupport;

namespace ZORVIK_UNITY_ID {

class WorkspaceSavedStateTest : public WorkspaceFixture {
protected:
    FSPath home = FSPath::local("/home/someone");
    std::set<std::string> serverFolders;  // tabs on these folders are described as server tabs

    void SetUp() override { buildDefault(); }

    void describeServers() {
        store->serverTabDescriber = [this](const Uuid&, const FSPath& path) -> std::optional<SavedServerTab> {
            if (!serverFolders.contains(path.posix())) return std::nullopt;
            SavedServerTab tab;
            tab.address = SavedServerAddress{"example.invalid", std::nullopt, std::nullopt, std::nullopt};
            tab.path = "/srv/" + *path.lastComponent();
            tab.title = *path.lastComponent();
            return tab;
        };
    }
    std::vector<std::string> tabFolders(PaneStore& pane) {
        std::vector<std::string> out;
        for (const auto& tab : pane.stack().tabs) out.push_back(*tab.pane.location.path.lastComponent());
        return out;
    }
    void showComparison(PaneStore& pane) {
        pane.mutateStack([](PaneStack& s) { s.active().pane.location.comparison = CompareSide::left; });
    }
};

TEST_F(WorkspaceSavedStateTest, LocalAndServerTabsComeBackInTheirOrder) {
    for (auto name : {"L2", "S1", "S2"}) dir(name);
    build(folder("L1"), folder("right"));
    auto& left = store->left();
    for (auto name : {"S1", "L2", "S2"}) left.openTab(folder(name));
    settle();
    serverFolders = {folder("S1").posix(), folder("S2").posix()};
    describeServers();

    auto saved = store->snapshot(home);
    EXPECT_EQ(saved.left.tabs, (std::vector<std::string>{folder("L1").posix(), folder("L2").posix()}));
    ASSERT_TRUE(saved.left.serverTabs);
    ASSERT_EQ(saved.left.serverTabs->size(), 2u);
    EXPECT_EQ((*saved.left.serverTabs)[0].before, 1);
    EXPECT_EQ((*saved.left.serverTabs)[0].server.title, "S1");
    EXPECT_EQ((*saved.left.serverTabs)[1].before, 2);
    EXPECT_EQ(saved.left.activeServerTab, 1);  // S2 was active
    EXPECT_EQ(saved.droppedRemoteTabs, std::nullopt);

    build(folder("L1"), folder("right"));
    store->restore(saved);
    settle();
    const auto& tabs = store->left().stack().tabs;
    ASSERT_EQ(tabs.size(), 4u);
    ASSERT_EQ(store->restoredServerTabs.size(), 2u);
    EXPECT_EQ(store->restoredServerTabs[0].tab, tabs[1].id);
    EXPECT_EQ(store->restoredServerTabs[0].server.title, "S1");
    EXPECT_EQ(store->restoredServerTabs[1].tab, tabs[3].id);
    EXPECT_EQ(store->restoredServerTabs[1].side, PaneSide::left);
    EXPECT_EQ(store->left().stack().activeTab, 3u);
    EXPECT_EQ(*tabs[2].pane.location.path.lastComponent(), "L2");
}

TEST_F(WorkspaceSavedStateTest, APaneOfServerTabsIsSavedOnTheHomeFolder) {
    dir("S2");
    build(folder("S1"), folder("right"));
    store->left().openTab(folder("S2"));
    settle();
    serverFolders = {folder("S1").posix(), folder("S2").posix()};
    describeServers();

    auto saved = store->snapshot(home);
    EXPECT_EQ(saved.left.tabs, std::vector<std::string>{"/home/someone"});
    EXPECT_EQ(saved.left.onlyServerTabs, true);
    EXPECT_EQ(saved.left.serverTabs->size(), 2u);
    EXPECT_EQ(saved.droppedRemoteTabs, std::nullopt);

    build(folder("left"), folder("right"));
    store->restore(saved);
    settle();
    ASSERT_EQ(store->left().stack().tabs.size(), 2u);
    EXPECT_EQ(store->restoredServerTabs[0].tab, store->left().stack().tabs[0].id);
    EXPECT_EQ(store->restoredServerTabs[1].tab, store->left().stack().tabs[1].id);
}

TEST_F(WorkspaceSavedStateTest, ComparisonTabsAreNeitherSavedNorCountedAndTheirPredecessorStaysActive) {
    dir("L2");
    dir("L3");
    auto& left = store->left();
    left.openTab(folder("L2"));
    left.openTab(folder("L3"));
    settle();
    showComparison(left);  // the third tab shows a comparison side
    store->compareSession = CompareSession{};
    store->compareSession->previousTab[PaneSide::left] = left.stack().tabs[1].id;

    auto saved = store->snapshot(home);
    EXPECT_EQ(saved.left.tabs.size(), 2u);
    EXPECT_EQ(saved.left.activeTab, 1);
    EXPECT_EQ(saved.droppedRemoteTabs, std::nullopt);

    store->compareSession->previousTab[PaneSide::left] = left.stack().tabs[0].id;
    EXPECT_EQ(store->snapshot(home).left.activeTab, 0);
    // Without the tab it came from, the last local tab.
    store->compareSession->previousTab.erase(PaneSide::left);
    EXPECT_EQ(store->snapshot(home).left.activeTab, 1);

    // A pane of comparison tabs only is saved on the home folder, nothing dropped.
    showComparison(store->right());
    saved = store->snapshot(home);
    EXPECT_EQ(saved.right.tabs, std::vector<std::string>{"/home/someone"});
    EXPECT_EQ(saved.right.onlyServerTabs, std::nullopt);
    EXPECT_EQ(saved.droppedRemoteTabs, std::nullopt);
}

TEST_F(WorkspaceSavedStateTest, UndescribedServerTabsAreDroppedAndReportedAfterTheNextStart) {
    const FSPath server(FSEndpoint::sftp(SFTPConnectionID()), std::vector<std::string>{"srv"}, true);
    for (auto* pane : {&store->left(), &store->right()}) {
        pane->openTab(folder("left"));
        pane->mutateStack([&](PaneStack& s) { s.active().pane.location = FSLocation(server); });
    }
    auto saved = store->snapshot(home);
    EXPECT_EQ(saved.droppedRemoteTabs, 2);
    EXPECT_EQ(saved.left.tabs.size(), 1u);

    build(folder("left"), folder("right"));
    store->restore(saved);
    ASSERT_TRUE(store->transientStatus());
    EXPECT_EQ(store->transientStatus()->text, "2 Tabs auf Servern wurden nicht wiederhergestellt.");
    EXPECT_EQ(store->transientStatus()->duration, TransientStatus::restartNoticeDuration);
    EXPECT_FALSE(store->transientStatus()->isFailure);
}

TEST_F(WorkspaceSavedStateTest, SortingByKindSurvivesAndSortingByPathComesBackByName) {
    for (auto [key, savedKey, extended, restored] :
         std::vector<std::tuple<SortKey, SortKey, std::optional<SortKey>, SortKey>>{
             {SortKey::kind, SortKey::name, SortKey::kind, SortKey::kind},
             {SortKey::path, SortKey::name, std::nullopt, SortKey::name},
             {SortKey::size, SortKey::size, std::nullopt, SortKey::size}}) {
        buildDefault();
        store->left().setSort(SortSpec{key, false});
        auto saved = store->snapshot(home);
        EXPECT_EQ(saved.left.sort, (SortSpec{savedKey, false}));
        EXPECT_EQ(saved.left.extendedSortKey, extended);
        buildDefault();
        store->restore(saved);
        EXPECT_EQ(store->left().pane().sort, (SortSpec{restored, false}));
    }
}

TEST_F(WorkspaceSavedStateTest, CoveredSidesAreNeverSavedActiveAndComeBackAsTheRulesSay) {
    store->editorFactory = [](const auto&) { return std::make_shared<FakeEditor>(); };
    store->setActiveSideValue(PaneSide::right);
    store->setEditorSide(PaneSide::right);
    auto saved = store->snapshot(home);
    EXPECT_EQ(saved.activeSide, PaneSide::left);
    EXPECT_EQ(saved.editorSide, PaneSide::right);

    buildDefault();
    store->editorFactory = [](const auto&) { return std::make_shared<FakeEditor>(); };
    store->restore(saved);
    EXPECT_EQ(store->activeSide(), PaneSide::left);
    EXPECT_EQ(store->editorSide(), PaneSide::right);
    EXPECT_NE(store->editor(), nullptr);

    // Quick view and editor both saved: the editor stays closed, the quick view comes back
    // unless it is on the active side.
    saved.quickViewSide = PaneSide::right;
    buildDefault();
    store->editorFactory = [](const auto&) { return std::make_shared<FakeEditor>(); };
    store->restore(saved);
    EXPECT_EQ(store->editorSide(), std::nullopt);
    EXPECT_EQ(store->editor(), nullptr);
    EXPECT_EQ(store->quickViewSide(), PaneSide::right);
    saved.quickViewSide = PaneSide::left;
    store->restore(saved);
    EXPECT_EQ(store->quickViewSide(), std::nullopt);
}

TEST_F(WorkspaceSavedStateTest, IndexesOutOfRangeAreIgnored) {
    dir("L2");
    PaneSnapshot pane;
    pane.tabs = {folder("left").posix(), folder("L2").posix()};
    pane.activeTab = 9;
    pane.writeProtectedTabs = std::vector<std::int64_t>{1, 5, -1};
    pane.archiveTabs = std::vector<ArchiveTabSnapshot>{{7, {"/x.zip", {}}}};
    PaneSnapshot right;
    right.tabs = {folder("right").posix()};
    store->restore(WorkspaceSnapshot(pane, right, PaneSide::left));
    settle();
    const auto& tabs = store->left().stack().tabs;
    ASSERT_EQ(tabs.size(), 2u);
    EXPECT_FALSE(tabs[0].userWriteProtected);
    EXPECT_TRUE(tabs[1].userWriteProtected);
    EXPECT_EQ(store->left().stack().activeTab, 1u);
    auto again = store->snapshot(home);
    EXPECT_EQ(again.left.writeProtectedTabs, std::vector<std::int64_t>{1});
}

TEST_F(WorkspaceSavedStateTest, AFolderWhoseNameIsNotUTF8IsStoredAsItsParent) {
    const std::string bad = "bad\xff";
    dir("outer/" + bad);
    store->left().openTab(FSPath::local((temp.path() / "outer" / bad).string()));
    settle();
    auto saved = store->snapshot(home);
    std::size_t replaced = 0;
    auto stored = saved.storable(replaced);
    EXPECT_EQ(replaced, 1u);
    auto text = stored.encodedText();
    ASSERT_TRUE(text);
    auto decoded = WorkspaceSnapshot::decodeText(*text);
    ASSERT_TRUE(decoded);

    buildDefault();
    store->restore(*decoded);
    settle();
    EXPECT_EQ(tabFolders(store->left()), (std::vector<std::string>{"left", "outer"}));
}

TEST_F(WorkspaceSavedStateTest, TerminalFoldersAreSavedAndTakenOnce) {
    store->localTerminalFolders = [] { return std::vector<std::string>{"/tmp", "relative"}; };
    auto saved = store->snapshot(home);
    EXPECT_EQ(saved.localTerminalTabs, std::vector<std::string>{"/tmp"});
    buildDefault();
    store->restore(saved);
    EXPECT_EQ(store->takeRestoredLocalTerminalTabs(), std::vector<std::string>{"/tmp"});
    EXPECT_TRUE(store->takeRestoredLocalTerminalTabs().empty());
}

// --- Closing tabs -----------------------------------------------------------------------------

class WorkspaceTabCloseTest : public WorkspaceFixture {
protected:
    std::shared_ptr<FakeEditor> editor = std::make_shared<FakeEditor>();

    void SetUp() override {
        dir("second");
        buildDefault();
        // The editor on the right follows the left pane, anchored at its first tab.
        editor->dirty = true;
        editor->anchor = store->left().stack().tabs[0].id;
        store->setEditor(editor);
        store->setEditorSide(PaneSide::right);
    }
    std::optional<std::optional<TabCloseOutcome>> close(PaneStore& pane, std::optional<Uuid> tab) {
        std::optional<std::optional<TabCloseOutcome>> outcome;
        store->closeTabConfirming(pane, tab, [&](std::optional<TabCloseOutcome> o) { outcome = o; });
        return outcome;
    }
};

TEST_F(WorkspaceTabCloseTest, OnlyTheEditorsOwnTabAsks) {
    auto& left = store->left();
    const auto first = left.stack().tabs[0].id;
    EXPECT_FALSE(store->tabCloseNeedsQuestion(left, first));  // the only tab
    left.openTab(folder("second"));
    settle();
    const auto second = left.stack().tabs[1].id;
    EXPECT_TRUE(store->tabCloseNeedsQuestion(left, first));
    EXPECT_FALSE(store->tabCloseNeedsQuestion(left, second));
    EXPECT_FALSE(store->tabCloseNeedsQuestion(store->right(), std::nullopt));
    editor->anchor = std::nullopt;  // then the active tab counts
    EXPECT_TRUE(store->tabCloseNeedsQuestion(left, std::nullopt));
    editor->dirty = false;
    EXPECT_FALSE(store->tabCloseNeedsQuestion(left, std::nullopt));
    editor->dirty = true;
    left.toggleTabLock(second);
    EXPECT_FALSE(store->tabCloseNeedsQuestion(left, second));

    // A locked tab closes without a question and is reported.
    EXPECT_EQ(close(left, second), std::optional<TabCloseOutcome>(TabCloseOutcome::refusedLocked));
    EXPECT_TRUE(editor->asked.empty());
    store->reportTabClose(TabCloseOutcome::refusedLocked);
    EXPECT_EQ(store->transientStatus(), (TransientStatus{"Tab ist gesperrt", true, TransientStatus::defaultDuration}));
    store->reportTabClose(TabCloseOutcome::nothingToClose);
    EXPECT_EQ(shown.size(), 1u);
}

TEST_F(WorkspaceTabCloseTest, TheAnswerDecidesAndTheTabIsLookedUpAgain) {
    auto& left = store->left();
    left.openTab(folder("second"));
    settle();
    const auto first = left.stack().tabs[0].id;

    // Keep editing: nothing closes, nothing is said.
    std::optional<std::optional<TabCloseOutcome>> outcome;
    store->closeTabConfirming(left, first, [&](std::optional<TabCloseOutcome> o) { outcome = o; });
    EXPECT_EQ(editor->asked, std::vector<EditorExitWay>{EditorExitWay::closeTab});
    editor->answer(false);
    ASSERT_TRUE(outcome.has_value());
    EXPECT_EQ(*outcome, std::nullopt);
    EXPECT_EQ(left.stack().tabs.size(), 2u);

    // Closed elsewhere while the question was open.
    outcome.reset();
    store->closeTabConfirming(left, first, [&](std::optional<TabCloseOutcome> o) { outcome = o; });
    EXPECT_EQ(left.closeTab(0), TabCloseOutcome::closed);
    editor->answer(true);
    EXPECT_EQ(outcome, std::optional<std::optional<TabCloseOutcome>>(TabCloseOutcome::nothingToClose));

    // A tab other than the anchor closes at once.
    left.openTab(folder("left"));
    settle();
    EXPECT_EQ(close(left, left.stack().tabs[1].id), std::optional<TabCloseOutcome>(TabCloseOutcome::closed));
    EXPECT_EQ(editor->asked.size(), 2u);
    EXPECT_TRUE(shown.empty());
}

}  // namespace ZORVIK_UNITY_ID
