#include "LocalFS/CopyEngine.h"
#include "LocalFS/XattrCopy.h"
#include "LocalFS/Support/AsUser.h"
#include "LocalFS/Support/ScratchFolder.h"

#include "Support/FailureOf.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstring>
#include <mutex>
#include <vector>

namespace zorvik::localfs {
namespace ZORVIK_UNITY_ID {

using namespace filekitcore;
using writetests::ScratchFolder;
using writetests::entryExists;
using writetests::readFile;
using writetests::writeFile;

constexpr off_t MiB = 1 << 20;

FSPath local(const std::filesystem::path& p) { return FSPath::local(p.string()); }

// A file of `size` bytes that holds data only at the given (offset, length) pieces.
void makeSparse(const std::filesystem::path& p, off_t size, std::vector<std::pair<off_t, off_t>> pieces) {
    int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, size), 0);
    std::vector<char> bytes(1 << 20);
    for (auto [offset, length] : pieces) {
        for (off_t done = 0; done < length;) {
            std::memset(bytes.data(), static_cast<int>('a' + (offset + done) / MiB % 26), bytes.size());
            off_t n = std::min<off_t>(length - done, static_cast<off_t>(bytes.size()));
            ASSERT_EQ(::pwrite(fd, bytes.data(), static_cast<std::size_t>(n), offset + done), n);
            done += n;
        }
    }
    ::close(fd);
}

struct stat statOf(const std::filesystem::path& p) {
    struct stat st {};
    ::lstat(p.c_str(), &st);
    return st;
}

// The byte counts of the reports of one copy.
struct Reports {
    std::mutex mutex;
    std::vector<std::int64_t> copied;
    std::vector<std::int64_t> totals;
    ProgressCallback callback() {
        return [this](const CopyProgress& p) {
            std::lock_guard lock(mutex);
            copied.push_back(p.bytesCopied);
            totals.push_back(p.totalBytes);
            EXPECT_FALSE(p.isPoll);
            return true;
        };
    }
};

TEST(CopyEngine, KeepsHolesContentModeAndTime) {
    ScratchFolder scratch;
    makeSparse(scratch / "sparse", 12 * MiB, {{0, 64 * 1024}, {10 * MiB, 64 * 1024}});
    ::chmod((scratch / "sparse").c_str(), 0640);
    const struct timespec times[2] = {{1'500'000'000, 5}, {1'600'000'000, 7}};
    ::utimensat(AT_FDCWD, (scratch / "sparse").c_str(), times, 0);

    auto result = copyFileContents(local(scratch / "sparse"), local(scratch / "copy"), {});
    ASSERT_TRUE(result.has_value()) << result.error().describe();
    EXPECT_TRUE(readFile(scratch / "copy") == readFile(scratch / "sparse"));
    struct stat copy = statOf(scratch / "copy");
    EXPECT_EQ(copy.st_size, 12 * MiB);
    EXPECT_LT(copy.st_blocks * 512, 2 * MiB) << "holes were written out";
    EXPECT_EQ(copy.st_mode & 07777, 0640u);
    EXPECT_EQ(copy.st_mtim.tv_sec, 1'600'000'000);
    EXPECT_EQ(copy.st_mtim.tv_nsec, 7);
}

TEST(CopyEngine, ChunksOfFourMebibytesAboveTwoHundredFiftySixMebibytes) {
    struct Case {
        off_t size;
        std::optional<std::uint32_t> blockSize;
        std::size_t reports;
    };
    // 12 MiB of data in each file; the rest are holes, so the large files cost no disk.
    for (Case c : {Case{256 * MiB, std::nullopt, 12}, Case{256 * MiB + 1, std::nullopt, 3},
                   Case{300 * MiB, std::nullopt, 3}, Case{300 * MiB, 2 * MiB, 6}}) {
        ScratchFolder scratch;
        makeSparse(scratch / "big", c.size, {{100 * MiB, 12 * MiB}});
        Reports reports;
        CopyOptions options;
        options.blockSize = c.blockSize;
        options.progress = reports.callback();
        auto result = copyFileContents(local(scratch / "big"), local(scratch / "copy"), options);
        ASSERT_TRUE(result.has_value()) << result.error().describe();
        EXPECT_EQ(reports.copied.size(), c.reports) << "size " << c.size;
        ASSERT_FALSE(reports.copied.empty());
        EXPECT_EQ(reports.copied.back(), 12 * MiB);
        EXPECT_EQ(reports.totals.front(), c.size);
        EXPECT_EQ(statOf(scratch / "copy").st_size, c.size);
    }
}

TEST(CopyEngine, AStopByTheProgressFunctionIsCancelledAndLeavesNothing) {
    ScratchFolder scratch;
    makeSparse(scratch / "source", 8 * MiB, {{0, 8 * MiB}});
    int calls = 0;
    CopyOptions options;
    options.progress = [&](const CopyProgress&) { return ++calls < 2; };
    auto result = copyFileContents(local(scratch / "source"), local(scratch / "temp"), options);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), AnyError(WriteError::cancelled(local(scratch / "temp"))));
    EXPECT_EQ(calls, 2);
    EXPECT_FALSE(entryExists(scratch / "temp"));
}

std::vector<char> exampleACL() {
    // Version 2, then (tag, permissions, id): owner rw, user 1234 r, group r, mask r, others r.
    struct Entry {
        std::uint16_t tag, perm;
        std::uint32_t id;
    };
    const Entry entries[] = {{0x01, 6, 0xFFFFFFFF}, {0x02, 4, 1234}, {0x04, 4, 0xFFFFFFFF}, {0x10, 4, 0xFFFFFFFF},
                             {0x20, 4, 0xFFFFFFFF}};
    std::vector<char> bytes(4);
    std::uint32_t version = 2;
    std::memcpy(bytes.data(), &version, 4);
    for (const Entry& e : entries) {
        const char* raw = reinterpret_cast<const char*>(&e);
        bytes.insert(bytes.end(), raw, raw + sizeof e);
    }
    return bytes;
}

TEST(CopyEngine, CarriesExtendedAttributesAndTheAccessListOnlyWhenAsked) {
    ScratchFolder scratch;
    writeFile(scratch / "source", "x");
    ASSERT_EQ(::setxattr((scratch / "source").c_str(), "user.tag", "blue", 4, 0), 0);
    auto acl = exampleACL();
    bool hasACL = ::setxattr((scratch / "source").c_str(), accessACLAttribute, acl.data(), acl.size(), 0) == 0;
    for (bool preserve : {false, true}) {
        const auto target = scratch / (preserve ? "with" : "without");
        CopyOptions options;
        options.preserveExtendedAttributes = preserve;
        ASSERT_TRUE(copyFileContents(local(scratch / "source"), local(target), options).has_value());
        char value[16];
        EXPECT_EQ(::getxattr(target.c_str(), "user.tag", value, sizeof value) == 4, preserve);
        if (hasACL) {
            EXPECT_EQ(::getxattr(target.c_str(), accessACLAttribute, nullptr, 0) > 0, preserve);
        }
    }
}

TEST(CopyEngine, FailuresNameTheSideThatFailed) {
    ScratchFolder scratch;
    writeFile(scratch / "source", "x");
    writeFile(scratch / "taken", "y");
    ::mkdir((scratch / "folder").c_str(), 0755);
    const auto source = local(scratch / "source");
    auto error = [&](const FSPath& from, const FSPath& to) { return FAILURE_OF(copyFileContents(from, to, {})); };

    EXPECT_EQ(error(source, local(scratch / "taken")), AnyError(WriteError::posix(EEXIST, local(scratch / "taken"))));
    EXPECT_EQ(readFile(scratch / "taken"), "y");
    EXPECT_EQ(error(local(scratch / "folder"), local(scratch / "t")),
              AnyError(WriteError::posix(EISDIR, local(scratch / "folder"))));
    EXPECT_EQ(error(local(scratch / "absent"), local(scratch / "t")),
              AnyError(WriteError::posix(ENOENT, local(scratch / "absent"))));
    EXPECT_EQ(error(source, local(scratch / "absent" / "t")),
              AnyError(WriteError::posix(ENOENT, local(scratch / "absent" / "t"))));
    EXPECT_FALSE(entryExists(scratch / "t"));
}

TEST(CopyEngine, CopiesALinkAsALink) {
    ScratchFolder scratch;
    ::symlink("../somewhere/else", (scratch / "link").c_str());
    ASSERT_TRUE(copyFileContents(local(scratch / "link"), local(scratch / "copy"), {}).has_value());
    char text[64] = {};
    ASSERT_EQ(::readlink((scratch / "copy").c_str(), text, sizeof text), 17);
    EXPECT_STREQ(text, "../somewhere/else");
}

TEST(CopyEngine, AnUnprivilegedCopyOfAnotherUsersProgramHasNoSetUserIdBit) {
    if (::geteuid() != 0) GTEST_SKIP() << "switching to another user needs root";
    ScratchFolder scratch;
    ::chmod(scratch.path().c_str(), 0777);
    writeFile(scratch / "program", "#!");
    ::chmod((scratch / "program").c_str(), 06755);
    int outcome = writetests::runAsUser(writetests::nobodyUser, writetests::nobodyGroup, [&]() -> int {
        if (!copyFileContents(local(scratch / "program"), local(scratch / "copy"), {})) return 1;
        return (statOf(scratch / "copy").st_mode & 07777) == 0755 ? 0 : 2;
    });
    EXPECT_EQ(outcome, 0);
}

}  // namespace
}  // namespace zorvik::localfs
