#include "LocalFS/DirectoryReaderError.h"
#include "LocalFS/LocalFS.h"
#include "LocalFS/XattrCopy.h"
#include "Platform/Log.h"
#include "LocalFS/Support/AsUser.h"
#include "LocalFS/Support/ScratchFolder.h"

#include "Support/FailureOf.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <mutex>
#include <string>
#include <vector>

namespace zorvik::localfs {
namespace ZORVIK_UNITY_ID {

using namespace filekitcore;
using writetests::ScratchFolder;
using writetests::writeFile;

FSPath local(const std::filesystem::path& p) { return FSPath::local(p.string()); }

void makeFile(const std::filesystem::path& p, uid_t uid, gid_t gid, mode_t mode) {
    writeFile(p, "content");
    ASSERT_EQ(::chown(p.c_str(), uid, gid), 0);
    ASSERT_EQ(::chmod(p.c_str(), mode), 0);
}

struct stat statOf(const std::filesystem::path& p) {
    struct stat st {};
    ::lstat(p.c_str(), &st);
    return st;
}

int flagsOf(const std::filesystem::path& p) {
    int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
    int flags = 0;
    ::ioctl(fd, FS_IOC_GETFLAGS, &flags);
    ::close(fd);
    return flags;
}

TEST(AdoptMetadata, AsRootTakesOwnerGroupModeAttributesAndNoDump) {
    if (::geteuid() != 0) GTEST_SKIP() << "changing owners needs root";
    ScratchFolder scratch;
    LocalFS fs(nullptr);
    makeFile(scratch / "source", 1234, 5678, 06755);
    ASSERT_EQ(::setxattr((scratch / "source").c_str(), "user.note", "kept", 4, 0), 0);
    int fd = ::open((scratch / "source").c_str(), O_RDONLY);
    int flags = 0;
    ::ioctl(fd, FS_IOC_GETFLAGS, &flags);
    flags |= FS_NODUMP_FL;
    bool noDumpSet = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    ::close(fd);
    makeFile(scratch / "temp", 0, 0, 0600);

    auto result = fs.adoptMetadata(local(scratch / "source"), local(scratch / "temp"));
    ASSERT_TRUE(result.has_value()) << result.error().describe();
    EXPECT_EQ(result->uid, 1234u);
    EXPECT_EQ(result->gid, 5678u);
    EXPECT_EQ(result->permissions, 06755);
    struct stat st = statOf(scratch / "temp");
    EXPECT_EQ(st.st_uid, 1234u);
    EXPECT_EQ(st.st_mode & 07777, 06755u);
    char value[8] = {};
    EXPECT_EQ(::getxattr((scratch / "temp").c_str(), "user.note", value, sizeof value), 4);
    if (noDumpSet) {
        EXPECT_TRUE(flagsOf(scratch / "temp") & FS_NODUMP_FL);
    }
}

TEST(AdoptMetadata, UnprivilegedKeepsItsOwnerAndDropsTheSetIdBitsThatWouldChangeHands) {
    if (::geteuid() != 0) GTEST_SKIP() << "switching to another user needs root";
    ScratchFolder scratch;
    ASSERT_EQ(::chmod(scratch.path().c_str(), 0777), 0);
    // Owner root cannot be adopted; group nogroup can (the user's own group), group root cannot.
    makeFile(scratch / "sharedGroup", 0, writetests::nobodyGroup, 06754);
    makeFile(scratch / "rootGroup", 0, 0, 06755);

    int outcome = writetests::runAsUser(writetests::nobodyUser, writetests::nobodyGroup, [&]() -> int {
        LocalFS fs(nullptr);
        struct Case {
            const char* source;
            mode_t expectedMode;
            gid_t expectedGroup;
        };
        int index = 0;
        for (Case c : {Case{"sharedGroup", 02754, writetests::nobodyGroup}, Case{"rootGroup", 0755, writetests::nobodyGroup}}) {
            ++index;
            auto temp = scratch / (std::string("temp-") + c.source);
            writeFile(temp, "x");
            auto result = fs.adoptMetadata(local(scratch / c.source), local(temp));
            if (!result) return index * 10 + 1;
            if (result->uid != writetests::nobodyUser) return index * 10 + 2;
            if (result->gid != c.expectedGroup) return index * 10 + 3;
            if (result->permissions != c.expectedMode) return index * 10 + 4;
            if ((statOf(temp).st_mode & 07777) != c.expectedMode) return index * 10 + 5;
        }
        return 0;
    });
    EXPECT_EQ(outcome, 0) << "failing case*10 + step";
}

TEST(AdoptMetadata, AVolumeWithoutAttributesIsLoggedAndTheModeStillArrives) {
    ScratchFolder scratch;
    LocalFS fs(nullptr);
    fs.metadataCopy = [](int, int, std::uint32_t flags) { return flags == 5 ? ENOTSUP : 0; };
    writeFile(scratch / "source", "s");
    ::chmod((scratch / "source").c_str(), 0741);
    writeFile(scratch / "temp", "t");
    std::mutex mutex;
    std::vector<std::string> lines;
    platform::LogCapture capture([&](const platform::LogLine& line) {
        std::lock_guard lock(mutex);
        lines.push_back(line.message);
    });
    auto result = fs.adoptMetadata(local(scratch / "source"), local(scratch / "temp"));
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->permissions, 0741);
    std::lock_guard lock(mutex);
    bool logged = false;
    for (auto& l : lines) logged |= l.starts_with("Zusatzattribute/ACL nicht uebertragen:") && l.ends_with("errno=" + std::to_string(ENOTSUP));
    EXPECT_TRUE(logged);

    fs.metadataCopy = [](int, int, std::uint32_t) { return ENOSPC; };
    EXPECT_EQ(FAILURE_OF(fs.adoptMetadata(local(scratch / "source"), local(scratch / "temp"))),
              AnyError(WriteError::posix(ENOSPC, local(scratch / "temp"))));
}

TEST(AdoptMetadata, FailuresNameTheTarget) {
    ScratchFolder scratch;
    LocalFS fs(nullptr);
    writeFile(scratch / "temp", "t");
    ::symlink("temp", (scratch / "link").c_str());
    auto target = local(scratch / "temp");
    EXPECT_EQ(FAILURE_OF(fs.adoptMetadata(local(scratch / "absent"), target)), AnyError(WriteError::posix(ENOENT, target)));
    EXPECT_EQ(FAILURE_OF(fs.adoptMetadata(local(scratch / "link"), target)), AnyError(WriteError::posix(ELOOP, target)));
    EXPECT_EQ(FAILURE_OF(fs.adoptMetadata(FSPath::local("x"), target)), AnyError(WriteError::posix(EINVAL, target)));
}

TEST(Ownership, DescribesTheEntryAndWhetherTheUserMayReplaceIt) {
    ScratchFolder scratch;
    LocalFS fs(nullptr);
    writeFile(scratch / "file", "abc");
    ::mkdir((scratch / "folder").c_str(), 0755);
    ::symlink("file", (scratch / "link").c_str());

    auto file = fs.ownership(local(scratch / "file"));
    ASSERT_TRUE(file.has_value());
    EXPECT_EQ(file->size, 3);
    EXPECT_EQ(file->replaceAccess, ReplaceAccess::allowed());
    EXPECT_EQ(fs.ownership(local(scratch / "folder"))->replaceAccess, std::nullopt);
    auto link = fs.ownership(local(scratch / "link"));
    EXPECT_EQ(link->replaceAccess, std::nullopt);
    EXPECT_EQ(link->size, 4);  // the link itself
    auto root = fs.ownership(FSPath::local("/"));
    ASSERT_TRUE(root.has_value());
    EXPECT_EQ(root->inode, statOf("/").st_ino);
    EXPECT_TRUE(FAILURE_OF(fs.ownership(local(scratch / "absent"))).is<DirectoryReaderError>());
}

TEST(Ownership, ReplaceAccessOfAnUnprivilegedUser) {
    if (::geteuid() != 0) GTEST_SKIP() << "switching to another user needs root";
    ScratchFolder scratch;
    ::chmod(scratch.path().c_str(), 0777);
    ::mkdir((scratch / "closed").c_str(), 0755);
    ::mkdir((scratch / "sticky").c_str(), 0700);
    ::chmod((scratch / "sticky").c_str(), 01777);
    makeFile(scratch / "rootsFile", 0, 0, 0644);
    makeFile(scratch / "closed" / "mine", writetests::nobodyUser, writetests::nobodyGroup, 0644);
    makeFile(scratch / "sticky" / "rootsOpenFile", 0, 0, 0666);
    makeFile(scratch / "sticky" / "mine", writetests::nobodyUser, writetests::nobodyGroup, 0644);

    int outcome = writetests::runAsUser(writetests::nobodyUser, writetests::nobodyGroup, [&]() -> int {
        LocalFS fs(nullptr);
        auto access = [&](const std::filesystem::path& p) { return fs.ownership(local(p))->replaceAccess; };
        if (access(scratch / "rootsFile") != ReplaceAccess::denied(EACCES)) return 1;
        if (access(scratch / "closed" / "mine") != std::nullopt) return 2;
        if (access(scratch / "sticky" / "rootsOpenFile") != ReplaceAccess::denied(EPERM)) return 3;
        if (access(scratch / "sticky" / "mine") != ReplaceAccess::allowed()) return 4;
        return 0;
    });
    EXPECT_EQ(outcome, 0) << "failing check";
}

}  // namespace
}  // namespace zorvik::localfs
