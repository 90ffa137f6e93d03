// Opening archive entries and server files from a window: a workspace with the real archive book,
// view-copy cache and queue, a server backend in memory, and an opener that records its paths.

#include "ArchiveFS/Backend/ArchiveFileSystem.h"
#include "ArchiveFS/Registry/ArchiveRegistry.h"
#include "ArchiveFS/Support/ArchiveFixtures.h"
#include "Commands/Archives/ArchivePasswordPrompting.h"
#include "Commands/Archives/RegistryArchives.h"
#include "Commands/Archives/WindowArchiveBook.h"
#include "Commands/CommandSets/EnterCommands.h"
#include "Commands/Jobs/JobTracker.h"
#include "Commands/RemoteView/QuickViewArchiveHosting.h"
#include "Commands/RemoteView/ViewCopyCache.h"
#include "Commands/Workspace/SpaceBook.h"
#include "Commands/Support/RecordingDialogs.h"
#include "Commands/Workspace/WorkspaceFixture.h"
#include "FileKitCore/RoutingFileSystem.h"
#include "FileKitCore/Support/MemoryFileSystem.h"
#include "FileOps/Queue/FileOperationQueue.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

namespace ZORVIK_UNITY_ID {

using namespace zorvik::commands;
using namespace zorvik::filekitcore;
using namespace zorvik::testsupport;
using zorvik::archivefs::ArchiveEntryKind;
using zorvik::archivefs::ArchiveWriteFormat;
using zorvik::archivefs::testing::makeArchive;

class OneServer final : public RemoteBackendRegistry {
public:
    std::shared_ptr<zorvik::testsupport::MemoryFileSystem> server = std::make_shared<zorvik::testsupport::MemoryFileSystem>();
    std::shared_ptr<FileSystem> remoteFileSystem(const SFTPConnectionID&) override { return server; }
};

class RecordingQuickViewHost final : public QuickViewArchiveHosting {
public:
    std::optional<FSPath> card;
    std::vector<std::pair<std::string, FSPath>> shownCopies;
    std::optional<FSPath> archiveCardPath() const override { return card; }
    void showArchiveCopy(const std::string& copy, const FSPath& entry) override { shownCopies.emplace_back(copy, entry); }
};

class ArchiveQuickView : public WorkspaceFixture {
protected:
    std::shared_ptr<zorvik::archivefs::ArchiveRegistry> registry = std::make_shared<zorvik::archivefs::ArchiveRegistry>();
    std::shared_ptr<zorvik::archivefs::ArchiveFileSystem> archiveFS = std::make_shared<zorvik::archivefs::ArchiveFileSystem>(
        registry, local, zorvik::archivefs::ArchiveIndexBuilder::PartialPolicy::standard(), std::chrono::seconds(1),
        std::chrono::milliseconds(250));
    std::shared_ptr<OneServer> remotes = std::make_shared<OneServer>();
    std::shared_ptr<RoutingFileSystem> routing = std::make_shared<RoutingFileSystem>(local, remotes, archiveFS);
    std::shared_ptr<RecordingOpener> opener = std::make_shared<RecordingOpener>();
    std::shared_ptr<WindowArchiveBook> windowBook =
        WindowArchiveBook::make(std::make_shared<RegistryArchives>(registry), queue, workers);
    ArchiveID tar;
    ArchiveID zip;

    ArchiveID open(const std::filesystem::path& file) {
        auto id = windowBook->registry()->registerArchive(FSPath::local(file.string()), file.string(), std::nullopt);
        EXPECT_TRUE(id) << id.error().describe();
        windowBook->noteOrigin(*id, FSPath::local(file.string()), std::nullopt);
        return *id;
    }
    void SetUp() override {
        tar = open(makeArchive(temp.path() / "a.tar", {{"entry.txt", ArchiveEntryKind::file, "tar text"},
                                                       {"other.txt", ArchiveEntryKind::file, "other"},
                                                       {"dir/", ArchiveEntryKind::directory}}));
        zip = open(makeArchive(temp.path() / "a.zip", {{"small.txt", ArchiveEntryKind::file, "small"}},
                               ArchiveWriteFormat::zip));
        jobQueue = zorvik::fileops::FileOperationQueue::make({});
        auto c = config(FSPath(FSEndpoint::archive(tar), "/"), folder("right"));
        c.services.fileSystem = routing;
        c.services.opener = opener;
        c.services.archives = windowBook;
        store = WorkspaceStore::make(std::move(c));
        settle();
        ViewCopyCache::Options options;
        options.freeSpace = [](const std::string&) { return std::optional<std::int64_t>(); };
        options.book = std::make_shared<SpaceBook>([](const std::string& p) { return zorvik::fileops::VolumeKey::plain(p); });
        store->setRemoteViewCache(
            std::make_shared<ViewCopyCache>((temp.path() / "cache" / "RemoteView").string(), routing, std::move(options)));
    }
    void TearDown() override {
        for (const auto& job : store->jobs().jobs()) jobQueue->awaitCompletion(job.id);
    }
    void cursorOn(const FSPath& folder, const std::string& name) {
        store->left().navigate(folder, name);
        pumpUntil([&] {
            const auto item = store->left().cursorItem();
            return item && item->name == name;
        });
        std::string seen;
        for (const auto& e : store->left().visibleEntries()) seen += e.name + " ";
        for (const auto& s : shown) seen += "| " + s.text;
        seen += " @" + store->left().stack().active().pane.location.path.posix() + " rows=" + std::to_string(store->left().rowCount());
        ASSERT_TRUE(store->left().cursorItem()) << seen;
        ASSERT_EQ(store->left().cursorItem()->name, name);
    }
    bool f3() {
        std::optional<bool> handled;
        store->toggleQuickViewLoadingArchiveEntry([&](bool h) { handled = h; });
        EXPECT_TRUE(pumpUntil([&] { return handled.has_value(); }));
        return handled.value_or(false);
    }
    static FSPath in(const ArchiveID& id, const std::string& path) { return FSPath(FSEndpoint::archive(id), path); }
};

TEST_F(ArchiveQuickView, ArchiveEntriesAndServerFilesOnEnterOpenAsSealedViewCopies) {
    auto opening = store->services().archiveFileOpening;
    ASSERT_TRUE(opening) << "installing the cache wires the opening through view copies";
    opening->openInDefaultApp(in(zip, "/small.txt"));
    ASSERT_TRUE(pumpUntil([&] { return opener->opened.size() == 1; }));
    const std::string cacheRoot = (temp.path() / "cache" / "RemoteView").string() + "/";
    auto sealedBelowRoot = [&](const FSPath& copy) {
        struct stat st {};
        EXPECT_TRUE(copy.isLocal());
        EXPECT_TRUE(copy.posix().starts_with(cacheRoot)) << copy.posix();
        ASSERT_EQ(::stat(copy.posix().c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0444u);
    };
    sealedBelowRoot(opener->opened[0]);
    EXPECT_EQ(zorvik::archivefs::testing::readAll(opener->opened[0].posix()), "small");

    const FSPath remote(FSEndpoint::sftp(SFTPConnectionID{Uuid::random()}), "/home/u/notes.txt");
    remotes->server->putFile(remote, "from the server");
    // Enter on the server file, as in a pane showing the server folder.
    cursorOn(*remote.parent(), "notes.txt");
    store->setActiveSide(PaneSide::left);
    EnterCommands::enter(*store, std::nullopt, [] {});
    // The download is a queued job: run the main thread and the tracker's polls, bounded.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (opener->opened.size() < 2 && std::chrono::steady_clock::now() < limit) {
        queue.drain();
        clock.advance(std::chrono::milliseconds(250));
        queue.waitForWork(std::chrono::milliseconds(50));
    }
    ASSERT_EQ(opener->opened.size(), 2u) << (shown.empty() ? std::string("nothing shown") : shown.back().text);
    sealedBelowRoot(opener->opened[1]);
    EXPECT_EQ(zorvik::archivefs::testing::readAll(opener->opened[1].posix()), "from the server");
}

// F3 on an archive listing: entries the quick view cannot read straight from the archive are
// extracted and handed to it; everything else is left to the plain toggle.
TEST_F(ArchiveQuickView, F3ExtractsEntriesTheQuickViewCannotReadDirectly) {
    const FSPath tarRoot = in(tar, "/");
    cursorOn(in(zip, "/"), "small.txt");
    cursorOn(tarRoot, "entry.txt");
    EXPECT_FALSE(f3()) << "no quick view attached";

    auto host = std::make_shared<RecordingQuickViewHost>();
    store->quickViewArchiveHost = host;
    cursorOn(tarRoot, "dir");
    EXPECT_FALSE(f3()) << "a folder";
    cursorOn(in(zip, "/"), "small.txt");
    EXPECT_FALSE(f3()) << "a small ZIP entry is read straight from the archive";
    EXPECT_FALSE(store->quickViewSide());

    // Quick view off, a tar entry: the quick view opens on the other side and shows the copy.
    cursorOn(tarRoot, "entry.txt");
    store->setActiveSide(PaneSide::left);
    EXPECT_TRUE(f3());
    EXPECT_EQ(store->quickViewSide(), PaneSide::right);
    ASSERT_TRUE(pumpUntil([&] { return host->shownCopies.size() == 1; }));
    EXPECT_EQ(host->shownCopies[0].second, in(tar, "/entry.txt"));
    EXPECT_EQ(zorvik::archivefs::testing::readAll(host->shownCopies[0].first), "tar text");

    // Quick view on: only the entry whose card it shows is loaded; another entry closes it.
    cursorOn(tarRoot, "other.txt");
    host->card = in(tar, "/entry.txt");
    EXPECT_FALSE(f3()) << "the card belongs to another entry";
    host->card = in(tar, "/other.txt");
    EXPECT_TRUE(f3());
    ASSERT_TRUE(pumpUntil([&] { return host->shownCopies.size() == 2; }));
    EXPECT_EQ(zorvik::archivefs::testing::readAll(host->shownCopies[1].first), "other");
}

}  // namespace ZORVIK_UNITY_ID
