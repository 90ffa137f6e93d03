// The pane store over the local backend, on real folders.

#include "Commands/Command.h"
#include "Commands/Support/PaneFixture.h"
#include "LocalFS/LocalFS.h"
#include "Platform/TempFolder.h"

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>

using namespace zorvik::testsupport;

namespace ZORVIK_UNITY_ID {

class PaneLocalFolderTest : public PaneFixture {
protected:
    zorvik::platform::testing::TempFolder temp;
    std::shared_ptr<zorvik::localfs::LocalFS> local = std::make_shared<zorvik::localfs::LocalFS>(nullptr);

    void touch(const char* name, const std::string& bytes = {}) {
        int fd = ::open((temp.path() / name).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        ::close(fd);
    }
    void openLocal() {
        auto c = config();
        c.fileSystem = local;
        store = PaneStore::make(c, FSPath::local(temp.path().string()));
        settle();
    }
    std::optional<CursorRow> rowOf(const std::string& name) {
        for (auto& i : store->pane().entries) {
            if (i.name == name) return CursorRow::item(store->pane().key(i));
        }
        return std::nullopt;
    }
};

TEST_F(PaneLocalFolderTest, HardLinksInOneFolderAreTwoEntries) {
    touch("a", "same bytes");
    ASSERT_EQ(::link((temp.path() / "a").c_str(), (temp.path() / "b").c_str()), 0);
    touch("c");
    openLocal();
    ASSERT_EQ(names(), (std::vector<std::string>{"a", "b", "c"}));
    ASSERT_NE(rowOf("a"), rowOf("b"));

    store->setCursor(rowOf("a"));
    EXPECT_EQ(store->toggleMarkAndAdvance(), MarkToggleOutcome::marked);
    EXPECT_EQ(cursorName(), "b");
    EXPECT_EQ(markedNames(), (std::set<std::string>{"a"}));
    EXPECT_EQ(store->effectiveSelection().size(), 1u);
    EXPECT_EQ(store->path(*store->effectiveSelection().begin()).lastComponent(), "a");

    // An entry without a twin is still followed by its id through a rename on disk.
    store->setCursor(rowOf("c"));
    std::filesystem::rename(temp.path() / "c", temp.path() / "d");
    store->refresh();
    settle();
    EXPECT_EQ(cursorName(), "d");
    EXPECT_EQ(markedNames(), (std::set<std::string>{"a"}));
}

// Planning compares the listed identity with the disk: a twin must be listed with its own.
TEST_F(PaneLocalFolderTest, HardLinkTwinsAreListedWithTheirRealIdentity) {
    touch("a", "same bytes");
    ASSERT_EQ(::link((temp.path() / "a").c_str(), (temp.path() / "b").c_str()), 0);
    openLocal();
    store->setMarked({*rowOf("a")->itemID(), *rowOf("b")->itemID()});
    CommandContext context;
    context.source = store->pane();
    context.effectiveSelection = store->effectiveSelection();
    const auto identities = context.listedIdentities();
    ASSERT_EQ(identities.size(), 2u);
    for (const char* name : {"a", "b"}) {
        const FSPath path = FSPath::local((temp.path() / name).string());
        auto onDisk = local->stat(path);
        ASSERT_TRUE(onDisk);
        EXPECT_EQ(identities.at(path).id, onDisk->id) << name;
    }
    EXPECT_EQ(store->row(1).id, *rowOf("a"));
    EXPECT_EQ(store->row(2).id, *rowOf("b"));
}

TEST_F(PaneLocalFolderTest, DeletedCursorEntryGivesWayToItsNeighbour) {
    for (const char* n : {"one", "three", "two"}) touch(n);
    std::filesystem::create_directory(temp.path() / "sub");
    openLocal();
    EXPECT_EQ(names(), (std::vector<std::string>{"sub", "one", "three", "two"}));
    store->setCursor(rowOf("three"));
    std::filesystem::remove(temp.path() / "three");
    store->refresh();
    settle();
    EXPECT_EQ(cursorName(), "two");

    store->setCursor(rowOf("sub"));
    EXPECT_EQ(store->enterCursorItem(), std::nullopt);
    settle();
    EXPECT_EQ(store->pane().listing, ListingState::complete(0));
    EXPECT_TRUE(store->pane().entries.empty());
    store->goToParent();
    settle();
    EXPECT_EQ(cursorName(), "sub");
}

TEST_F(PaneLocalFolderTest, MissingFolderFailsWithItsErrno) {
    auto c = config();
    c.fileSystem = local;
    store = PaneStore::make(c, FSPath::local((temp.path() / "gone").string()));
    settle();
    EXPECT_EQ(store->pane().listing, ListingState::failed(ENOENT));
}

}  // namespace
