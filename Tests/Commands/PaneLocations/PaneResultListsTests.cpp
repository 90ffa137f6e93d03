// Result lists in a pane: showing and leaving them, keeping them true to file changes, and lists
// of paths handed over from a terminal.

#include "Commands/Archives/ArchivePaneHooks.h"
#include "Commands/Support/PaneFixture.h"

#include <gtest/gtest.h>

#include <stop_token>

namespace ZORVIK_UNITY_ID {

using namespace zorvik::testsupport;

FSPath local(const std::string& posix) { return FSPath::local(posix); }

// A hit at `posix`, with its path below `root` as relative path.
SearchHit hitAt(const std::string& posix, std::uint64_t ino, const FSPath& root,
                FileKind kind = FileKind::file) {
    const FSPath path = local(posix);
    const auto& all = path.components();
    std::vector<std::string> relative(all.begin() + static_cast<std::ptrdiff_t>(root.components().size()), all.end());
    const auto depth = static_cast<std::int64_t>(relative.size());
    return SearchHit{path, item(ino, *path.lastComponent(), kind), std::move(relative), depth};
}

SearchResultsSnapshot list(const FSPath& root, std::vector<SearchHit> hits, HistoryEntry returnTo) {
    return SearchResultsSnapshot(root, "Treffer", std::move(hits), std::move(returnTo), false, false);
}

class ResultLists : public PaneFixture {
protected:
    void SetUp() override {
        fs->setFolder(local("/w"), {item(1, "a"), item(2, ".dot"), item(3, "sub", FileKind::directory)});
        open(local("/w"));
        settle();
    }
    HistoryEntry here() const { return store->historyEntry(store->pane()); }
    std::vector<std::string> paths() const {
        std::vector<std::string> out;
        for (const auto& item : store->pane().entries) out.push_back(store->path(item).posix());
        return out;
    }
};

TEST_F(ResultLists, AListOverAListLeavesToTheFolderBeforeTheFirst) {
    ASSERT_FALSE(store->pane().showsHiddenEntries);
    store->moveCursor(1);
    const HistoryEntry start = here();
    const auto first = list(local("/w"), {hitAt("/w/sub/x", 10, local("/w")), hitAt("/w/.h", 11, local("/w"))}, start);
    store->present(first);
    EXPECT_EQ(store->pane().location, FSLocation(local("/w"), first.id()));
    EXPECT_TRUE(store->pane().showsHiddenEntries);  // a list shows hidden hits
    EXPECT_EQ(store->pane().cursor, CursorRow::item(store->visibleEntries().front().id));
    EXPECT_EQ(store->watcherStatus(), WatcherStatus::unavailable);

    // A second list, sorted by path, keeps the sort and the first list's way back.
    store->setSort({SortKey::path, true});
    const auto second = list(local("/w/sub"), {hitAt("/w/sub/x", 10, local("/w/sub"))}, here());
    store->present(second);
    EXPECT_EQ(store->pane().results->id(), second.id());
    EXPECT_EQ(store->pane().results->returnTo, start);
    EXPECT_EQ(store->pane().sort.key, SortKey::path);

    // Back shows the first list again, forward the second.
    store->goBack();
    ASSERT_TRUE(store->pane().results.has_value());
    EXPECT_EQ(store->pane().results->id(), first.id());
    store->goForward();
    ASSERT_TRUE(store->pane().results.has_value());
    EXPECT_EQ(store->pane().results->id(), second.id());

    // Leaving restores the folder, its hidden rule and its cursor; a path sort becomes name.
    store->leaveResults();
    settle();
    EXPECT_EQ(store->pane().location, FSLocation(local("/w")));
    EXPECT_FALSE(store->pane().showsHiddenEntries);
    EXPECT_EQ(store->pane().sort.key, SortKey::name);
    EXPECT_EQ(store->pane().cursor, start.cursor);
    EXPECT_EQ(store->pane().history.back.back().location.results, second.id());  // Back returns to the list

    // On a folder there is nothing to leave.
    const auto history = store->pane().history;
    store->leaveResults();
    EXPECT_EQ(store->pane().history, history);
}

TEST_F(ResultLists, AnEmptyListSitsOnTheParentRowAndADeepHitKeepsItsPath) {
    store->present(list(local("/w"), {}, here()));
    EXPECT_EQ(store->pane().cursor, CursorRow::parent());

    const FSPath root = local("/w");
    store->present(list(root, {hitAt("/w/a/b/c/deep", 20, root), hitAt("/w/top", 21, root)}, here()));
    EXPECT_EQ(paths(), (std::vector<std::string>{"/w/a/b/c/deep", "/w/top"}));
    // The parent row leaves the list.
    store->setLocationHooks(std::make_shared<zorvik::commands::ArchivePaneHooks>());
    store->goToParent();
    EXPECT_FALSE(store->pane().location.isVirtual());
}

class ResultListArchives : public ResultLists {
protected:
    const ArchiveID opened{};
    const FSPath archiveFile = local("/w/pack.zip");

    // A list whose way back lies in folder "in" of an archive opened from `file`.
    SearchResultsSnapshot listFromArchive(const FSPath& file) {
        book->origins[opened.uuid] = file;
        HistoryEntry back{FSLocation(FSPath(FSEndpoint::archive(opened), {"in"}, true)), CursorRow::item(item(5, "e").id),
                          file};
        return list(local("/w"), {hitAt("/w/a", 1, local("/w"))}, back);
    }
};

TEST_F(ResultListArchives, LeavingIntoAnArchiveThatIsStillOpenGoesStraightThere) {
    book->current.insert(opened.uuid);
    store->present(listFromArchive(archiveFile));
    store->leaveResults();
    EXPECT_EQ(store->pane().location.path, FSPath(FSEndpoint::archive(opened), {"in"}, true));
    EXPECT_TRUE(book->registryFake->calls.empty());
}

TEST_F(ResultListArchives, LeavingIntoAClosedLocalArchiveOpensItAgain) {
    const ArchiveID reopened;
    book->registryFake->answer = reopened;
    store->present(listFromArchive(archiveFile));
    const int sweeps = book->sweeps;
    store->leaveResults();
    EXPECT_TRUE(store->isArchiveReopenBusy());
    ASSERT_TRUE(pumpUntil([&] { return !store->isArchiveReopenBusy(); }));
    EXPECT_EQ(store->pane().location.path, FSPath(FSEndpoint::archive(reopened), {"in"}, true));
    EXPECT_EQ(book->origins[reopened.uuid], archiveFile);
    EXPECT_TRUE(book->opening.empty());
    EXPECT_GT(book->sweeps, sweeps);
}

TEST_F(ResultListArchives, AnArchiveOnAServerIsLeftForItsFolderWithTheCursorOnIt) {
    const FSPath folder(FSEndpoint::sftp(SFTPConnectionID()), {"srv"}, true);
    fs->setFolder(folder, {item(30, "other"), item(31, "pack.zip")});
    store->present(listFromArchive(folder.appending("pack.zip")));
    store->leaveResults();
    ASSERT_TRUE(pumpUntil([&] { return !store->isArchiveReopenBusy(); }));
    settle();
    EXPECT_EQ(store->pane().location, FSLocation(folder));
    EXPECT_EQ(cursorName(), "pack.zip");
    EXPECT_TRUE(book->registryFake->calls.empty());
}

TEST_F(ResultListArchives, AReopenEndingAfterATabSwitchMovesNothing) {
    book->registryFake->answer = ArchiveID();
    store->present(listFromArchive(archiveFile));
    store->leaveResults();
    store->openTab(local("/w"));  // before the reopen's answer is back
    ASSERT_TRUE(pumpUntil([&] { return !store->isArchiveReopenBusy(); }));
    EXPECT_EQ(store->pane().location, FSLocation(local("/w")));
    EXPECT_TRUE(store->stack().tabs.front().pane.location.isVirtual());
    EXPECT_TRUE(book->opening.empty());
    EXPECT_GT(book->sweeps, 0);
}

// --- File changes ------------------------------------------------------------------------------

class ResultListEdits : public ResultLists {
protected:
    const FSPath root = local("/w");
    SearchResultsSnapshot older = list(root, {hitAt("/w/d", 40, root, FileKind::directory), hitAt("/w/d/x", 41, root),
                                              hitAt("/w/k", 42, root)},
                                       {});
    SearchResultsSnapshot shown = list(root, {hitAt("/w/d", 40, root, FileKind::directory), hitAt("/w/d/x", 41, root),
                                              hitAt("/w/d/y", 43, root), hitAt("/w/k", 42, root)},
                                       {});
    void SetUp() override {
        ResultLists::SetUp();
        store->present(older);
        store->present(shown);  // `older` is now the list the tab left
    }
};

TEST_F(ResultListEdits, RemovalsReachTheShownAndTheLeftListWithOrWithoutDescendants) {
    EXPECT_TRUE(store->removeEntries({}, true).empty());

    auto removed = store->removeEntries({local("/w/d")}, false);
    EXPECT_EQ(paths(), (std::vector<std::string>{"/w/k", "/w/d/x", "/w/d/y"}));
    ASSERT_EQ(removed.size(), 2U);
    EXPECT_EQ(removed[older.id()].size(), 1U);

    store->setCursor(CursorRow::item(shown.hits()[1].key()));  // on /w/d/x
    removed = store->removeEntries({local("/w/d")}, true);
    EXPECT_EQ(paths(), std::vector<std::string>{"/w/k"});
    EXPECT_EQ(removed[shown.id()].size(), 2U);
    EXPECT_EQ(store->cursorItem()->name, "k");  // off the removed entry, onto the first one left

    store->removeEntries({local("/w/k")}, false);
    EXPECT_EQ(store->pane().cursor, CursorRow::parent());

    // Back shows the left list as it is now.
    store->goBack();
    ASSERT_TRUE(store->pane().results.has_value());
    EXPECT_EQ(paths(), std::vector<std::string>{});
}

TEST_F(ResultListEdits, UndoPutsHitsBackOnceAndRenamesFollowTheRoot) {
    const auto removed = store->removeEntries({local("/w/d/x"), local("/w/k")}, false);
    const auto& hits = removed.at(shown.id());
    store->reinsertEntries(hits, shown.id());
    store->reinsertEntries(hits, shown.id());
    EXPECT_EQ(store->pane().results->hits().size(), 4U);
    EXPECT_EQ(store->pane().entries.size(), 4U);

    // A folder renamed inside the list re-paths the hits below it.
    store->renameEntries({{local("/w/d"), local("/w/e")}});
    EXPECT_EQ(paths(), (std::vector<std::string>{"/w/e", "/w/k", "/w/e/x", "/w/e/y"}));
    // The root renamed moves the location with it.
    store->renameEntries({{local("/w"), local("/v")}});
    EXPECT_EQ(store->pane().location, FSLocation(local("/v"), shown.id()));
    EXPECT_EQ(paths(), (std::vector<std::string>{"/v/e", "/v/k", "/v/e/x", "/v/e/y"}));
}

// --- Terminal path lists -------------------------------------------------------------------------

// Answers stat from a table of paths.
class StatTable : public ScriptedFileSystem {
public:
    std::map<std::string, FileItem> items;
    std::function<void()> onStat;
    int stats = 0;
    FSResult<FileItem> stat(const FSPath& path) override {
        ++stats;
        if (onStat) onStat();
        auto it = items.find(path.posix());
        if (it == items.end()) return std::unexpected(ReadError::posix(ENOENT, path));
        return it->second;
    }
};

class TerminalLists : public ResultLists {
protected:
    std::shared_ptr<StatTable> table = std::make_shared<StatTable>();
    void SetUp() override {
        fs = table;
        ResultLists::SetUp();
    }
    void add(const std::string& posix, std::uint64_t ino, FileKind kind = FileKind::file) {
        table->items[posix] = item(ino, *local(posix).lastComponent(), kind);
    }
    void presentList(std::vector<std::string> paths, bool truncated = false, std::int64_t invalid = 0) {
        bool shown = false;
        store->presentTerminalList(std::move(paths), truncated, invalid, [&] { shown = true; });
        ASSERT_TRUE(pumpUntil([&] { return shown; }));
    }
    const SearchResultsSnapshot& results() const { return *store->pane().results; }
};

TEST_F(TerminalLists, RootsAndRelativePaths) {
    struct Case {
        std::vector<std::string> paths;
        std::string root;
        std::vector<std::string> relative;  // of the first hit
        std::int64_t missing;
    };
    add("/x/y/a", 1);
    add("/x/z/b", 2);
    add("/x/y", 3, FileKind::directory);
    const std::vector<Case> cases{
        {{"/x/y/a", "/x/z/b"}, "/x", {"y", "a"}, 0},
        {{"/x/y/a"}, "/x/y", {"a"}, 0},
        {{"/x/y"}, "/x", {"y"}, 0},  // a folder is a hit; its root is its parent
        {{"x/y/a", "/x/./y/a", "/x/z/../y/a", "/gone", "/x//y/a"}, "/x/y", {"a"}, 4},
    };
    for (const auto& c : cases) {
        presentList(c.paths);
        EXPECT_EQ(results().root.posix(), c.root);
        EXPECT_EQ(results().title(), c.root);
        ASSERT_FALSE(results().hits().empty());
        EXPECT_EQ(results().hits().front().relativePath, c.relative);
        EXPECT_EQ(results().hits().front().depth, static_cast<std::int64_t>(c.relative.size()));
        EXPECT_EQ(results().origin(), SearchResultsSnapshot::Origin::terminal(
                                          static_cast<std::int64_t>(results().hits().size()), c.missing, false));
    }
}

TEST_F(TerminalLists, OnePathOnceButHardLinksTwice) {
    add("/x/a", 1);
    table->items["/x/link"] = item(1, "link");  // a second name of the same file
    presentList({"/x/a", "/x//a", "/x/link"});
    ASSERT_EQ(results().hits().size(), 2U);
    EXPECT_EQ(results().origin().found, 2);
    EXPECT_EQ(paths(), (std::vector<std::string>{"/x/a", "/x/link"}));
}

TEST_F(TerminalLists, EmptyTruncatedAndStoppedLists) {
    const auto before = store->pane().location;
    bool done = false;
    store->presentTerminalList({}, false, 0, [&] { done = true; });
    EXPECT_TRUE(done);
    EXPECT_EQ(store->pane().location, before);

    presentList({"/nothing"}, true, 2);
    EXPECT_EQ(results().root.posix(), "/");
    EXPECT_TRUE(results().hits().empty());
    EXPECT_TRUE(results().isIncomplete());
    EXPECT_EQ(results().origin(), SearchResultsSnapshot::Origin::terminal(0, 3, true));
    EXPECT_EQ(results().returnTo.location, before);

    // A stop mid-probe counts the rest as missing without asking for them.
    for (int i = 0; i < 10; ++i) add("/many/" + std::to_string(i), 100 + static_cast<std::uint64_t>(i));
    std::vector<std::string> many;
    for (int i = 0; i < 10; ++i) many.push_back("/many/" + std::to_string(i));
    std::stop_source stop;
    table->stats = 0;
    table->onStat = [&] {
        if (table->stats == 3) stop.request_stop();
    };
    const auto probe = PaneStore::probeTerminalList(many, *table, stop.get_token());
    EXPECT_EQ(probe.hits.size(), 3U);
    EXPECT_EQ(probe.missing, 7);
    EXPECT_EQ(table->stats, 3);
}

}  // namespace ZORVIK_UNITY_ID
