#include "RemoteFS/SFTP/SFTPExtension.h"
#include "RemoteFS/SFTP/SFTPValues.h"

#include "RemoteFS/SFTP/SFTPTestBytes.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <unordered_map>

namespace zorvik::remotefs {
namespace ZORVIK_UNITY_ID {

using test::WireBytes;

TEST(SFTPValuesTests, EqualityTellsAbsentFromZero) {
    EXPECT_NE(SFTPAttributes{}, (SFTPAttributes{.size = 0}));
    EXPECT_NE(SFTPAttributes{.permissions = 0}, (SFTPAttributes{.permissions = 0, .mtime = 0}));
    EXPECT_EQ((SFTPAttributes{.uid = 0, .gid = 0}), (SFTPAttributes{.uid = 0, .gid = 0}));

    SFTPServerInfo without;
    SFTPServerInfo zeros;
    zeros.limits = SFTPServerLimits{};
    EXPECT_FALSE(without.limits.has_value());
    EXPECT_NE(without, zeros);

    std::unordered_map<SFTPHandle, int> open;
    open[SFTPHandle{{0x00, 0x01}}] = 1;
    open[SFTPHandle{{0x00, 0x01, 0x00}}] = 2;
    EXPECT_EQ(open.size(), 2u);
    EXPECT_EQ(open.at(SFTPHandle{{0x00, 0x01}}), 1);
}

TEST(SFTPValuesTests, OpenFlagsOfAWrittenFileHoldWriteCreateAndExclusive) {
    const SFTPOpenFlags flags{0x2A};
    EXPECT_TRUE(flags.contains(SFTPOpenFlags::write()));
    EXPECT_TRUE(flags.contains(SFTPOpenFlags::create()));
    EXPECT_TRUE(flags.contains(SFTPOpenFlags::exclusive()));
    EXPECT_FALSE(flags.contains(SFTPOpenFlags::read()));
    EXPECT_EQ(SFTPOpenFlags::write() | SFTPOpenFlags::create() | SFTPOpenFlags::exclusive(), flags);
}

TEST(SFTPValuesTests, ServerLimitsNeedThirtyTwoBytesAndIgnoreTheRest) {
    const auto full = WireBytes().u64(262144).u64(261120).u64(0x0000000100000000).u64(0).u64(0xFFFFFFFFFFFFFFFF);
    const auto limits = SFTPServerLimits::decode(std::span(full.bytes).first(40));
    ASSERT_TRUE(limits.has_value());
    EXPECT_EQ(*limits, (SFTPServerLimits{262144, 261120, 0x0000000100000000, 0}));

    EXPECT_EQ(test::violationText(SFTPServerLimits::decode(std::span(full.bytes).first(31))),
              "packet ends inside a uint32");
}

TEST(SFTPValuesTests, StatVFSReadsElevenFieldsInWireOrder) {
    WireBytes data;
    for (std::uint64_t i = 1; i <= 11; ++i) data.u64(i * 0x100000001);
    data.raw({0xAA});
    const auto stats = SFTPStatVFS::decode(data.bytes);
    ASSERT_TRUE(stats.has_value());
    EXPECT_EQ(stats->blockSize, 0x100000001u);
    EXPECT_EQ(stats->fragmentSize, 2 * 0x100000001u);
    EXPECT_EQ(stats->availableBlocks, 5 * 0x100000001u);
    EXPECT_EQ(stats->fileSystemID, 9 * 0x100000001u);
    EXPECT_EQ(stats->maxNameLength, 11 * 0x100000001u);

    for (std::size_t length : {0u, 84u, 87u}) {
        EXPECT_EQ(test::violationText(SFTPStatVFS::decode(std::span(data.bytes).first(length))),
                  "packet ends inside a uint32")
            << length;
    }
}

TEST(SFTPValuesTests, ExtensionIsOfferedOnlyWithItsRecognisedVersion) {
    const std::unordered_map<std::string, std::string> server{
        {"statvfs@openssh.com", "1"}, {"fsync@openssh.com", "1"}, {"limits@openssh.com", "2"},
        {"hardlink@openssh.com", "1"}, {"expand-path@openssh.com", "1"}};
    struct Case {
        std::string_view name;
        bool offered;
    };
    for (const auto& c : {Case{"statvfs@openssh.com", false}, Case{"fsync@openssh.com", true},
                          Case{"limits@openssh.com", false}, Case{"hardlink@openssh.com", false},
                          Case{"posix-rename@openssh.com", false}, Case{"expand-path@openssh.com", true}})
        EXPECT_EQ(SFTPExtension::isOffered(c.name, server), c.offered) << c.name;
    EXPECT_TRUE(SFTPExtension::isOffered("statvfs@openssh.com", {{"statvfs@openssh.com", "2"}}));
    EXPECT_EQ(SFTPExtension::recognizedVersions().size(), 5u);
}

TEST(SFTPValuesTests, SessionErrorsCarryTheirErrno) {
    struct Case {
        SFTPSessionError error;
        int expected;
    };
    const Case cases[] = {
        {SFTPSessionError::status(2, ""), ENOENT},
        {SFTPSessionError::status(3, ""), EACCES},
        {SFTPSessionError::status(4, ""), EIO},
        {SFTPSessionError::status(5, ""), EINVAL},
        {SFTPSessionError::status(6, ""), ENOTCONN},
        {SFTPSessionError::status(7, ""), ENOTCONN},
        {SFTPSessionError::status(8, ""), ENOTSUP},
        {SFTPSessionError::status(0, ""), EIO},
        {SFTPSessionError::status(1, ""), EIO},
        {SFTPSessionError::status(9, ""), EIO},
        {SFTPSessionError::unexpectedEOF(), EIO},
        {SFTPSessionError::connectionClosed(), ENOTCONN},
        {SFTPSessionError::timedOut(), ETIMEDOUT},
        {SFTPSessionError::protocolViolation("x"), EPROTO},
        {SFTPSessionError::versionUnsupported(2), EPROTO},
        {SFTPSessionError::invalidPath(), EINVAL},
        {SFTPSessionError::extensionMissing("statvfs@openssh.com"), ENOTSUP},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.error.errnoValue(), c.expected) << c.error.describe();
        const filekitcore::AnyError any = c.error;
        EXPECT_EQ(any.errnoOrEIO(), c.expected);
    }
    EXPECT_NE(SFTPSessionError::status(2, "a"), SFTPSessionError::status(2, "b"));
    EXPECT_NE(SFTPSessionError::protocolViolation("a"), SFTPSessionError::extensionMissing("a"));
}

}  // namespace
}  // namespace zorvik::remotefs
