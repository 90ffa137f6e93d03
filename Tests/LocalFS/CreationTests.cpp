#include "FileKitCore/Paths/EntryIdentity.h"
#include "LocalFS/LocalFS.h"
#include "LocalFS/UniqueFD.h"
#include "LocalFSTestSupport.h"

#include "Support/FailureOf.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <algorithm>
#include <string>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

using namespace zorvik::filekitcore;
using namespace zorvik::localfs;
using namespace zorvik::localfs::testing;

TEST(LocalFSCreation, CreatesAnEmptyFileAndReturnsItsIdentity) {
    TempFolder temp;
    LocalFS fs(nullptr);
    const FSPath path = pathOf(temp.path() / "new");
    auto created = fs.createExclusive(path);
    ASSERT_TRUE(created) << created.error().describe();
    ASSERT_TRUE(created->identity);
    auto item = fs.stat(path);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->kind, FileKind::file);
    EXPECT_EQ(item->logicalSize, 0);
    EXPECT_EQ(*created->identity, EntryIdentity::of(*item));
}

// Whoever records a new file learns of it before it can be seen under its name, so that no
// crash can leave an unrecorded file there.
TEST(LocalFSCreation, TheNoticeComesBeforeTheNameAppears) {
    TempFolder temp;
    const int probe = ::open(temp.path().c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (probe < 0) GTEST_SKIP() << "the temporary folder's file system makes no files without a name";
    ::close(probe);

    LocalFS fs(nullptr);
    const FSPath path = pathOf(temp.path() / "new");
    std::optional<EntryIdentity> noticed;
    bool visibleAtNotice = true;
    auto created = fs.createExclusiveWithNotice(path, [&](const EntryIdentity& identity) {
        noticed = identity;
        visibleAtNotice = std::filesystem::exists(temp.path() / "new");
    });
    ASSERT_TRUE(created) << created.error().describe();
    EXPECT_FALSE(visibleAtNotice);
    auto item = fs.stat(path);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->logicalSize, 0);
    ASSERT_TRUE(noticed);
    EXPECT_EQ(*noticed, EntryIdentity::of(*item));
    EXPECT_EQ(created->identity, noticed);

    const mode_t mask = ::umask(0);
    ::umask(mask);
    struct stat record {};
    ASSERT_EQ(::stat((temp.path() / "new").c_str(), &record), 0);
    EXPECT_EQ(record.st_mode & 07777, 0644 & ~mask);
}

TEST(LocalFSCreation, TakenNamesAndBadPathsFail) {
    TempFolder temp;
    writeFile(temp.path() / "file", "keep");
    ::mkdir((temp.path() / "folder").c_str(), 0755);
    ::symlink("nowhere", (temp.path() / "dangling").c_str());
    LocalFS fs(nullptr);
    for (const char* name : {"file", "folder", "dangling"}) {
        const FSPath path = pathOf(temp.path() / name);
        auto created = fs.createExclusive(path);
        ASSERT_FALSE(created) << name;
        EXPECT_EQ(created.error(), AnyError(WriteError::posix(EEXIST, path))) << name;
        auto noticed = fs.createExclusiveWithNotice(path, [](const EntryIdentity&) {});
        ASSERT_FALSE(noticed) << name;
        EXPECT_EQ(noticed.error(), AnyError(WriteError::posix(EEXIST, path))) << name;
    }
    struct stat record {};
    EXPECT_EQ(::lstat((temp.path() / "nowhere").c_str(), &record), -1);  // the link was not followed
    EXPECT_EQ(std::filesystem::file_size(temp.path() / "file"), 4u);

    const FSPath inMissing = pathOf(temp.path() / "missing" / "x");
    EXPECT_EQ(FAILURE_OF(fs.createExclusive(inMissing)), AnyError(WriteError::posix(ENOENT, inMissing)));
    const FSPath remote(FSEndpoint::sftp(SFTPConnectionID()), "/a/b");
    EXPECT_EQ(FAILURE_OF(fs.createExclusive(remote)), AnyError(WriteError::posix(EINVAL, remote)));
    EXPECT_EQ(FAILURE_OF(fs.createExclusive(FSPath::local("/"))), AnyError(WriteError::posix(EINVAL, FSPath::local("/"))));
}

TEST(LocalFSCreation, FailedCloseRemovesOnlyTheUntouchedFile) {
    TempFolder temp;
    UniqueFD folder(::open(temp.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const FSPath reported = pathOf(temp.path() / "x");
    auto failingClose = [](bool writeFirst) {
        return [writeFirst](int fd) {
            if (writeFirst) (void)::write(fd, "!", 1);
            ::close(fd);
            errno = EIO;
            return -1;
        };
    };

    auto untouched = LocalFS::createExclusive("untouched", folder.get(), reported, failingClose(false), nullptr);
    ASSERT_FALSE(untouched);
    EXPECT_EQ(untouched.error(), AnyError(WriteError::posix(EIO, reported)));
    EXPECT_FALSE(std::filesystem::exists(temp.path() / "untouched"));

    auto written = LocalFS::createExclusive("written", folder.get(), reported, failingClose(true), nullptr);
    ASSERT_FALSE(written);
    EXPECT_TRUE(std::filesystem::exists(temp.path() / "written"));
}

TEST(LocalFSCreation, SecondStampOnlyUnderUnchangedPolicy) {
    TempFolder temp;
    UniqueFD folder(::open(temp.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // Moves the modification time while the file is open, as a volume may when it is closed.
    auto touchingClose = [](int fd) {
        const struct timespec times[2] = {{0, UTIME_OMIT}, {1000, 5}};
        ::futimens(fd, times);
        return ::close(fd);
    };
    const FSPath reported = pathOf(temp.path() / "x");
    for (auto policy : {VolumeIdentityPolicy::unchanged, VolumeIdentityPolicy::objectIDAndBirth}) {
        const std::string name = policy == VolumeIdentityPolicy::unchanged ? "restamped" : "kept";
        auto created = LocalFS::createExclusive(name, folder.get(), reported, touchingClose,
                                                [policy](int) { return policy; });
        ASSERT_TRUE(created && created->identity) << name;
        const bool restamped = created->identity->modified == FileTimestamp{1000, 5};
        EXPECT_EQ(restamped, policy == VolumeIdentityPolicy::unchanged) << name;
    }
}

TEST(LocalFSCreation, OwnTemporaryNames) {
    const std::string hex16 = "0123456789abcdef";
    const std::vector<std::pair<std::string, bool>> cases = {
        {".zorv-" + hex16 + ".tmp", true},
        {".zorv-0123456789ABCDEF.tmp", true},
        {".zorv-" + hex16 + "-FEDCBA9876543210.tmp", true},
        {".zorv-0123456789abcde.tmp", false},                    // 15 digits
        {".zorv-0123456789abcdeg.tmp", false},                   // not hexadecimal
        {".zorv-" + hex16 + "_" + hex16 + ".tmp", false},        // other separator
        {".zorv-" + hex16 + "-" + hex16 + "0.tmp", false},       // 34 characters
        {hex16 + ".tmp", false},                                 // no prefix
        {".zorv-" + hex16, false},                               // no suffix
        {".zorv-.tmp", false},
    };
    for (const auto& [name, own] : cases) EXPECT_EQ(LocalFS::isOwnTempName(name), own) << name;
}

TEST(LocalFSCreation, OtherNormalForm) {
    const std::string composed = "M\xc3\xbcller";        // ü precomposed
    const std::string decomposed = "Mu\xcc\x88ller";     // u + combining diaeresis
    EXPECT_EQ(LocalFS::otherNormalForm(composed), decomposed);
    EXPECT_EQ(LocalFS::otherNormalForm(decomposed), composed);
    EXPECT_EQ(LocalFS::otherNormalForm("plain.txt"), std::nullopt);
    EXPECT_EQ(LocalFS::otherNormalForm("bad\xff"), std::nullopt);
}

// A batch examination through one descriptor of the folder finds each entry as stat does; a
// name it cannot examine is left for stat, and an unopenable folder answers nothing at all.
TEST(LocalFSCreation, ExaminesTheNamedEntriesOfOneFolderAsStatDoes) {
    TempFolder temp;
    LocalFS fs(nullptr);
    ASSERT_TRUE(fs.createExclusive(pathOf(temp.path() / "a")));
    ASSERT_EQ(::mkdir((temp.path() / "sub").c_str(), 0755), 0);
    ASSERT_EQ(::symlink("a", (temp.path() / "link").c_str()), 0);

    const std::vector<std::string> names{"a", "missing", "sub", "link", "..", "x/y"};
    auto items = fs.statEntries(pathOf(temp.path()), names);
    ASSERT_TRUE(items);
    ASSERT_EQ(items->size(), names.size());
    for (const std::string name : {"a", "sub", "link"}) {
        const auto i = static_cast<std::size_t>(std::ranges::find(names, name) - names.begin());
        auto stated = fs.stat(pathOf(temp.path() / name));
        ASSERT_TRUE(stated && (*items)[i]) << name;
        EXPECT_EQ(*(*items)[i], *stated) << name;
    }
    EXPECT_EQ((*items)[1], std::nullopt);
    EXPECT_EQ((*items)[4], std::nullopt);
    EXPECT_EQ((*items)[5], std::nullopt);
    EXPECT_EQ(fs.statEntries(pathOf(temp.path() / "nowhere"), names), std::nullopt);
}

// The removal asks about what stands there now: it removes only what the caller still wants
// gone, and leaves a replacement alone.
TEST(LocalFSCreation, RemovesAFileOnlyWhileTheCallerStillWantsIt) {
    TempFolder temp;
    LocalFS fs(nullptr);
    const FSPath path = pathOf(temp.path() / "probe");
    auto created = fs.createExclusive(path);
    ASSERT_TRUE(created && created->identity);
    const auto ours = [&](const FileItem& item) { return EntryIdentity::of(item) == *created->identity; };

    ASSERT_EQ(::unlink(path.posix().c_str()), 0);
    {
        const int fd = ::open(path.posix().c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, "theirs", 6), 6);
        ::close(fd);
    }
    EXPECT_TRUE(fs.removeFileIf(path, ours));  // someone else's file now: nothing of ours is left
    EXPECT_TRUE(fs.stat(path));

    EXPECT_TRUE(fs.removeFileIf(path, [](const FileItem& item) { return item.logicalSize == 6; }));
    EXPECT_EQ(fs.stat(path).error().errnoValue(), ENOENT);
    EXPECT_TRUE(fs.removeFileIf(path, [](const FileItem&) { return true; }));  // gone already
}
