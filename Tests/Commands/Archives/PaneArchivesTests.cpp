// Archives in a pane, end to end: real archive files in a temporary folder, the real registry,
// archive file system and routing file system, a pane store on a manual main queue.

#include "ArchiveFS/Backend/ArchiveFileSystem.h"
#include "ArchiveFS/Registry/ArchiveRegistry.h"
#include "Commands/Archives/ArchiveOpening.h"
#include "Commands/Archives/ArchivePaneHooks.h"
#include "Commands/Archives/RegistryArchives.h"
#include "Commands/Archives/WindowArchiveBook.h"
#include "Commands/CommandServices.h"
#include "Commands/Pane/PaneStore.h"
#include "Commands/Support/ArchivePaneFixture.h"
#include "Commands/Workspace/WorkspaceSnapshot.h"
#include "FileKitCore/Concurrency/MainQueue.h"
#include "FileKitCore/Concurrency/WorkerPool.h"
#include "FileKitCore/RoutingFileSystem.h"
#include "LocalFS/LocalFS.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace ZORVIK_UNITY_ID {

using namespace zorvik::commands;
using namespace zorvik::filekitcore;
namespace archivefs = zorvik::archivefs;
namespace localfs = zorvik::localfs;
namespace fs = std::filesystem;

class PaneArchivesTest : public zorvik::testsupport::ArchivePaneFixture {
protected:
    std::vector<ArchiveID> dropped;

    PaneArchivesTest() {
        book->onArchiveDropped = [this](const ArchiveID& id) { dropped.push_back(id); };
    }
    std::optional<std::string> cursorName() const {
        auto item = store->cursorItem();
        return item ? std::optional(item->name) : std::nullopt;
    }
    ArchiveOpening::Services services() const { return {presenter, opener}; }
    void enter(const FSPath& file) {
        bool done = false;
        ArchiveOpening::openLocalFile(file, *store, services(), [&] { done = true; });
        ASSERT_TRUE(pumpUntil([&] { return done; }));
        settle();
    }
    std::optional<ArchiveOpenResult> openArchive(const FSPath& file, const std::function<void()>& meanwhile = {}) {
        std::optional<ArchiveOpenResult> result;
        store->openArchive(file, true, [&](ArchiveOpenResult r) { result = r; });
        if (meanwhile) meanwhile();
        EXPECT_TRUE(pumpUntil([&] { return result.has_value(); }));
        return result;
    }
};

TEST_F(PaneArchivesTest, EntersZipTarGzAnd7zAndReturnsWithTheCursorOnTheFile) {
    const std::vector<FSPath> archives{pack("a.zip", "--format zip"), pack("b.tar.gz", "-z"),
                                       pack("c.7z", "--format 7zip")};
    open();
    for (const auto& file : archives) {
        enter(file);
        ASSERT_TRUE(store->pane().location.path.isArchive()) << file.posix();
        EXPECT_EQ(names(), (std::vector<std::string>{"docs", "hello.txt"})) << file.posix();
        EXPECT_EQ(store->archiveOriginChain(store->pane().location.path), std::vector<FSPath>{file});
        EXPECT_EQ(store->outermostArchiveOrigin(store->pane().location.path), file);

        store->goToParent();
        settle();
        EXPECT_EQ(store->pane().location.path, FSPath::local(dir.string()));
        EXPECT_EQ(cursorName(), file.lastComponent());
    }
    // Back in the folder, no tab keeps the archives, but the history does.
    EXPECT_TRUE(dropped.empty());
    EXPECT_TRUE(presenter->questions.empty());
    EXPECT_TRUE(opener->opened.empty());
}

TEST_F(PaneArchivesTest, OrdinaryAndRefusedFiles) {
    std::ofstream(dir / "notes.txt") << "n";
    std::ofstream(dir / "data.tar.zst") << "z";
    std::ofstream(dir / "fake.zip") << "not really";
    open();

    enter(path("notes.txt"));
    EXPECT_EQ(opener->opened, std::vector<FSPath>{path("notes.txt")});

    enter(path("data.tar.zst"));  // declined: nothing happens
    ASSERT_EQ(presenter->questions.size(), 1u);
    EXPECT_EQ(presenter->questions[0].message,
              "„data.tar.zst“ ist mit Zstandard komprimiert. Zorvik liest diese Archive nicht.");
    EXPECT_EQ(opener->opened.size(), 1u);

    presenter->proceed = true;
    enter(path("fake.zip"));
    ASSERT_EQ(presenter->questions.size(), 2u);
    EXPECT_EQ(presenter->questions[1].message, "„fake.zip“ lässt sich nicht als Archiv lesen.");
    EXPECT_EQ(opener->opened.back(), path("fake.zip"));
    EXPECT_TRUE(store->pane().location.path.isLocal());
    EXPECT_TRUE(presenter->errors.empty());

    // The open-as-archive command does not look at the name.
    presenter->proceed = false;
    bool done = false;
    ArchiveOpening::openAsArchive(path("notes.txt"), *store, services(), [&] { done = true; });
    ASSERT_TRUE(pumpUntil([&] { return done; }));
    EXPECT_EQ(presenter->questions.size(), 3u);
}

TEST_F(PaneArchivesTest, UnreadableArchiveFailsWithTheAccessErrno) {
    open();
    // A server path never reaches the registry.
    auto server = openArchive(FSPath(FSEndpoint::sftp(SFTPConnectionID()), "/a.zip"));
    EXPECT_EQ(server, ArchiveOpenResult::failed(ENOTSUP));

    auto missing = openArchive(path("missing.zip"));
    EXPECT_EQ(missing, ArchiveOpenResult::failed(ENOENT));
}

TEST_F(PaneArchivesTest, MovingOnDuringRegistrationReleasesTheArchive) {
    pack("a.zip", "--format zip");
    open();
    auto result = openArchive(path("a.zip"), [&] { store->openTab(); });
    EXPECT_EQ(result, ArchiveOpenResult::failed(ECANCELED));
    EXPECT_EQ(dropped.size(), 1u);
    EXPECT_TRUE(book->opening().empty());
    for (const auto& tab : store->stack().tabs) EXPECT_TRUE(tab.pane.location.path.isLocal());
}

TEST_F(PaneArchivesTest, DeletedArchiveFileLeavesToItsFolder) {
    const FSPath file = pack("a.zip", "--format zip");
    std::ofstream(dir / "other.txt") << "o";
    open();
    enter(file);
    const ArchiveID id = *store->pane().location.path.endpoint().archiveID();
    fs::remove(dir / "a.zip");

    bool left = false;
    store->leaveArchiveIfFileIsGone([&](bool l) { left = l; });
    ASSERT_TRUE(pumpUntil([&] { return left; }));
    settle();
    EXPECT_EQ(store->pane().location.path, FSPath::local(dir.string()));
    EXPECT_EQ(dropped, std::vector<ArchiveID>{id});
    EXPECT_FALSE(book->origin(id));
}

TEST_F(PaneArchivesTest, MissingArchiveFileIsLeftAtOnce) {
    const FSPath file = pack("a.zip", "--format zip");
    open();
    enter(file);
    const ArchiveID id = *store->pane().location.path.endpoint().archiveID();
    EXPECT_FALSE(store->leaveArchiveIfFileIsMissingNow());
    fs::remove(dir / "a.zip");
    EXPECT_TRUE(store->leaveArchiveIfFileIsMissingNow());
    EXPECT_EQ(store->pane().location.path, FSPath::local(dir.string()));
    EXPECT_EQ(dropped, std::vector<ArchiveID>{id});
}

TEST_F(PaneArchivesTest, ReplacedArchiveFileKeepsTheRowsAndShowsChanged) {
    const FSPath file = pack("a.zip", "--format zip");
    open();
    enter(file);
    const auto rows = names();
    fs::remove(dir / "a.zip");
    std::ofstream(dir / "src" / "new.txt") << "new";
    pack("a.zip", "--format zip");  // a new file under the same name
    store->archiveFileChanged();
    ASSERT_TRUE(pumpUntil([&] { return store->archiveStatus() == ArchiveStatus::changed(); }));
    EXPECT_TRUE(store->pane().location.path.isArchive());
    EXPECT_EQ(names(), rows);
}

TEST_F(PaneArchivesTest, ReopensAnArchiveTabAfterRestart) {
    pack("a.zip", "--format zip");
    open();
    const Uuid tab = store->stack().active().id;
    store->reopenArchiveAfterRestart(tab, ArchiveLocationSnapshot{(dir / "a.zip").string(), {"docs"}});
    ASSERT_TRUE(pumpUntil([&] { return store->pane().location.path.isArchive(); }));
    settle();
    EXPECT_EQ(store->pane().location.path.components(), std::vector<std::string>{"docs"});
    EXPECT_EQ(names(), std::vector<std::string>{"readme.md"});
    EXPECT_TRUE(book->opening().empty());
}

TEST_F(PaneArchivesTest, RestoredTabThatMovedOnStaysWhereTheUserWent) {
    pack("a.zip", "--format zip");
    open();
    const Uuid tab = store->stack().active().id;
    store->reopenArchiveAfterRestart(tab, ArchiveLocationSnapshot{(dir / "a.zip").string(), {}});
    store->navigate(FSPath::local((dir / "src").string()));
    ASSERT_TRUE(pumpUntil([&] { return dropped.size() == 1; }));
    EXPECT_TRUE(store->pane().location.path.isLocal());
}

TEST_F(PaneArchivesTest, RowsOfAnEntryStoredThreeTimesCarryTheVersionNote) {
    for (const char* data : {"1", "22", "333"}) {
        std::ofstream(dir / "src" / "hello.txt") << data;
        const std::string command = "cd '" + (dir / "src").string() + "' && bsdtar -rf '" + (dir / "v.tar").string() +
                                    "' hello.txt 2>/dev/null || bsdtar -cf '" + (dir / "v.tar").string() +
                                    "' hello.txt";
        ASSERT_EQ(std::system(command.c_str()), 0);
    }
    open();
    enter(path("v.tar"));
    ASSERT_EQ(store->rows().size(), 2u);  // the parent row and one entry
    const auto& row = store->rows()[1];
    ASSERT_TRUE(row.archive());
    EXPECT_EQ(row.archive()->markTexts, std::vector<std::string>{"3 Fassungen im Archiv, die letzte gilt"});
    EXPECT_FALSE(store->rows()[0].archive());
}

TEST_F(PaneArchivesTest, FollowingTheCursorDependsOnSizeAndFormat) {
    const FSPath zip = pack("a.zip", "--format zip");
    const FSPath solid = pack("c.7z", "--format 7zip");
    const FSPath tar = pack("b.tar", "");
    open();
    auto follows = [&](const FSPath& file, std::optional<std::int64_t> size) {
        enter(file);
        const FSPath entry = store->pane().location.path.appending("hello.txt");
        std::optional<bool> answer;
        book->followsInPanes(entry, size, [&](bool a) { answer = a; });
        EXPECT_TRUE(pumpUntil([&] { return answer.has_value(); }));
        store->goToParent();
        settle();
        return answer.value_or(false);
    };
    EXPECT_TRUE(follows(zip, 104'857'599));
    EXPECT_FALSE(follows(zip, 104'857'600));
    EXPECT_FALSE(follows(zip, std::nullopt));
    EXPECT_FALSE(follows(tar, 5));
    EXPECT_FALSE(follows(solid, 5));
    std::optional<bool> local;
    book->followsInPanes(zip, 5, [&](bool a) { local = a; });
    EXPECT_EQ(local, false);
}

}  // namespace ZORVIK_UNITY_ID
