// Archive entries in the quick view of a real window: 7z archives made by the test, read through
// the real archive file system, book and view-copy cache. An entry the panes cannot follow shows
// the "Im Archiv mit F3 ansehen" card; F3 on it fetches a view copy that the quick view shows in
// the entry's place until the cursor leaves, the copy vanishes or the quick view closes.

#include "PaneUI/Window/WindowFixture.h"

#include "ArchiveFS/Support/ArchiveFixtures.h"
#include "Commands/Archives/RegistryArchives.h"
#include "Commands/Archives/WindowArchiveBook.h"
#include "Commands/Editor/EditorStore.h"
#include "Commands/Pane/PaneStore.h"
#include "Commands/RemoteView/QuickViewArchiveHosting.h"
#include "Commands/RemoteView/ViewCopyCache.h"
#include "Commands/Workspace/SpaceBook.h"
#include "FileKitCore/Concurrency/MainQueueDelay.h"
#include "FileKitCore/RoutingFileSystem.h"
#include "PaneUI/Preview/PreviewStateView.h"
#include "PaneUI/Preview/PreviewTextView.h"
#include "PaneUI/Preview/PreviewView.h"
#include "PaneUI/QuickView/QuickViewState.h"
#include "PaneUI/Support/Screenshots.h"
#include "Preview/PreviewLimits.h"

#include <condition_variable>
#include <cstdlib>
#include <mutex>

namespace zorvik::paneui::testing::quickviewarchives {

namespace fs = std::filesystem;
using commands::PaneSide;
using commands::QuickViewArchiveHosting;
using filekitcore::ArchiveID;
using filekitcore::FSEndpoint;
using filekitcore::FSPath;
using namespace std::chrono_literals;

// Stands between the workspace and the window's host: counts the copies handed over and passes
// everything on.
class CountingHost final : public QuickViewArchiveHosting {
public:
    explicit CountingHost(std::shared_ptr<QuickViewArchiveHosting> real) : real_(std::move(real)) {}
    int copiesHandedOver = 0;
    std::optional<FSPath> archiveCardPath() const override { return real_->archiveCardPath(); }
    void showArchiveCopy(const std::string& copy, const FSPath& entry) override {
        ++copiesHandedOver;
        real_->showArchiveCopy(copy, entry);
    }

private:
    std::shared_ptr<QuickViewArchiveHosting> real_;
};

// Keeps every thread of a pool busy from its making until its end, so that work submitted
// meanwhile waits; the threads are let go at the latest after half a minute.
class HeldWorkers {
public:
    HeldWorkers(filekitcore::WorkerPool& pool, int threads) {
        for (int i = 0; i < threads; ++i) {
            pool.submit([this] {
                std::unique_lock lock(mutex_);
                ++arrived_;
                changed_.notify_all();
                changed_.wait_for(lock, 30s, [&] { return released_; });
                ++left_;
                changed_.notify_all();
            });
        }
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, 30s, [&] { return arrived_ == threads; });
        threads_ = threads;
    }
    ~HeldWorkers() {
        std::unique_lock lock(mutex_);
        released_ = true;
        changed_.notify_all();
        changed_.wait_for(lock, 30s, [&] { return left_ == arrived_; });
    }
    bool allHeld() {
        std::lock_guard lock(mutex_);
        return arrived_ == threads_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int arrived_ = 0;
    int left_ = 0;
    int threads_ = -1;
    bool released_ = false;
};

class QuickViewArchiveTest : public WindowFixture {
protected:
    std::shared_ptr<archivefs::ArchiveRegistry> registry = std::make_shared<archivefs::ArchiveRegistry>();
    std::shared_ptr<archivefs::ArchiveFileSystem> archiveFS = std::make_shared<archivefs::ArchiveFileSystem>(
        registry, local, archivefs::ArchiveIndexBuilder::PartialPolicy::standard(), 1s, 250ms);
    std::shared_ptr<commands::WindowArchiveBook> windowBook =
        commands::WindowArchiveBook::make(std::make_shared<commands::RegistryArchives>(registry), queue, workers);
    filekitcore::ManualClock quickClock;
    std::shared_ptr<CountingHost> counting;
    // The threads of the workspace's pool (the fixture's `workers`).
    static constexpr int workerCount = 4;

    ~QuickViewArchiveTest() override {
        if (store && store->editorSide()) store->performCloseEditor();
        window.reset();
        queue.drain();
    }

    fs::path cacheRoot() { return temp.path() / "cache" / "RemoteView"; }

    // A solid 7z archive of the files under `source`, made by the archiver's command-line tool.
    fs::path sevenZip(const std::string& name, const fs::path& source) {
        const fs::path file = temp.path() / name;
        const std::string line = "cd '" + source.string() + "' && 7z a -bd -y '" + file.string() + "' . >/dev/null 2>&1";
        EXPECT_EQ(std::system(line.c_str()), 0) << line;
        return file;
    }
    ArchiveID registerArchive(const fs::path& file) {
        auto id = windowBook->registry()->registerArchive(FSPath::local(file.string()), file.string(), std::nullopt);
        EXPECT_TRUE(id) << id.error().describe();
        windowBook->noteOrigin(*id, FSPath::local(file.string()), std::nullopt);
        return *id;
    }
    static FSPath in(const ArchiveID& id, const std::string& path) { return FSPath(FSEndpoint::archive(id), path); }

    // notiz.txt and zweite.txt in a 7z, the window with the left pane on the archive's root.
    ArchiveID openOnArchive() {
        write(temp.path() / "src" / "notiz.txt", "Hallo aus dem Archiv\nzweite Zeile\n");
        write(temp.path() / "src" / "zweite.txt", "noch ein Eintrag\n");
        const ArchiveID id = registerArchive(sevenZip("a.7z", temp.path() / "src"));
        fileSystem = std::make_shared<filekitcore::RoutingFileSystem>(local, nullptr, archiveFS);
        open(folder("files"), folder("other"));
        store->services().archives = windowBook;
        commands::ViewCopyCache::Options options;
        options.freeSpace = [](const std::string&) { return std::optional<std::int64_t>(); };
        options.book = std::make_shared<commands::SpaceBook>(
            [](const std::string& p) { return fileops::VolumeKey::plain(p); });
        store->setRemoteViewCache(
            std::make_shared<commands::ViewCopyCache>(cacheRoot().string(), store->services().fileSystem, std::move(options)));
        window->quickView().clock = &quickClock;
        counting = std::make_shared<CountingHost>(store->quickViewArchiveHost.lock());
        store->quickViewArchiveHost = counting;
        store->setActiveSide(PaneSide::left);
        cursorOn(in(id, "/"), "notiz.txt");
        return id;
    }

    QuickViewState& state() { return window->quickView(); }
    PreviewView& view() { return pane(PaneSide::right).previewView(); }
    QuickViewArchiveHosting& host() { return *counting; }

    void cursorOn(const FSPath& folder, const std::string& name) {
        store->left().navigate(folder, name);
        ASSERT_TRUE(pumpUntil([&] {
            const auto item = store->left().cursorItem();
            return item && item->name == name;
        })) << name;
    }
    // The left table has the keyboard, as after a click into it; then F3.
    void f3() {
        table(PaneSide::left).setFocus();
        pump();
        press(Qt::Key_F3);
    }
    // Runs the quick view's clock past every debounce until `done` holds and no run is under way.
    bool settleUntil(const std::function<bool()>& done) {
        return pumpUntil([&] {
            if (state().task && state().task->debounce.isPending()) {
                quickClock.advance(preview::PreviewLimits::debounce);
                filekitcore::MainQueueDelay::settle(quickClock, 1s);
            }
            return !state().task && done();
        });
    }
    bool showsCard() {
        if (view().body() != PreviewView::Body::state || !view().stateView().model()) return false;
        const auto& model = *view().stateView().model();
        return model.kind == PreviewStateModel::Kind::inArchive && model.title == "Keine Vorschau" &&
               model.message == "Im Archiv mit F3 ansehen";
    }
    bool showsText(const std::string& text) {
        return view().body() == PreviewView::Body::text && view().textItem() &&
               view().textItem()->rfind(cacheRoot().string(), 0) == 0 && shownText() == text;
    }
    std::string shownText() { return view().textView().string().toStdString(); }
    int copiesInCache() {
        int count = 0;
        if (!fs::exists(cacheRoot())) return 0;
        for (const auto& entry : fs::recursive_directory_iterator(cacheRoot()))
            if (entry.is_regular_file()) ++count;
        return count;
    }
};

TEST_F(QuickViewArchiveTest, TheCardThenF3ShowsTheCopyInTheEntrysPlaceAndF3AgainCloses) {
    const ArchiveID id = openOnArchive();
    const FSPath entry = in(id, "/notiz.txt");
    store->setQuickViewSide(PaneSide::right);
    ASSERT_TRUE(settleUntil([&] { return showsCard(); }));
    EXPECT_EQ(host().archiveCardPath(), entry);
    EXPECT_EQ(pane(PaneSide::right).previewHeadModel().name, "notiz.txt");
    saveScreenshot(*window, "quickview-archive-card");

    f3();
    ASSERT_TRUE(settleUntil([&] { return showsText("Hallo aus dem Archiv\nzweite Zeile\n"); }));
    EXPECT_EQ(counting->copiesHandedOver, 1);
    EXPECT_EQ(host().archiveCardPath(), std::nullopt);
    ASSERT_TRUE(state().archiveCopy);
    EXPECT_EQ(state().archiveCopy->path, entry);
    const std::string copy = state().archiveCopy->url;
    // The entry keeps its name in the head; the pane stays in the archive, the quick view open.
    EXPECT_EQ(pane(PaneSide::right).previewHeadModel().name, "notiz.txt");
    EXPECT_EQ(store->left().pane().location.path, in(id, "/"));
    EXPECT_EQ(store->quickViewSide(), PaneSide::right);
    saveScreenshot(*window, "quickview-archive-copy");

    // F3 on the copy finds no card: the quick view closes and forgets the copy.
    f3();
    ASSERT_TRUE(pumpUntil([&] { return !store->quickViewSide() && !state().side; }));
    EXPECT_FALSE(state().archiveCopy);
    EXPECT_FALSE(state().archiveCard);
    EXPECT_EQ(counting->copiesHandedOver, 1);
    EXPECT_EQ(host().archiveCardPath(), std::nullopt);

    // Opened again it shows the card, not the copy (which stays in the cache).
    store->setQuickViewSide(PaneSide::right);
    ASSERT_TRUE(settleUntil([&] { return showsCard(); }));
    EXPECT_EQ(host().archiveCardPath(), entry);
    EXPECT_TRUE(fs::exists(copy));
}

TEST_F(QuickViewArchiveTest, TheCopyIsForgottenWhenTheCursorLeavesAndWhenItsFileVanishes) {
    const ArchiveID id = openOnArchive();
    store->setQuickViewSide(PaneSide::right);
    ASSERT_TRUE(settleUntil([&] { return showsCard(); }));
    f3();
    ASSERT_TRUE(settleUntil([&] { return showsText("Hallo aus dem Archiv\nzweite Zeile\n"); }));

    // Away: the other entry has its own card; back: the card again, no copy.
    cursorOn(in(id, "/"), "zweite.txt");
    ASSERT_TRUE(settleUntil([&] { return showsCard() && host().archiveCardPath() == in(id, "/zweite.txt"); }));
    EXPECT_FALSE(state().archiveCopy);
    cursorOn(in(id, "/"), "notiz.txt");
    ASSERT_TRUE(settleUntil([&] { return showsCard() && host().archiveCardPath() == in(id, "/notiz.txt"); }));
    EXPECT_FALSE(state().archiveCopy);

    // F3 again (the cache may hand out the same file); then the cache loses the file.
    f3();
    ASSERT_TRUE(settleUntil([&] { return showsText("Hallo aus dem Archiv\nzweite Zeile\n"); }));
    ASSERT_TRUE(state().archiveCopy);
    const std::string copy = state().archiveCopy->url;
    ASSERT_TRUE(fs::remove(copy));
    window->schedulePreviewUpdate();
    EXPECT_FALSE(state().archiveCopy);
    ASSERT_TRUE(settleUntil([&] { return showsCard(); }));
    EXPECT_EQ(host().archiveCardPath(), in(id, "/notiz.txt"));
}

// F3 with the quick view off: an entry the panes cannot follow opens the quick view on the copy;
// a small ZIP entry, which the panes follow, only opens it and is read from the archive.
TEST_F(QuickViewArchiveTest, F3WithTheQuickViewOffOpensItOnTheCopyOrOnTheFollowedEntry) {
    openOnArchive();
    EXPECT_EQ(host().archiveCardPath(), std::nullopt);
    f3();
    ASSERT_TRUE(settleUntil([&] { return showsText("Hallo aus dem Archiv\nzweite Zeile\n"); }));
    EXPECT_EQ(store->quickViewSide(), PaneSide::right);
    EXPECT_EQ(counting->copiesHandedOver, 1);
    f3();
    ASSERT_TRUE(pumpUntil([&] { return !store->quickViewSide() && !state().side; }));

    const ArchiveID zip = registerArchive(archivefs::testing::makeArchive(
        temp.path() / "a.zip", {{"klein.txt", archivefs::ArchiveEntryKind::file, "klein\n"}},
        archivefs::ArchiveWriteFormat::zip));
    cursorOn(in(zip, "/"), "klein.txt");
    f3();
    ASSERT_TRUE(settleUntil([&] { return view().body() == PreviewView::Body::text; }));
    EXPECT_EQ(store->quickViewSide(), PaneSide::right);
    EXPECT_EQ(shownText(), "klein\n");
    EXPECT_EQ(counting->copiesHandedOver, 1) << "nothing fetched";
    EXPECT_FALSE(state().archiveCopy);
    EXPECT_EQ(host().archiveCardPath(), std::nullopt);
}

// The hand-over itself: a copy for another entry than the source cursor's, or while the quick
// view is off, changes nothing and starts no run; the card's path is none while the view is off.
TEST_F(QuickViewArchiveTest, ACopyForAnotherEntryOrAClosedQuickViewChangesNothing) {
    const ArchiveID id = openOnArchive();
    write(temp.path() / "loose" / "copy.txt", "kopie\n");
    const std::string copy = (temp.path() / "loose" / "copy.txt").string();

    host().showArchiveCopy(copy, in(id, "/notiz.txt"));
    EXPECT_FALSE(state().archiveCopy);
    EXPECT_EQ(state().generation, 0);

    store->setQuickViewSide(PaneSide::right);
    ASSERT_TRUE(settleUntil([&] { return showsCard(); }));
    const int generation = state().generation;
    host().showArchiveCopy(copy, in(id, "/zweite.txt"));
    EXPECT_FALSE(state().archiveCopy);
    EXPECT_EQ(state().generation, generation);
    EXPECT_FALSE(state().task);

    store->setQuickViewSide(std::nullopt);
    EXPECT_EQ(host().archiveCardPath(), std::nullopt) << "off, though the window has not caught up yet";
    pump();
    EXPECT_EQ(host().archiveCardPath(), std::nullopt);
}

// A fetch is under way when the cursor moves on or the quick view closes: its copy is ignored.
// The workspace's workers are held from the moment F3's command runs until the situation has
// changed, so the copy can only come back after the change.
TEST_F(QuickViewArchiveTest, ACopyArrivingAfterTheCursorMovedOrTheQuickViewClosedIsIgnored) {
    const ArchiveID id = openOnArchive();
    store->setQuickViewSide(PaneSide::right);
    ASSERT_TRUE(settleUntil([&] { return showsCard(); }));
    std::optional<HeldWorkers> held;
    auto windowHook = store->onCommandWillPerform;
    store->onCommandWillPerform = [&](const commands::CommandID& command) {
        if (windowHook) windowHook(command);
        if (command == commands::CommandID::toggleQuickView) held.emplace(workers, workerCount);
    };

    f3();
    ASSERT_TRUE(pumpUntil([&] { return held.has_value(); }));
    ASSERT_TRUE(held->allHeld());
    commands::PaneStore& left = store->left();
    left.setCursor(commands::CursorRow::item(left.pane().key(*entry(left, "zweite.txt"))));
    pump();
    EXPECT_EQ(counting->copiesHandedOver, 0);
    held.reset();
    ASSERT_TRUE(pumpUntil([&] { return counting->copiesHandedOver == 1; }));
    ASSERT_TRUE(settleUntil([&] { return showsCard() && host().archiveCardPath() == in(id, "/zweite.txt"); }));
    EXPECT_FALSE(state().archiveCopy);
    EXPECT_EQ(store->quickViewSide(), PaneSide::right);

    f3();
    ASSERT_TRUE(pumpUntil([&] { return held.has_value(); }));
    ASSERT_TRUE(held->allHeld());
    store->setQuickViewSide(std::nullopt);
    pump();
    EXPECT_EQ(counting->copiesHandedOver, 1);
    held.reset();
    ASSERT_TRUE(pumpUntil([&] { return counting->copiesHandedOver == 2; }));
    pump();
    store->onCommandWillPerform = windowHook;
    EXPECT_FALSE(state().archiveCopy);
    EXPECT_FALSE(store->quickViewSide());
    store->setQuickViewSide(PaneSide::right);
    ASSERT_TRUE(settleUntil([&] { return showsCard(); }));
    EXPECT_EQ(host().archiveCardPath(), in(id, "/zweite.txt"));
}

// A large entry of a solid archive asks before it is unpacked; declined, the card stays and the
// quick view stays open. While an editor is open F3 fetches nothing.
TEST_F(QuickViewArchiveTest, ARefusedSizeQuestionLeavesTheCardAndAnOpenEditorFetchesNothing) {
    openOnArchive();
    // Sparse, so it costs no disk; the archive holds it in a few kilobytes.
    write(temp.path() / "large" / "gross.txt", "");
    fs::resize_file(temp.path() / "large" / "gross.txt", 104'857'600);
    const ArchiveID large = registerArchive(sevenZip("large.7z", temp.path() / "large"));
    cursorOn(in(large, "/"), "gross.txt");
    store->setQuickViewSide(PaneSide::right);
    ASSERT_TRUE(settleUntil([&] { return showsCard(); }));

    f3();
    ASSERT_TRUE(pumpUntil([&] { return presenter->confirms.size() == 1; }));
    pump();
    EXPECT_TRUE(settleUntil([&] { return showsCard(); }));
    EXPECT_EQ(store->quickViewSide(), PaneSide::right);
    EXPECT_EQ(host().archiveCardPath(), in(large, "/gross.txt"));
    EXPECT_EQ(counting->copiesHandedOver, 0);
    EXPECT_EQ(copiesInCache(), 0);

    // The editor opens beside the archive (closing the quick view); F3 on the entry then loads
    // nothing, however the plain toggle ends.
    store->editorFactory = [this](const std::shared_ptr<commands::SaveLeftovers>& leftovers) {
        return commands::EditorStore::make(leftovers, queue, workers);
    };
    store->openEditor();
    ASSERT_TRUE(pumpUntil([&] { return store->editorSide() == PaneSide::right; }));
    store->setActiveSide(PaneSide::left);
    presenter->confirmAnswers.push_back(true);
    f3();
    pump();
    EXPECT_EQ(presenter->confirms.size(), 1u);
    EXPECT_EQ(counting->copiesHandedOver, 0);
    EXPECT_EQ(copiesInCache(), 0);
    EXPECT_FALSE(state().archiveCopy);
}

}  // namespace zorvik::paneui::testing::quickviewarchives
