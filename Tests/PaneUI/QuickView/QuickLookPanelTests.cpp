// The Quick Look panel in a real window over temp folders: which files it lists (marks in order,
// the parent row, the quick-view source, explicit paths, at most twenty server copies), opening
// and closing by the quick-look key on local and server panes, the cursor keys it takes, the
// fetch of a server file after the cursor rests (manual clock), what is never fetched, stopping a
// fetch per server, and the previews the panel itself shows.

#include "PaneUI/Window/WindowFixture.h"

#include "Commands/Pane/PaneStore.h"
#include "Commands/RemoteView/RemoteViewCache.h"
#include "Commands/RemoteView/RemoteViewText.h"
#include "Commands/Support/ScriptedFileSystem.h"
#include "FileKitCore/Concurrency/MainQueueDelay.h"
#include "FileKitCore/RoutingFileSystem.h"
#include "PaneUI/Preview/PreviewStateView.h"
#include "PaneUI/Preview/PreviewView.h"
#include "PaneUI/QuickView/QuickLookCoordinator.h"
#include "PaneUI/QuickView/QuickLookPanel.h"
#include "PaneUI/Support/Screenshots.h"

#include <atomic>
#include <condition_variable>
#include <fstream>

namespace zorvik::paneui::testing::quicklookpanel {

namespace fs = std::filesystem;
using commands::CursorRow;
using commands::KeyChord;
using commands::KeyKind;
using commands::Key;
using commands::Modifier;
using commands::PaneSide;
using filekitcore::AnyError;
using filekitcore::FileKind;
using filekitcore::FSEndpoint;
using filekitcore::SFTPConnectionID;
using filekitcore::TaskContext;
using namespace std::chrono_literals;

// The servers of the test: each connection's folders are what the test scripted.
class ScriptedServers final : public filekitcore::RemoteBackendRegistry {
public:
    std::shared_ptr<testsupport::ScriptedFileSystem> server = std::make_shared<testsupport::ScriptedFileSystem>();
    std::shared_ptr<filekitcore::FileSystem> remoteFileSystem(const SFTPConnectionID&) override { return server; }
};

// A copier whose calls the test counts and, when held, lets through one by one.
class CountingCopier {
public:
    bool hold = false;

    std::expected<std::string, AnyError> copy(const FSPath& path) {
        std::unique_lock lock(mutex_);
        asked_.push_back(path);
        changed_.notify_all();
        if (hold && !changed_.wait(lock, TaskContext::current().stopToken(), [&] { return released_; })) {
            return std::unexpected(AnyError(filekitcore::CancellationError()));
        }
        if (failing) return std::unexpected(AnyError(commands::RemoteViewError::fileIsChanging()));
        return "/copies" + path.posix();
    }
    void release() {
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }
    std::vector<FSPath> asked() {
        std::lock_guard lock(mutex_);
        return asked_;
    }
    bool failing = false;

private:
    std::mutex mutex_;
    std::condition_variable_any changed_;
    std::vector<FSPath> asked_;
    bool released_ = false;
};

class QuickLookPanelTest : public WindowFixture {
protected:
    std::shared_ptr<ScriptedServers> servers = std::make_shared<ScriptedServers>();
    const SFTPConnectionID connection{filekitcore::Uuid::random()};
    filekitcore::ManualClock fetchClock;
    std::shared_ptr<CountingCopier> copier = std::make_shared<CountingCopier>();

    ~QuickLookPanelTest() override {
        copier->release();
        window.reset();
        queue.drain();
    }

    FSPath remote(const std::string& path) const { return FSPath(FSEndpoint::sftp(connection), path); }
    fs::path files() { return dir("files"); }

    void openWindow() {
        dir("other");
        fileSystem = std::make_shared<filekitcore::RoutingFileSystem>(local, servers);
        open(folder("files"), folder("other"));
        coordinator().clock = &fetchClock;
        coordinator().remoteCopier = [copier = copier](const FSPath& path) { return copier->copy(path); };
    }
    QuickLookCoordinator& coordinator() { return window->quickLook(); }
    QuickLookPanel* panel() { return window->quickLookPanel(false); }
    bool panelShown() { return panel() != nullptr && panel()->isVisible(); }

    void write(const std::string& name, const std::string& bytes) {
        std::ofstream(files() / name, std::ios::binary) << bytes;
    }
    // The left pane shows the server folder /srv with these entries.
    void serverFolder(const std::vector<filekitcore::FileItem>& entries) {
        servers->server->setFolder(remote("/srv"), entries);
        store->left().navigate(remote("/srv"));
        ASSERT_TRUE(pumpUntil([&] {
            return store->left().pane().location.path == remote("/srv") &&
                   store->left().pane().visibleEntries().size() == entries.size();
        }));
    }
    void cursorOn(commands::PaneStore& pane, const std::string& name) {
        pane.setCursor(CursorRow::item(pane.pane().key(*entry(pane, name))));
        pump();
    }
    void mark(commands::PaneStore& pane, const std::vector<std::string>& names) {
        std::unordered_set<filekitcore::FileID> ids;
        for (const auto& name : names) ids.insert(entry(pane, name)->id);
        pane.setMarked(ids);
        pump();
    }
    // The quick-look key as the window gets it.
    // The quick-look key as the window gets it; the command hands the opener the local paths,
    // which the application passes on to the window's coordinator.
    void quickLookKey() {
        const auto before = opener->looked.size();
        QTest::keyClick(&table(store->activeSide()), Qt::Key_F3, Qt::ShiftModifier);
        ASSERT_TRUE(pumpUntil([&] { return opener->looked.size() > before; }));
        coordinator().toggle(opener->looked.back());
        pump();
    }
    std::vector<std::string> localItems(const std::vector<std::string>& names) {
        std::vector<std::string> items;
        for (const auto& name : names) items.push_back((files() / name).string());
        return items;
    }
    void advance(std::chrono::milliseconds by) {
        fetchClock.advance(by);
        ASSERT_TRUE(filekitcore::MainQueueDelay::settle(fetchClock, 30s));
        pump();
    }
    static KeyChord chord(KeyKind kind, commands::ModifierSet modifiers = {}) {
        return KeyChord(Key::named(kind), modifiers);
    }
};

filekitcore::FileItem serverFile(std::uint64_t ino, const std::string& name, std::int64_t size = 10,
                                 FileKind kind = FileKind::file) {
    return testsupport::item(ino, name, kind, size);
}

// --- What the panel lists -----------------------------------------------------------------------

TEST_F(QuickLookPanelTest, MarkedLocalFilesOpenInListingOrderAndTheParentRowOpensEmpty) {
    for (const auto* name : {"c.txt", "a.txt", "b.txt", "d.txt"}) write(name, std::string("text of ") + name + "\n");
    openWindow();
    mark(store->left(), {"c.txt", "a.txt", "b.txt"});
    quickLookKey();
    ASSERT_TRUE(panelShown());
    EXPECT_EQ(coordinator().previewItems(), localItems({"a.txt", "b.txt", "c.txt"}));
    EXPECT_FALSE(store->quickLookTargetIsExplicit);
    ASSERT_TRUE(pumpUntil([&] { return panel()->shownLoadCount() == 1; }));
    EXPECT_EQ(panel()->windowTitle(), "a.txt");
    EXPECT_EQ(panel()->size(), QSize(QuickLookPanel::initialWidth, QuickLookPanel::initialHeight));
    EXPECT_EQ(panel()->windowFlags() & Qt::Tool, Qt::Tool);
    EXPECT_EQ(panel()->previewView().body(), PreviewView::Body::text);
    saveScreenshot(*panel(), QStringLiteral("quicklook-panel-text"));

    // The panel's own Right goes to the next item; the key that opened it closes it.
    QTest::keyClick(panel(), Qt::Key_Right);
    ASSERT_TRUE(pumpUntil([&] { return panel()->shownLoadCount() == 2; }));
    EXPECT_EQ(panel()->windowTitle(), "b.txt");
    QTest::keyClick(panel(), Qt::Key_F3, Qt::ShiftModifier);
    pump();
    EXPECT_FALSE(panelShown());
    EXPECT_FALSE(coordinator().shownPaths());

    // Without marks, on the parent row: an empty panel.
    store->left().setMarked({});
    store->left().setCursor(CursorRow::parent());
    pump();
    coordinator().toggle();
    ASSERT_TRUE(panelShown());
    EXPECT_TRUE(coordinator().previewItems().empty());
    EXPECT_EQ(panel()->currentItem(), std::nullopt);
    QTest::keyClick(panel(), Qt::Key_Escape);
    EXPECT_FALSE(panelShown());
}

TEST_F(QuickLookPanelTest, WithTheQuickViewOnThePanelShowsTheSourcePaneEvenWhenTheOtherIsActive) {
    write("a.txt", "alpha\n");
    std::ofstream(dir("other") / "z.txt") << "zeta\n";
    openWindow();
    cursorOn(store->left(), "a.txt");
    store->setQuickViewSide(PaneSide::right);
    pump();
    store->setActiveSide(PaneSide::right);
    pump();
    coordinator().toggle();
    EXPECT_EQ(coordinator().previewItems(), localItems({"a.txt"}));
    store->setQuickViewSide(std::nullopt);
    pump();
}

TEST_F(QuickLookPanelTest, AnExplicitTargetShowsItsLocalPathsAndDownReturnsToTheSelection) {
    for (const auto* name : {"a.txt", "b.txt", "c.txt"}) write(name, "x\n");
    openWindow();
    cursorOn(store->left(), "a.txt");
    store->quickLookTargetIsExplicit = true;
    coordinator().toggle(std::vector<FSPath>{FSPath::local((files() / "c.txt").string()), remote("/srv/x"),
                                             FSPath::local((files() / "b.txt").string())});
    EXPECT_EQ(coordinator().previewItems(), localItems({"c.txt", "b.txt"}));

    EXPECT_TRUE(coordinator().handleKeyChord(chord(KeyKind::down)));
    EXPECT_FALSE(coordinator().shownPaths());
    EXPECT_EQ(store->left().cursorItem()->name, "b.txt");
    EXPECT_EQ(coordinator().previewItems(), localItems({"b.txt"}));
    ASSERT_TRUE(pumpUntil([&] { return panel()->currentItem() == localItems({"b.txt"}).front(); }));

    // Without an explicit target the handed paths do not count.
    coordinator().toggle();
    store->quickLookTargetIsExplicit = false;
    coordinator().toggle(std::vector<FSPath>{FSPath::local((files() / "c.txt").string())});
    EXPECT_EQ(coordinator().previewItems(), localItems({"b.txt"}));
}

TEST_F(QuickLookPanelTest, AServerPaneListsTheCopiesOfItsFirstTwentyMarkedFilesOnly) {
    openWindow();
    std::vector<filekitcore::FileItem> entries;
    std::vector<std::string> names;
    for (int i = 0; i < 30; ++i) {
        const std::string name = fmt::format("f{:02}.txt", i);
        entries.push_back(serverFile(100 + static_cast<std::uint64_t>(i), name));
        names.push_back(name);
        store->quickLookCopies[remote("/srv/" + name)] = "/copies/" + name;
    }
    serverFolder(entries);
    mark(store->left(), names);
    // One copy is missing: that entry is left out, the twenty stay the first twenty.
    store->quickLookCopies.erase(remote("/srv/f03.txt"));
    coordinator().toggle();
    std::vector<std::string> expected;
    for (int i = 0; i < 20; ++i) {
        if (i != 3) expected.push_back(fmt::format("/copies/f{:02}.txt", i));
    }
    EXPECT_EQ(coordinator().previewItems(), expected);
    coordinator().toggle();
}

TEST_F(QuickLookPanelTest, TheQuickLookKeyClosesOnLocalPanesAndOnServerPanesOnlyWhenNothingNewArrived) {
    write("a.txt", "alpha\n");
    openWindow();
    cursorOn(store->left(), "a.txt");
    coordinator().panelIsVisible = [this] { return panelShown(); };
    quickLookKey();
    ASSERT_TRUE(panelShown());
    // The main window has the keyboard again.
    window->activateWindow();
    table(PaneSide::left).setFocus();
    quickLookKey();
    EXPECT_FALSE(panelShown());

    serverFolder({serverFile(1, "s.txt"), serverFile(2, "t.txt")});
    cursorOn(store->left(), "s.txt");
    store->quickLookCopies[remote("/srv/s.txt")] = (files() / "a.txt").string();
    coordinator().toggle();
    ASSERT_TRUE(panelShown());
    mark(store->left(), {"s.txt", "t.txt"});
    // A copy came in since the panel opened: the same key shows it and the panel stays.
    store->quickLookCopies[remote("/srv/t.txt")] = (files() / "a.txt").string();
    coordinator().toggle();
    EXPECT_TRUE(panelShown());
    EXPECT_EQ(coordinator().previewItems().size(), 2u);
    // Nothing new: it closes.
    coordinator().toggle();
    EXPECT_FALSE(panelShown());
}

// --- Keys and fetches ---------------------------------------------------------------------------

TEST_F(QuickLookPanelTest, DownOnAServerPaneFetchesAfterTheCursorRestsAndAnotherDownCancelsTheFetch) {
    openWindow();
    serverFolder({serverFile(1, "a.txt"), serverFile(2, "b.txt"), serverFile(3, "c.txt"), serverFile(4, "d.txt")});
    cursorOn(store->left(), "a.txt");
    coordinator().toggle();
    ASSERT_TRUE(panelShown());
    EXPECT_TRUE(coordinator().previewItems().empty());

    EXPECT_TRUE(coordinator().handleKeyChord(chord(KeyKind::down)));
    EXPECT_EQ(store->left().cursorItem()->name, "b.txt");
    EXPECT_TRUE(coordinator().isFetching());
    advance(119ms);
    EXPECT_TRUE(copier->asked().empty());
    EXPECT_TRUE(coordinator().previewItems().empty());
    // Down again before the rest is over: b is never fetched.
    EXPECT_TRUE(coordinator().handleKeyChord(chord(KeyKind::down)));
    advance(120ms);
    ASSERT_TRUE(pumpUntil([&] { return coordinator().previewItems() == std::vector<std::string>{"/copies/srv/c.txt"}; }));
    EXPECT_EQ(copier->asked(), std::vector<FSPath>{remote("/srv/c.txt")});
    EXPECT_FALSE(coordinator().isFetching());
    EXPECT_EQ(coordinator().browsedCopies().size(), 1u);

    // A copy under way when the cursor moves on is dropped when it comes.
    copier->hold = true;
    EXPECT_TRUE(coordinator().handleKeyChord(chord(KeyKind::down)));
    advance(120ms);
    ASSERT_TRUE(pumpUntil([&] { return copier->asked().size() == 2; }));
    EXPECT_TRUE(coordinator().handleKeyChord(chord(KeyKind::up)));
    EXPECT_EQ(coordinator().previewItems(), std::vector<std::string>{"/copies/srv/c.txt"});
    copier->release();
    pump();
    EXPECT_FALSE(coordinator().browsedCopies().contains(remote("/srv/d.txt")));
    EXPECT_TRUE(shown.empty());

    // A failed copy tells why, as a failure.
    copier->hold = false;
    copier->failing = true;
    EXPECT_TRUE(coordinator().handleKeyChord(chord(KeyKind::down)));
    advance(120ms);
    ASSERT_TRUE(pumpUntil([&] { return !shown.empty(); }));
    EXPECT_TRUE(shown.back().isFailure);
    EXPECT_EQ(shown.back().text,
              commands::RemoteViewText::message(AnyError(commands::RemoteViewError::fileIsChanging()), "d.txt"));
}

TEST_F(QuickLookPanelTest, ModifiedArrowsAndSidewaysKeysAreLeftToThePanel) {
    openWindow();
    serverFolder({serverFile(1, "a.txt"), serverFile(2, "b.txt")});
    cursorOn(store->left(), "a.txt");
    for (const auto& c : {chord(KeyKind::down, {Modifier::shift}), chord(KeyKind::down, {Modifier::command}),
                          chord(KeyKind::up, {Modifier::option}), chord(KeyKind::left), chord(KeyKind::right)}) {
        EXPECT_FALSE(coordinator().handleKeyChord(c)) << c.text();
    }
    EXPECT_EQ(store->left().cursorItem()->name, "a.txt");
    EXPECT_FALSE(coordinator().isFetching());
}

TEST_F(QuickLookPanelTest, FoldersLinksAndFilesOfAHundredMebibytesAreNotFetched) {
    openWindow();
    serverFolder({serverFile(1, "a.txt"), serverFile(2, "b-folder", 0, FileKind::directory),
                  serverFile(3, "c-link", 0, FileKind::symlink), serverFile(4, "d.bin", 104'857'600),
                  serverFile(5, "e.bin", 104'857'599)});
    cursorOn(store->left(), "a.txt");
    struct Case {
        const char* name;
        bool tooLarge;
    };
    for (const Case c : {Case{"b-folder", false}, Case{"c-link", false}, Case{"d.bin", true}}) {
        shown.clear();
        // The arrow lands on the entry: the cursor starts beside it (folders are listed first).
        const auto entries = store->left().pane().visibleEntries();
        const auto at = std::ranges::find_if(entries, [&](const auto& e) { return e.name == c.name; });
        ASSERT_NE(at, entries.end());
        const bool first = at == entries.begin();
        cursorOn(store->left(), first ? std::next(at)->name : std::prev(at)->name);
        EXPECT_TRUE(coordinator().handleKeyChord(chord(first ? KeyKind::up : KeyKind::down))) << c.name;
        EXPECT_EQ(store->left().cursorItem()->name, c.name);
        EXPECT_FALSE(coordinator().isFetching()) << c.name;
        advance(120ms);
        EXPECT_TRUE(copier->asked().empty()) << c.name;
        pump();
        if (c.tooLarge) {
            ASSERT_EQ(shown.size(), 1u);
            EXPECT_EQ(shown.front().text, commands::RemoteViewText::tooLargeForQuickLook());
            EXPECT_FALSE(shown.front().isFailure);
        } else {
            EXPECT_TRUE(shown.empty()) << c.name;
        }
    }
    // One byte less is fetched.
    cursorOn(store->left(), "d.bin");
    EXPECT_TRUE(coordinator().handleKeyChord(chord(KeyKind::down)));
    EXPECT_EQ(store->left().cursorItem()->name, "e.bin");
    EXPECT_TRUE(coordinator().isFetching());
    advance(120ms);
    ASSERT_TRUE(pumpUntil([&] { return copier->asked().size() == 1; }));
    EXPECT_EQ(copier->asked().front(), remote("/srv/e.bin"));
}

TEST_F(QuickLookPanelTest, ADisconnectEndsTheFetchOfItsOwnServerOnly) {
    openWindow();
    serverFolder({serverFile(1, "a.txt"), serverFile(2, "b.txt")});
    cursorOn(store->left(), "a.txt");
    copier->hold = true;
    EXPECT_TRUE(coordinator().handleKeyChord(chord(KeyKind::down)));
    advance(120ms);
    ASSERT_TRUE(pumpUntil([&] { return copier->asked().size() == 1; }));

    store->cancelViewDownloads(FSEndpoint::sftp(SFTPConnectionID(filekitcore::Uuid::random())));
    EXPECT_TRUE(coordinator().isFetching());
    EXPECT_EQ(coordinator().remoteLoadEndpoint(), FSEndpoint::sftp(connection));
    store->cancelViewDownloads(FSEndpoint::sftp(connection));
    EXPECT_FALSE(coordinator().isFetching());
    copier->release();
    pump();
    EXPECT_TRUE(coordinator().browsedCopies().empty());
    EXPECT_TRUE(shown.empty());
}

TEST_F(QuickLookPanelTest, WithoutACopierOrCacheTheServerFileIsUnavailable) {
    openWindow();
    serverFolder({serverFile(1, "a.txt"), serverFile(2, "b.txt")});
    cursorOn(store->left(), "a.txt");
    coordinator().remoteCopier = nullptr;
    EXPECT_TRUE(coordinator().handleKeyChord(chord(KeyKind::down)));
    EXPECT_FALSE(coordinator().isFetching());
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown.front().text, commands::RemoteViewText::unavailable());
    EXPECT_FALSE(shown.front().isFailure);
}

// --- What the panel shows -------------------------------------------------------------------------

TEST_F(QuickLookPanelTest, ThePanelShowsFoldersAndBinariesThroughTheEngineAndClosesWithTheWindow) {
    write("data.bin", std::string("\x00\x01\x02\x03\xff\xfe", 6));
    dir("files/sub");
    write("sub/inner.txt", "x\n");
    openWindow();
    mark(store->left(), {"data.bin", "sub"});
    coordinator().toggle();
    ASSERT_TRUE(panelShown());
    ASSERT_TRUE(pumpUntil([&] { return panel()->shownLoadCount() == 1; }));
    // Folders are listed first.
    EXPECT_EQ(panel()->windowTitle(), "sub");
    EXPECT_EQ(panel()->previewView().body(), PreviewView::Body::state);
    ASSERT_TRUE(panel()->previewView().stateView().model());
    EXPECT_EQ(panel()->previewView().stateView().model()->kind, PreviewStateModel::Kind::folder);
    saveScreenshot(*panel(), QStringLiteral("quicklook-panel-folder"));
    QTest::keyClick(panel(), Qt::Key_Right);
    ASSERT_TRUE(pumpUntil([&] { return panel()->shownLoadCount() == 2; }));
    EXPECT_EQ(panel()->windowTitle(), "data.bin");
    EXPECT_EQ(panel()->previewView().body(), PreviewView::Body::hex);
    saveScreenshot(*panel(), QStringLiteral("quicklook-panel-hex"));
    // Right at the end stays there; Left goes back.
    QTest::keyClick(panel(), Qt::Key_Right);
    EXPECT_EQ(panel()->currentIndex(), 1);
    QTest::keyClick(panel(), Qt::Key_Left);
    EXPECT_EQ(panel()->currentIndex(), 0);

    window->close();
    pump();
    EXPECT_FALSE(panelShown());
}

}  // namespace zorvik::paneui::testing::quicklookpanel
