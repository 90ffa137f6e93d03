#include "LocalFS/DirectoryReader.h"
#include "LocalFS/LocalFS.h"
#include "LocalFSTestSupport.h"

#include "Support/FailureOf.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace zorvik::filekitcore;
using namespace zorvik::localfs;
using namespace zorvik::localfs::testing;

TEST(LocalFSCore, FixedAnswers) {
    LocalFS fs(nullptr);
    EXPECT_EQ(fs.scheme(), "file");
    EXPECT_EQ(fs.commitStrategy(), CommitStrategy::tempThenSwap);
    EXPECT_EQ(fs.batchSize, 2000);
    EXPECT_EQ(fs.flushInterval, std::chrono::milliseconds(33));
    auto link = fs.readLink(FSPath::local("/tmp"));
    ASSERT_FALSE(link);
    EXPECT_EQ(link.error(), AnyError(ReadError::posix(ENOTSUP, FSPath::local("/tmp"))));
}

TEST(LocalFSCore, StatDescribesTheEntryItself) {
    TempFolder temp;
    writeFile(temp.path() / "file", "x");
    ::symlink("file", (temp.path() / "link").c_str());
    ::symlink("missing", (temp.path() / "dangling").c_str());
    LocalFS fs(nullptr);

    auto root = fs.stat(FSPath::local("/"));
    ASSERT_TRUE(root);
    EXPECT_EQ(root->name, "/");
    EXPECT_EQ(root->kind, FileKind::directory);

    struct stat plain {};
    ASSERT_EQ(::lstat((temp.path() / "file").c_str(), &plain), 0);
    auto file = fs.stat(pathOf(temp.path() / "file"));
    ASSERT_TRUE(file);
    EXPECT_EQ(file->kind, FileKind::file);
    EXPECT_EQ(file->logicalSize, 1);
    EXPECT_EQ(file->physicalSize, static_cast<std::int64_t>(plain.st_blocks) * 512);
    EXPECT_EQ(file->nlink, 1);
    EXPECT_EQ(file->mode, static_cast<std::uint16_t>(plain.st_mode));
    EXPECT_EQ(file->id, FileID::inode(static_cast<std::int32_t>(plain.st_dev), plain.st_ino));
    EXPECT_EQ(file->modified, (FileTimestamp{plain.st_mtim.tv_sec, static_cast<std::int32_t>(plain.st_mtim.tv_nsec)}));
    EXPECT_FALSE(file->exemptFromDotHiding);
    struct statx withBirth {};
    ASSERT_EQ(::statx(AT_FDCWD, (temp.path() / "file").c_str(), 0, STATX_BTIME, &withBirth), 0);
    EXPECT_EQ(file->born.has_value(), (withBirth.stx_mask & STATX_BTIME) != 0);

    auto link = fs.stat(pathOf(temp.path() / "link"));
    ASSERT_TRUE(link);
    EXPECT_EQ(link->kind, FileKind::symlink);
    EXPECT_EQ(link->logicalSize, 4);  // the link's own size
    EXPECT_EQ(fs.resolvedKind(pathOf(temp.path() / "link")), FileKind::file);
    EXPECT_EQ(fs.resolvedKind(FSPath::local("/")), FileKind::directory);
    auto dangling = fs.resolvedKind(pathOf(temp.path() / "dangling"));
    ASSERT_FALSE(dangling);
    EXPECT_EQ(dangling.error(),
              AnyError(DirectoryReaderError::statFailed((temp.path() / "dangling").string(), ENOENT)));

    auto missingParent = fs.stat(pathOf(temp.path() / "none" / "x"));
    ASSERT_FALSE(missingParent);
    EXPECT_EQ(missingParent.error(),
              AnyError(DirectoryReaderError::openFailed((temp.path() / "none").string(), ENOENT)));
}

TEST(LocalFSCore, ResolvedPathFollowsEveryLink) {
    TempFolder temp;
    ::mkdir((temp.path() / "real").c_str(), 0755);
    ::symlink("real", (temp.path() / "alias").c_str());
    LocalFS fs(nullptr);
    auto resolved = fs.resolvedPath(pathOf(temp.path() / "alias" / ".." / "alias"));
    ASSERT_TRUE(resolved);
    char* expected = ::realpath((temp.path() / "real").c_str(), nullptr);
    EXPECT_EQ(resolved->posix(), expected);
    std::free(expected);
    auto missing = fs.resolvedPath(pathOf(temp.path() / "missing"));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().errnoValue(), ENOENT);
}

TEST(LocalFSCore, PathsItCannotServe) {
    LocalFS fs(nullptr);
    const FSPath remote(FSEndpoint::sftp(SFTPConnectionID()), "/x/y");
    const AnyError invalid = ReadError::posix(EINVAL, remote);
    EXPECT_EQ(FAILURE_OF(fs.stat(remote)), invalid);
    EXPECT_EQ(FAILURE_OF(fs.resolvedKind(remote)), invalid);
    EXPECT_EQ(FAILURE_OF(fs.resolvedPath(remote)), invalid);
    EXPECT_EQ(FAILURE_OF(fs.volumeCapacity(remote)), invalid);
    EXPECT_EQ(FAILURE_OF(fs.availableCapacity(remote)), invalid);

    for (const FSPath& path : {FSPath::local(std::vector<std::string>{"one"}, false), FSPath()}) {
        EXPECT_EQ(FAILURE_OF(fs.stat(path)), AnyError(DirectoryReaderError::openFailed(path.posix(), EINVAL)));
        EXPECT_EQ(FAILURE_OF(fs.resolvedKind(path)), AnyError(DirectoryReaderError::openFailed(path.posix(), EINVAL)));
    }
}

TEST(LocalFSCore, CapacityFigures) {
    const FSPath path = FSPath::local("/vol");
    EXPECT_EQ(LocalFS::capacity(5, 7, path), 5);
    EXPECT_EQ(LocalFS::capacity(0, 7, path), 7);
    EXPECT_EQ(LocalFS::capacity(std::nullopt, 0, path), 0);
    EXPECT_EQ(FAILURE_OF(LocalFS::capacity(0, std::nullopt, path)),
              AnyError(DirectoryReaderError::statFailed("/vol", ENOTSUP)));
    EXPECT_EQ(FAILURE_OF(LocalFS::capacity(std::nullopt, -1, path)).errnoValue(), ENOTSUP);

    TempFolder temp;
    LocalFS fs(nullptr);
    auto capacity = fs.volumeCapacity(pathOf(temp.path()));
    ASSERT_TRUE(capacity);
    EXPECT_GE(capacity->available, 0);
    ASSERT_TRUE(capacity->total);
    EXPECT_GE(*capacity->total, capacity->available);
    EXPECT_EQ(fs.availableCapacity(pathOf(temp.path())).has_value(), true);
    EXPECT_EQ(FAILURE_OF(fs.volumeCapacity(pathOf(temp.path() / "missing"))).errnoValue(), ENOENT);
}
