#include "LocalFS/LocalFS.h"
#include "LocalFS/Trash.h"
#include "VolumeTopology/VolumeTopologyCache.h"
#include "LocalFS/Support/ScratchFolder.h"
#include "LocalFS/Support/ScratchMount.h"

#include "Support/FailureOf.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <functional>
#include <map>
#include <vector>

namespace zorvik::localfs {
namespace ZORVIK_UNITY_ID {

using namespace filekitcore;
using writetests::ScratchFolder;
using writetests::ScratchMount;
using writetests::entryExists;
using writetests::readFile;
using writetests::writeFile;

const std::chrono::system_clock::time_point deletedAt = std::chrono::system_clock::from_time_t(1'700'000'000);

std::string localText(std::chrono::system_clock::time_point when) {
    std::time_t t = std::chrono::system_clock::to_time_t(when);
    std::tm local{};
    ::localtime_r(&t, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    return text;
}

// A trash whose home lies in `home` and whose volumes' tops are answered by the mount table.
std::shared_ptr<Trash> trashWithHome(const std::filesystem::path& home) {
    std::map<std::string, std::string> variables{{"HOME", home.string()},
                                                 {"XDG_DATA_HOME", (home / "data").string()}};
    TrashEnvironment environment;
    environment.environment = [variables](std::string_view name) -> std::optional<std::string> {
        auto found = variables.find(std::string(name));
        if (found == variables.end()) return std::nullopt;
        return found->second;
    };
    environment.uid = ::geteuid();
    environment.now = [] { return deletedAt; };
    return std::make_shared<Trash>(environment);
}

TEST(Trash, AnEntryMovedOutOfTheTrashTakesItsInfoAlong) {
    ScratchFolder scratch;
    LocalFS fs(std::make_shared<volumetopology::VolumeTopologyCache>());
    fs.trash = trashWithHome(scratch.path());
    writeFile(scratch / "a.txt", "kept");
    auto trashed = fs.trashItem(FSPath::local((scratch / "a.txt").string()));
    ASSERT_TRUE(trashed.has_value());
    const auto info = scratch / "data" / "Trash" / "info" / "a.txt.trashinfo";
    ASSERT_TRUE(entryExists(info));
    ASSERT_TRUE(fs.relocate(*trashed, FSPath::local((scratch / "a.txt").string())).has_value());
    EXPECT_EQ(readFile(scratch / "a.txt"), "kept");
    EXPECT_FALSE(entryExists(info));

    // A folder that is merely called "files" keeps its neighbour's files.
    ASSERT_EQ(::mkdir((scratch / "files").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir((scratch / "info").c_str(), 0755), 0);
    writeFile(scratch / "files" / "b", "b");
    writeFile(scratch / "info" / "b.trashinfo", "i");
    ASSERT_TRUE(fs.relocate(FSPath::local((scratch / "files" / "b").string()), FSPath::local((scratch / "b").string())));
    EXPECT_TRUE(entryExists(scratch / "info" / "b.trashinfo"));
}

TEST(Trash, MovesIntoTheHomeTrashWithItsInfoWrittenFirst) {
    ScratchFolder scratch;
    LocalFS fs(nullptr);
    fs.trash = trashWithHome(scratch.path());
    const std::string name = "a b \xC3\xA4%.txt";
    writeFile(scratch / name, "kept");

    auto trashed = fs.trashItem(FSPath::local((scratch / name).string()));
    ASSERT_TRUE(trashed.has_value()) << trashed.error().describe();
    const auto trash = scratch / "data" / "Trash";
    EXPECT_EQ(trashed->posix(), (trash / "files" / name).string());
    EXPECT_EQ(readFile(trash / "files" / name), "kept");
    EXPECT_FALSE(entryExists(scratch / name));
    EXPECT_EQ(readFile(trash / "info" / (name + ".trashinfo")),
              "[Trash Info]\nPath=" + scratch.path().string() + "/a%20b%20%C3%A4%25.txt\nDeletionDate=" +
                  localText(deletedAt) + "\n");

    // The same name again gets a free one; a leftover without info is passed over and left alone.
    writeFile(scratch / name, "second");
    writeFile(trash / "files" / (name + ".2"), "orphan");
    auto again = fs.trashItem(FSPath::local((scratch / name).string()));
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->posix(), (trash / "files" / (name + ".3")).string());
    EXPECT_EQ(readFile(trash / "files" / (name + ".2")), "orphan");
    EXPECT_FALSE(entryExists(trash / "info" / (name + ".2.trashinfo")));
    EXPECT_TRUE(entryExists(trash / "info" / (name + ".3.trashinfo")));
}

TEST(Trash, FailuresNameThePathAndLeaveNoInfoBehind) {
    ScratchFolder scratch;
    LocalFS fs(nullptr);
    fs.trash = trashWithHome(scratch.path());
    const auto missing = FSPath::local((scratch / "absent").string());
    EXPECT_EQ(FAILURE_OF(fs.trashItem(missing)), AnyError(WriteError::posix(ENOENT, missing)));
    EXPECT_EQ(FAILURE_OF(fs.trashItem(FSPath::local("x"))), AnyError(WriteError::posix(EINVAL, FSPath::local("x"))));
    EXPECT_FALSE(entryExists(scratch / "data" / "Trash" / "info" / "absent.trashinfo"));
}

TEST(Trash, LongNamesAreShortenedSoThatTheInfoFileFits) {
    ScratchFolder scratch;
    LocalFS fs(nullptr);
    fs.trash = trashWithHome(scratch.path());
    const std::string name(250, 'n');
    writeFile(scratch / name, "x");
    auto trashed = fs.trashItem(FSPath::local((scratch / name).string()));
    ASSERT_TRUE(trashed.has_value()) << trashed.error().describe();
    EXPECT_EQ(trashed->lastComponent()->size(), 255u - 10u);
}

class OtherVolume : public ::testing::Test {
protected:
    void SetUp() override {
        std::string whyNot;
        mount_ = ScratchMount::make(ScratchMount::Kind::tmpfs, whyNot);
        if (!mount_) GTEST_SKIP() << whyNot;
    }
    std::unique_ptr<ScratchMount> mount_;
};

TEST_F(OtherVolume, UsesTheUsersTrashAtTheTopOfThatVolume) {
    ScratchFolder home;  // on another device than the mount
    LocalFS fs(nullptr);
    fs.trash = trashWithHome(home.path());
    ::mkdir((*mount_ / "sub").c_str(), 0755);
    writeFile(*mount_ / "sub" / "file", "x");

    auto trashed = fs.trashItem(FSPath::local((*mount_ / "sub" / "file").string()));
    ASSERT_TRUE(trashed.has_value()) << trashed.error().describe();
    const auto trash = *mount_ / (".Trash-" + std::to_string(::geteuid()));
    EXPECT_EQ(trashed->posix(), (trash / "files" / "file").string());
    EXPECT_EQ(readFile(trash / "info" / "file.trashinfo"),
              "[Trash Info]\nPath=sub/file\nDeletionDate=" + localText(deletedAt) + "\n");
    struct stat st {};
    ::lstat(trash.c_str(), &st);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    EXPECT_FALSE(entryExists(home / "data" / "Trash" / "files" / "file"));
}

// directoryFor names the folder that trash() then moves the entry into, and creates it.
TEST_F(OtherVolume, DirectoryForNamesTheFolderTheTrashUses) {
    ScratchFolder home;
    auto trash = trashWithHome(home.path());
    LocalFS fs(nullptr);
    fs.trash = trash;
    const auto landsIn = [&](const std::filesystem::path& file) -> std::string {
        writeFile(file, "x");
        auto trashed = fs.trashItem(FSPath::local(file.string()));
        if (!trashed) return "failed: " + trashed.error().describe();
        return trashed->parent()->parent()->posix();
    };
    const std::string homeTrash = (home / "data" / "Trash").string();
    EXPECT_EQ(trash->directoryFor((home / "new").string()), homeTrash) << "a missing entry: its folder's device";
    EXPECT_TRUE(entryExists(home / "data" / "Trash"));
    EXPECT_EQ(landsIn(home / "new"), homeTrash);

    const std::string own = (*mount_ / (".Trash-" + std::to_string(::geteuid()))).string();
    EXPECT_EQ(trash->directoryFor((*mount_ / "a").string()), own);
    struct stat st {};
    ASSERT_EQ(::lstat(own.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    EXPECT_EQ(landsIn(*mount_ / "a"), own);

    ::mkdir((*mount_ / ".Trash").c_str(), 0700);
    ::chmod((*mount_ / ".Trash").c_str(), 01777);
    const std::string shared = (*mount_ / ".Trash" / std::to_string(::geteuid())).string();
    EXPECT_EQ(trash->directoryFor((*mount_ / "b").string()), shared);
    EXPECT_EQ(landsIn(*mount_ / "b"), shared);

    EXPECT_EQ(trash->directoryFor("relative/b"), std::unexpected(EINVAL));
    EXPECT_EQ(trash->directoryFor((*mount_ / "missing" / "b").string()), std::unexpected(ENOENT));
}

TEST_F(OtherVolume, PrefersASharedStickyTrashFolder) {
    ScratchFolder home;
    LocalFS fs(nullptr);
    fs.trash = trashWithHome(home.path());
    ::mkdir((*mount_ / ".Trash").c_str(), 0700);
    ::chmod((*mount_ / ".Trash").c_str(), 01777);
    writeFile(*mount_ / "file", "x");
    auto trashed = fs.trashItem(FSPath::local((*mount_ / "file").string()));
    ASSERT_TRUE(trashed.has_value()) << trashed.error().describe();
    EXPECT_EQ(trashed->posix(), (*mount_ / ".Trash" / std::to_string(::geteuid()) / "files" / "file").string());
}

TEST_F(OtherVolume, UsesTheSharedTrashFolderOnlyWhenItIsPrivatelyOurs) {
    // Another user may plant our folder in the shared trash: then it is passed over.
    const std::string uid = std::to_string(::geteuid());
    struct Planted {
        const char* what;
        std::function<void(const std::filesystem::path&)> plant;
    };
    const std::vector<Planted> cases{
        {"owned by another user", [](const std::filesystem::path& p) {
             ::mkdir(p.c_str(), 0700);
             ASSERT_EQ(::chown(p.c_str(), 65534, 65534), 0);
         }},
        {"writable by others", [](const std::filesystem::path& p) {
             ::mkdir(p.c_str(), 0700);
             ::chmod(p.c_str(), 0777);
         }},
        {"writable by the group", [](const std::filesystem::path& p) {
             ::mkdir(p.c_str(), 0700);
             ::chmod(p.c_str(), 0770);
         }},
        {"a link to a folder", [](const std::filesystem::path& p) {
             ::mkdir((p.string() + "-real").c_str(), 0700);
             ASSERT_EQ(::symlink((p.filename().string() + "-real").c_str(), p.c_str()), 0);
         }},
    };
    for (const Planted& c : cases) {
        ScratchFolder home;
        LocalFS fs(nullptr);
        fs.trash = trashWithHome(home.path());
        std::filesystem::remove_all(*mount_ / ".Trash");
        std::filesystem::remove_all(*mount_ / (".Trash-" + uid));
        ::mkdir((*mount_ / ".Trash").c_str(), 0700);
        ::chmod((*mount_ / ".Trash").c_str(), 01777);
        const auto planted = *mount_ / ".Trash" / uid;
        c.plant(planted);
        writeFile(*mount_ / "file", "x");

        auto trashed = fs.trashItem(FSPath::local((*mount_ / "file").string()));
        ASSERT_TRUE(trashed.has_value()) << c.what << ": " << trashed.error().describe();
        EXPECT_EQ(trashed->posix(), (*mount_ / (".Trash-" + uid) / "files" / "file").string()) << c.what;
        EXPECT_FALSE(entryExists(planted / "files")) << c.what;
    }
}

TEST_F(OtherVolume, RefusesAnOwnTrashFolderOfAnotherUser) {
    ScratchFolder home;
    LocalFS fs(nullptr);
    fs.trash = trashWithHome(home.path());
    const auto own = *mount_ / (".Trash-" + std::to_string(::geteuid()));
    ::mkdir(own.c_str(), 0700);
    ASSERT_EQ(::chown(own.c_str(), 65534, 65534), 0);
    writeFile(*mount_ / "file", "x");
    const auto file = FSPath::local((*mount_ / "file").string());
    auto trashed = fs.trashItem(file);
    ASSERT_FALSE(trashed.has_value());
    EXPECT_EQ(trashed.error(), AnyError(WriteError::posix(EACCES, file)));
    EXPECT_EQ(readFile(*mount_ / "file"), "x");
    EXPECT_FALSE(entryExists(own / "files"));
}

}  // namespace
}  // namespace zorvik::localfs
