#include "RemoteFS/RemoteFSLimits.h"
#include "RemoteFS/SFTP/SFTPValues.h"

#include <gtest/gtest.h>

namespace zorvik::remotefs {
namespace ZORVIK_UNITY_ID {

TEST(RemoteFSLimitsTests, ChunkSizeFollowsTheAnnouncedLengthWithinItsBounds) {
    struct Case {
        std::uint64_t announced;
        std::int64_t chunk;
    };
    const Case cases[] = {
        {16777215, 261120}, {16777216, 32768}, {0, 32768}, {4096, 4096}, {261121, 261120}, {261120, 261120}, {1, 1},
    };
    for (const auto& c : cases) {
        SFTPServerInfo info;
        info.limits = SFTPServerLimits{0, c.announced, c.announced, 0};
        EXPECT_EQ(RemoteFSLimits::readChunkBytes(&info), c.chunk) << c.announced;
        EXPECT_EQ(RemoteFSLimits::writeChunkBytes(&info), c.chunk) << c.announced;
    }
}

TEST(RemoteFSLimitsTests, ChunkSizeWithoutLimitsIsTheDefaultAndEachDirectionReadsItsOwnLength) {
    EXPECT_EQ(RemoteFSLimits::readChunkBytes(nullptr), RemoteFSLimits::chunkBytes);
    SFTPServerInfo info;
    EXPECT_EQ(RemoteFSLimits::writeChunkBytes(&info), RemoteFSLimits::chunkBytes);
    info.limits = SFTPServerLimits{0, 4096, 8192, 0};
    EXPECT_EQ(RemoteFSLimits::readChunkBytes(&info), 4096);
    EXPECT_EQ(RemoteFSLimits::writeChunkBytes(&info), 8192);
    static_assert(RemoteFSLimits::maxChunkBytes + 1024 == RemoteFSLimits::maxIncomingPacketBytes);
}

}  // namespace
}  // namespace zorvik::remotefs
