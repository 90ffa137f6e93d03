#include "FileKitCore/Text/UnicodeText.h"
#include "LocalFS/LocalFS.h"
#include "LocalFS/Support/ScratchFolder.h"

#include "Support/FailureOf.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zorvik::localfs {
namespace ZORVIK_UNITY_ID {

using namespace filekitcore;
using writetests::ScratchFolder;
using writetests::entryExists;
using writetests::writeFile;

FSPath local(const std::filesystem::path& p) { return FSPath::local(p.string()); }

bool setImmutable(const std::filesystem::path& p, bool on) {
    int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
    int flags = 0;
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    ok = ok && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    ::close(fd);
    return ok;
}

TEST(RemoveFile, RemovesEntriesAndNamesThePathInErrors) {
    ScratchFolder scratch;
    LocalFS fs(nullptr);
    writeFile(scratch / "file", "x");
    ::symlink("file", (scratch / "link").c_str());
    ASSERT_TRUE(fs.removeFile(local(scratch / "link")).has_value());
    EXPECT_TRUE(entryExists(scratch / "file"));  // a link is removed itself
    ASSERT_TRUE(fs.removeFile(local(scratch / "file")).has_value());
    EXPECT_FALSE(entryExists(scratch / "file"));
    EXPECT_EQ(FAILURE_OF(fs.removeFile(local(scratch / "file"))), AnyError(WriteError::posix(ENOENT, local(scratch / "file"))));
    auto inMissing = local(scratch / "absent" / "file");
    EXPECT_EQ(FAILURE_OF(fs.removeFile(inMissing)), AnyError(WriteError::posix(ENOENT, inMissing)));
    EXPECT_EQ(FAILURE_OF(fs.removeFile(FSPath::local("file"))), AnyError(WriteError::posix(EINVAL, FSPath::local("file"))));
}

TEST(RemoveFile, ForcesOnlyTheApplicationsOwnTemporaryFiles) {
    ScratchFolder scratch;
    LocalFS fs(nullptr);
    const auto own = scratch / ".zorv-0123456789ABCDEF-fedcba9876543210.tmp";
    const auto other = scratch / "protected.txt";
    writeFile(own, "x");
    writeFile(other, "y");
    if (!setImmutable(own, true) || !setImmutable(other, true)) {
        setImmutable(own, false);
        GTEST_SKIP() << "the immutable attribute cannot be set here (needs root and a file system that keeps it)";
    }
    EXPECT_TRUE(fs.removeFile(local(own)).has_value());
    EXPECT_FALSE(entryExists(own));
    EXPECT_EQ(FAILURE_OF(fs.removeFile(local(other))), AnyError(WriteError::posix(EPERM, local(other))));
    EXPECT_TRUE(entryExists(other));
    setImmutable(other, false);
}

TEST(RemoveFile, RemovesUnderTheOtherNormalFormWhereTheVolumeInsistsOnIt) {
    ScratchFolder scratch;
    LocalFS fs(nullptr);
    const std::string composed = "\xC3\xA4.txt";     // ä precomposed
    const std::string decomposed = "a\xCC\x88.txt";  // a + combining diaeresis
    writeFile(scratch / composed, "x");
    // A volume that lists the name precomposed but unlinks only the decomposed spelling.
    // The name may come alone (beside a folder descriptor) or at the end of a whole path.
    fs.unlinkEntry = [&](int dirfd, const char* name, int flags) {
        const std::string text(name);
        const auto slash = text.rfind('/');
        const std::string folder = slash == std::string::npos ? "" : text.substr(0, slash + 1);
        const std::string leaf = text.substr(folder.size());
        if (leaf == composed) return ENOENT;
        const std::string onDisk = folder + (leaf == decomposed ? composed : leaf);
        return ::unlinkat(dirfd, onDisk.c_str(), flags) == 0 ? 0 : errno;
    };
    EXPECT_TRUE(fs.removeFile(local(scratch / composed)).has_value());
    EXPECT_FALSE(entryExists(scratch / composed));
    // Neither spelling there: ENOENT.
    EXPECT_EQ(FAILURE_OF(fs.removeFile(local(scratch / composed))).errnoValue(), ENOENT);
}

TEST(Folders, AreMadeAndRemovedOnlyWhenThatIsSafe) {
    ScratchFolder scratch;
    LocalFS fs(nullptr);
    mode_t mask = ::umask(022);
    ::umask(mask);
    ASSERT_TRUE(fs.makeDirectory(local(scratch / "new")).has_value());
    struct stat st {};
    ::stat((scratch / "new").c_str(), &st);
    EXPECT_EQ(st.st_mode & 07777, 0755u & ~mask);
    writeFile(scratch / "file", "x");
    EXPECT_EQ(FAILURE_OF(fs.makeDirectory(local(scratch / "file"))), AnyError(WriteError::posix(EEXIST, local(scratch / "file"))));

    writeFile(scratch / "new" / "inside", "x");
    EXPECT_EQ(FAILURE_OF(fs.removeDirectory(local(scratch / "new"))), AnyError(WriteError::posix(ENOTEMPTY, local(scratch / "new"))));
    ::unlink((scratch / "new" / "inside").c_str());
    EXPECT_TRUE(fs.removeDirectory(local(scratch / "new")).has_value());
    EXPECT_FALSE(entryExists(scratch / "new"));
}

}  // namespace
}  // namespace zorvik::localfs
