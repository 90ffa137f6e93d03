// The pane store over the local backend, on real folders.

#include "Commands/Command.h"
#include "Commands/NameCollation.h"
#include "Commands/Support/PaneFixture.h"
#include "LocalFS/LocalFS.h"
#include "Platform/TempFolder.h"

#include <fcntl.h>
#include <unistd.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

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

// A folder larger than one run of examinations at once: every entry once, each with its own kind,
// link target and identity, hard-link twins apart though the runs split them.
TEST_F(PaneLocalFolderTest, AFolderOfManyEntriesListsEachOnceWithWhatItIs) {
    constexpr int files = 900;
    for (int i = 0; i < files; ++i) touch(("f" + std::to_string(i)).c_str());
    std::filesystem::create_directory(temp.path() / "sub");
    std::filesystem::create_directory_symlink("sub", temp.path() / "to-sub");
    std::filesystem::create_symlink("f1", temp.path() / "to-f1");
    std::filesystem::create_symlink("nowhere", temp.path() / "dangling");
    ASSERT_EQ(::link((temp.path() / "f0").c_str(), (temp.path() / "twin-of-f0").c_str()), 0);
    openLocal();

    const auto& entries = store->pane().entries;
    ASSERT_EQ(entries.size(), static_cast<std::size_t>(files) + 5);
    std::map<std::string, FileItem> byName;
    for (const auto& entry : entries) EXPECT_TRUE(byName.emplace(entry.name, entry).second) << entry.name;
    EXPECT_EQ(entries.front().name, "sub");  // folders first
    EXPECT_EQ(byName.at("sub").kind, FileKind::directory);
    EXPECT_EQ(byName.at("to-sub").linkTarget, LinkTarget::directory);
    EXPECT_EQ(byName.at("to-f1").linkTarget, LinkTarget::file);
    EXPECT_EQ(byName.at("dangling").linkTarget, LinkTarget::broken);
    for (int i = 0; i < files; i += 97) {
        const std::string name = "f" + std::to_string(i);
        struct stat record {};
        ASSERT_EQ(::lstat((temp.path() / name).c_str(), &record), 0);
        const auto* id = byName.at(name).id.asInode();
        ASSERT_NE(id, nullptr) << name;
        EXPECT_EQ(id->ino, record.st_ino) << name;
        EXPECT_EQ(byName.at(name).kind, FileKind::file) << name;
    }
    EXPECT_EQ(byName.at("twin-of-f0").id, byName.at("f0").id);
    EXPECT_NE(rowOf("twin-of-f0"), rowOf("f0"));
}

// A folder of several batches, its names created out of order: the entries stand in the names'
// collation order (runs of digits by value, case and accents as the last difference), each
// entry with its own key, whatever thread made it.
TEST_F(PaneLocalFolderTest, AFolderOfManyEntriesStandsInTheNamesOrder) {
    constexpr int files = 4500;
    std::vector<std::string> names{"Äpfel", "apfel", "Apfel", "zebra", "Zebra", "Ölung"};
    for (int i = 0; i < files; ++i) {
        const int n = (i * 7919) % files;
        names.push_back((n % 2 ? "datei " : "Datei ") + std::to_string(n));
    }
    for (const auto& name : names) touch(name.c_str());
    openLocal();

    std::vector<std::string> listed;
    for (const auto& entry : store->pane().entries) listed.push_back(entry.name);
    std::vector<std::pair<std::string, std::string>> keyed;
    for (const auto& name : names) keyed.emplace_back(zorvik::commands::NameCollation::sortKey(name), name);
    std::sort(keyed.begin(), keyed.end());
    std::vector<std::string> expected;
    for (auto& [key, name] : keyed) expected.push_back(name);
    ASSERT_EQ(listed, expected);
    const auto at = [&](const std::string& name) { return std::find(listed.begin(), listed.end(), name) - listed.begin(); };
    EXPECT_LT(at("datei 9"), at("Datei 10"));
    EXPECT_LT(at("Datei 998"), at("datei 999"));
    EXPECT_LT(at("Apfel"), at("datei 1"));
}

// A state that still shares the entries when the listing ends (a command's context waiting for its
// answer, a snapshot) goes on sharing them: the end of the listing copies none of them.
TEST_F(PaneLocalFolderTest, EntriesSharedWhenTheListingEndsAreNotCopied) {
    constexpr std::size_t files = 300;
    for (std::size_t i = 0; i < files; ++i) touch(("f" + std::to_string(i)).c_str());
    auto c = config();
    c.fileSystem = local;
    store = PaneStore::make(c, FSPath::local(temp.path().string()));
    // The last state each change showed is held, as a command's context is while it waits, with
    // where the shown entries were kept.
    std::optional<PaneState> held;
    std::set<const std::vector<FileItem>*> listsOfAll;
    auto observation = store->observe([&](PaneStore::Change) {
        held = store->pane();
        if (held->entries.size() == files) listsOfAll.insert(&held->entries.items());
    });
    settle();
    ASSERT_TRUE(store->pane().listing.isComplete());
    ASSERT_EQ(store->pane().entries.size(), files);
    EXPECT_EQ(listsOfAll, (std::set<const std::vector<FileItem>*>{&store->pane().entries.items()}));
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
