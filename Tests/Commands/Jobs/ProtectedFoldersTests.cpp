#include "Commands/Jobs/ProtectedFolders.h"

#include "Commands/Undo/UndoRecord.h"
#include "FileKitCore/Concurrency/Deadline.h"
#include "FileKitCore/Operations/UndoStep.h"
#include "LocalFS/Support/ScratchMount.h"
#include "VolumeTopology/MountInfo.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <future>
#include <mutex>

#ifndef FS_CASEFOLD_FL
#define FS_CASEFOLD_FL 0x40000000
#endif

namespace zorvik::commands {
namespace ZORVIK_UNITY_ID {

namespace fs = std::filesystem;
using filekitcore::FSEndpoint;
using filekitcore::FSPath;
using filekitcore::ManualClock;
using filekitcore::SFTPConnectionID;
using filekitcore::UndoStep;
using filekitcore::Uuid;
using volumetopology::MountInfo;
using Set = std::unordered_set<FSPath>;

FSPath local(const fs::path& path) { return FSPath::local(path.string()); }

MountInfo mountOf(const std::string& point, const std::string& type, bool isLocal = true) {
    MountInfo m;
    m.mountPoint = FSPath::local(point);
    m.fsTypeName = type;
    m.isLocal = isLocal;
    return m;
}

class ProtectedFoldersTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(dir / "prot" / "sub");
        // The temporary folder may itself be reached through links: compare canonical paths.
        dir = fs::canonical(dir);
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    bool hit(const fs::path& folder, const fs::path& protectedFolder,
             const ProtectedFolders& folders = ProtectedFolders::shared()) {
        return folders.hitAnyOf({local(folder)}, Set{local(protectedFolder)});
    }

    fs::path dir = fs::temp_directory_path() / ("zorvik-protected-" + Uuid::random().text());
};

TEST_F(ProtectedFoldersTest, OtherSpellingsOfTheProtectedFolderHitIt) {
    fs::create_directory_symlink(dir / "prot", dir / "link");
    const fs::path prot = dir / "prot";
    EXPECT_TRUE(hit(dir / "link", prot));
    EXPECT_TRUE(hit(dir / "prot" / "sub" / "..", prot));
    EXPECT_TRUE(hit(prot, dir / "link"));

    // Decomposed Unicode names the same folder.
    fs::create_directory(dir / "Caf\u00e9");
    EXPECT_TRUE(hit(dir / "Cafe\u0301", dir / "Caf\u00e9"));

    // A missing folder compares by its deepest existing ancestor and the names below it.
    EXPECT_TRUE(hit(dir / "link" / "neu" / "tiefer", prot / "neu" / "tiefer"));
    EXPECT_TRUE(hit(prot / "x" / ".." / "neu", dir / "link" / "neu"));
    EXPECT_FALSE(hit(prot / "neu" / "tiefer", prot / "neu" / "anders"));

    // Only the folder itself counts, not what lies below it.
    EXPECT_FALSE(hit(prot / "sub", prot));
    EXPECT_FALSE(hit(dir / "link" / "sub", prot));
    EXPECT_FALSE(ProtectedFolders::shared().hitAnyOf({}, Set{local(prot)}));
}

TEST_F(ProtectedFoldersTest, LinkChainsStopAfterThirtyTwoLinks) {
    // link1 -> link2 -> ... -> linkN -> gone (missing); a path through link1 names gone/x.
    auto chain = [&](const std::string& prefix, int n) {
        for (int i = 1; i <= n; ++i) {
            const std::string next = i == n ? "gone" : prefix + std::to_string(i + 1);
            fs::create_symlink(next, dir / (prefix + std::to_string(i)));
        }
        return dir / (prefix + "1") / "x";
    };
    EXPECT_TRUE(hit(chain("a", 32), dir / "gone" / "x"));
    EXPECT_FALSE(hit(chain("b", 33), dir / "gone" / "x"));

    // A loop ends too.
    fs::create_symlink("loop2", dir / "loop1");
    fs::create_symlink("loop1", dir / "loop2");
    EXPECT_FALSE(hit(dir / "loop1" / "x", dir / "gone" / "x"));
}

TEST_F(ProtectedFoldersTest, ServerFoldersMatchOnlyExactly) {
    const SFTPConnectionID server;
    const FSPath remote(FSEndpoint::sftp(server), "/srv/Daten");
    const auto& folders = ProtectedFolders::shared();
    EXPECT_TRUE(folders.hitAnyOf({remote}, Set{remote}));
    EXPECT_FALSE(folders.hitAnyOf({FSPath(FSEndpoint::sftp(server), "/srv/daten")}, Set{remote}));
    EXPECT_FALSE(folders.hitAnyOf({FSPath(FSEndpoint::sftp(SFTPConnectionID()), "/srv/Daten")}, Set{remote}));
    EXPECT_FALSE(folders.hitAnyOf({FSPath::local("/srv/Daten")}, Set{remote}));
    EXPECT_FALSE(folders.hitAnyOf({remote}, Set{FSPath::local("/srv/Daten")}));
}

TEST_F(ProtectedFoldersTest, LetterCaseCountsUnlessTheVolumeFoldsNames) {
    fs::create_directory(dir / "Mixed");
    EXPECT_FALSE(hit(dir / "MIXED" / "neu", dir / "Mixed" / "neu"));

    auto system = ProtectedFolders::System::live();
    system.folds = [](const std::string&, const MountInfo*) { return true; };
    const ProtectedFolders folding(system);
    EXPECT_TRUE(hit(dir / "MIXED" / "Neu", dir / "Mixed" / "neu", folding));
    EXPECT_TRUE(hit(dir / "mixed", dir / "Mixed", folding));
    EXPECT_TRUE(hit(dir / "STRASSE", dir / "Stra\u00dfe", folding));
}

TEST(ProtectedFoldersRules, NamesFoldOnTheFatFamilyAndSmbAndWhereUnknown) {
    const std::pair<std::string, bool> cases[] = {
        {"vfat", true}, {"msdos", true}, {"exfat", true}, {"cifs", true},   {"smb3", true},
        {"ntfs3", false}, {"fuseblk", false}, {"tmpfs", false}, {"xfs", false}, {"btrfs", false},
    };
    for (const auto& [type, folds] : cases) {
        const MountInfo m = mountOf("/", type);
        EXPECT_EQ(ProtectedFolders::liveFolds("/", &m), folds) << type;
    }
    EXPECT_TRUE(ProtectedFolders::liveFolds("/", nullptr));
    // An ext4 folder whose attribute cannot be read folds.
    const MountInfo ext4 = mountOf("/", "ext4");
    EXPECT_TRUE(ProtectedFolders::liveFolds("/no/such/folder", &ext4));
}

TEST(ProtectedFoldersRules, CasefoldFoldersOfAnExt4VolumeFold) {
    std::string whyNot;
    auto scratch = localfs::writetests::ScratchMount::make(localfs::writetests::ScratchMount::Kind::casefold, whyNot);
    if (!scratch) GTEST_SKIP() << whyNot;
    const fs::path folded = *scratch / "folded";
    const fs::path plain = *scratch / "plain";
    fs::create_directory(folded);
    fs::create_directory(plain);
    const int fd = ::open(folded.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    int flags = 0;
    ASSERT_EQ(::ioctl(fd, FS_IOC_GETFLAGS, &flags), 0);
    flags |= FS_CASEFOLD_FL;
    const bool set = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    ::close(fd);
    if (!set) GTEST_SKIP() << "the casefold attribute cannot be set here";
    fs::create_directory(folded / "Prot");
    fs::create_directory(plain / "Prot");

    const auto& folders = ProtectedFolders::shared();
    EXPECT_TRUE(folders.hitAnyOf({local(folded / "PROT")}, Set{local(folded / "Prot")}));
    EXPECT_TRUE(folders.hitAnyOf({local(folded / "PROT" / "NEU")}, Set{local(folded / "Prot" / "neu")}));
    EXPECT_FALSE(folders.hitAnyOf({local(plain / "PROT")}, Set{local(plain / "Prot")}));
}

TEST_F(ProtectedFoldersTest, NetworkMountsAreNeverExamined) {
    fs::create_directory(dir / "net");
    const std::string net = (dir / "net").string();
    auto touchedNet = std::make_shared<std::atomic<int>>(0);
    auto system = ProtectedFolders::System::live();
    auto realPath = system.realPath;
    system.realPath = [realPath, net, touchedNet](const std::string& path) {
        if (path.rfind(net, 0) == 0) ++*touchedNet;
        return realPath(path);
    };
    system.mounts = [net] {
        return std::optional(std::vector<MountInfo>{mountOf("/", "ext4"), mountOf(net, "nfs4", false)});
    };
    system.folds = [](const std::string&, const MountInfo*) { return true; };
    const ProtectedFolders folders(system);
    EXPECT_FALSE(hit(dir / "net" / "share", dir / "net" / "Share", folders));
    EXPECT_TRUE(hit(dir / "net" / "share", dir / "net" / "share", folders));  // the exact path still counts
    EXPECT_EQ(touchedNet->load(), 0);
    EXPECT_TRUE(hit(dir / "PROT", dir / "prot", folders));  // the local folder beside it resolves
}

TEST_F(ProtectedFoldersTest, AHungResolutionEndsAtTheDeadline) {
    struct Gate {
        std::mutex lock;
        std::condition_variable cv;
        bool open = false;
    };
    auto gate = std::make_shared<Gate>();
    auto system = ProtectedFolders::System::live();
    system.realPath = [gate](const std::string&) -> std::optional<std::string> {
        std::unique_lock lock(gate->lock);
        gate->cv.wait(lock, [&] { return gate->open; });
        return std::nullopt;
    };
    system.folds = [](const std::string&, const MountInfo*) { return true; };
    ManualClock clock;
    const ProtectedFolders folders(system, clock);

    auto answer = std::async(std::launch::async, [&] { return hit(dir / "PROT", dir / "prot", folders); });
    ASSERT_TRUE(clock.waitForSleepers(1, std::chrono::seconds(30)));
    clock.advance(ProtectedFolders::resolutionDeadline);
    ASSERT_EQ(answer.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_FALSE(answer.get());  // unresolved: compared by the exact paths

    {
        std::lock_guard lock(gate->lock);
        gate->open = true;
    }
    gate->cv.notify_all();
    EXPECT_TRUE(filekitcore::waitForAbandonedDeadlineThreads(0, std::chrono::seconds(30)));
}

TEST(ProtectedFoldersUndo, TouchedFoldersAreTheParentsOfWhatTheStepWrites) {
    auto p = [](const char* path) { return FSPath::local(path); };
    const std::pair<UndoStep, std::vector<FSPath>> cases[] = {
        {UndoStep::moveBack(p("/a/x"), p("/b/y"), std::nullopt), {p("/a"), p("/b")}},
        {UndoStep::restoreFromTrash(p("/T/files/x"), p("/home/x"), std::nullopt), {p("/T/files"), p("/home")}},
        {UndoStep::restoreBackup(p("/t/.zorv-b"), p("/t/f"), std::nullopt, std::nullopt), {p("/t"), p("/t")}},
        {UndoStep::revertHalfMove(p("/t/c"), p("/s/c"), std::nullopt, std::nullopt, p("/u/.zorv-b")),
         {p("/t"), p("/s"), p("/u")}},
        {UndoStep::revertHalfMove(p("/t/c"), p("/s/c"), std::nullopt, std::nullopt, std::nullopt), {p("/t"), p("/s")}},
        {UndoStep::removeCreated(p("/t/new"), std::nullopt), {p("/t")}},
        {UndoStep::recreateDirectory(p("/d/e")), {p("/d")}},
        {UndoStep::recreateDirectory(p("/")), {}},
    };
    for (const auto& [step, folders] : cases) EXPECT_EQ(ProtectedFolders::touchedFolders(step), folders);
}

TEST(ProtectedFoldersUndo, ARecordIsRefusedWhenItWritesIntoAProtectedFolder) {
    auto p = [](const char* path) { return FSPath::local(path); };
    const auto& folders = ProtectedFolders::shared();
    const Set protectedFolders{p("/zorvik-test-prot")};
    UndoRecord record;
    EXPECT_FALSE(folders.undoIsRefused(record, protectedFolders));

    // Rows without a step and rows in a subfolder do not count.
    record.rows.push_back(UndoRow{std::nullopt, p("/zorvik-test-prot/a"), p("/other/a"), std::nullopt});
    record.rows.push_back(UndoRow{std::nullopt, p("/x/a"), p("/zorvik-test-prot/sub/a"),
                                  UndoStep::removeCreated(p("/zorvik-test-prot/sub/a"), std::nullopt)});
    EXPECT_FALSE(folders.undoIsRefused(record, protectedFolders));

    // A moved row writes back into its source's folder as well.
    record.rows.push_back(UndoRow{fileops::PlannedAction::Form::move, p("/zorvik-test-prot/b"), p("/other/b"),
                                  UndoStep::removeCreated(p("/other/b"), std::nullopt)});
    EXPECT_TRUE(folders.undoIsRefused(record, protectedFolders));
}

}  // namespace ZORVIK_UNITY_ID
}  // namespace zorvik::commands
