// Decodes what Debian's sftp-server really sends (captured replies, see DebianServerReplies.h).

#include "RemoteFS/RemoteFSLimits.h"
#include "RemoteFS/SFTP/SFTPExtension.h"
#include "RemoteFS/SFTP/SFTPPacketAssembler.h"
#include "RemoteFS/SFTP/SFTPPathCheck.h"
#include "RemoteFS/SFTP/SFTPReply.h"

#include "RemoteFS/SFTP/DebianServerReplies.h"

#include <gtest/gtest.h>

#include <map>

namespace zorvik::remotefs {
namespace ZORVIK_UNITY_ID {

namespace fixture = test::debianserver;

std::string text(const SFTPBytes& bytes) { return {bytes.begin(), bytes.end()}; }

// Every reply in one stream, cut into uneven chunks, decoded in order.
std::vector<SFTPReply> decodeAll(const std::vector<std::string_view>& replies) {
    std::vector<std::uint8_t> stream;
    for (auto hex : replies) {
        const auto bytes = fixture::bytes(hex);
        stream.insert(stream.end(), bytes.begin(), bytes.end());
    }
    SFTPPacketAssembler assembler;
    std::vector<SFTPReply> decoded;
    const std::size_t cuts[] = {1, 3, 7, 64, 500};
    std::size_t at = 0;
    for (std::size_t turn = 0; at < stream.size(); ++turn) {
        const auto length = std::min(cuts[turn % std::size(cuts)], stream.size() - at);
        auto packets = assembler.append(std::span(stream).subspan(at, length));
        at += length;
        EXPECT_TRUE(packets.has_value());
        if (!packets) break;
        for (const auto& packet : *packets) {
            auto reply = SFTPReply::decode(packet);
            EXPECT_TRUE(reply.has_value()) << reply.error().describe();
            if (reply) decoded.push_back(std::move(*reply));
        }
    }
    return decoded;
}

TEST(DebianServerRepliesTests, VersionAndLimitsGiveTheServerInformation) {
    const auto replies = decodeAll({fixture::versionReply, fixture::limitsReply});
    ASSERT_EQ(replies.size(), 2u);

    const auto& version = std::get<SFTPVersionReply>(replies[0]);
    EXPECT_EQ(version.version, 3u);
    ASSERT_EQ(version.extensions.size(), 11u);
    EXPECT_EQ(version.extensions.front(), (SFTPExtensionPair{"posix-rename@openssh.com", "1"}));
    EXPECT_EQ(version.extensions[1], (SFTPExtensionPair{"statvfs@openssh.com", "2"}));
    EXPECT_EQ(version.extensions.back(), (SFTPExtensionPair{"users-groups-by-id@openssh.com", "1"}));

    SFTPServerInfo info;
    for (const auto& pair : version.extensions) info.extensions.emplace(pair.name, pair.data);
    for (const auto& [name, wanted] : SFTPExtension::recognizedVersions())
        EXPECT_TRUE(SFTPExtension::isOffered(name, info.extensions)) << name;
    EXPECT_FALSE(SFTPExtension::isOffered("hardlink@openssh.com", info.extensions));

    const auto& limitsReply = std::get<SFTPExtendedReply>(replies[1]);
    EXPECT_EQ(limitsReply.id, 1u);
    const auto limits = SFTPServerLimits::decode(limitsReply.data);
    ASSERT_TRUE(limits.has_value());
    EXPECT_EQ(*limits, (SFTPServerLimits{262144, 261120, 261120, 19995}));
    info.limits = *limits;
    EXPECT_EQ(RemoteFSLimits::readChunkBytes(&info), 261120);
    EXPECT_EQ(RemoteFSLimits::writeChunkBytes(&info), 261120);
}

TEST(DebianServerRepliesTests, FolderAndFileRepliesDecode) {
    const auto replies = decodeAll({fixture::statvfsReply, fixture::realpathReply, fixture::opendirReply,
                                    fixture::readdirReply, fixture::readdirEndReply, fixture::openReply,
                                    fixture::readReply, fixture::fstatReply, fixture::missingReply});
    ASSERT_EQ(replies.size(), 9u);

    const auto stats = SFTPStatVFS::decode(std::get<SFTPExtendedReply>(replies[0]).data);
    ASSERT_TRUE(stats.has_value());
    EXPECT_EQ(stats->blockSize, 4096u);
    EXPECT_EQ(stats->fragmentSize, 4096u);
    EXPECT_EQ(stats->maxNameLength, 255u);
    EXPECT_LE(stats->availableBlocks, stats->freeBlocks);

    const auto& real = std::get<SFTPNameReply>(replies[1]);
    ASSERT_EQ(real.entries.size(), 1u);
    EXPECT_EQ(SFTPPathCheck::absolutePath(real.entries[0].filename), "/srv/zorvik-fixture");

    EXPECT_EQ(std::get<SFTPHandleReply>(replies[2]).handle.bytes.size(), 4u);

    const auto& listing = std::get<SFTPNameReply>(replies[3]);
    ASSERT_EQ(listing.entries.size(), 4u);
    std::map<std::string, SFTPNameEntry> byName;
    for (const auto& entry : listing.entries) byName.emplace(text(entry.filename), entry);
    ASSERT_EQ(byName.count("Ordner"), 1u);
    ASSERT_EQ(byName.count("hallo.txt"), 1u);
    EXPECT_EQ(byName.count(".."), 1u);
    const auto& folder = byName["Ordner"].attributes;
    EXPECT_EQ(folder.permissions, 040755u);
    EXPECT_EQ(folder.mtime, 1700000000u);
    EXPECT_EQ(folder.uid, 0u);
    EXPECT_EQ(folder.gid, 0u);
    const auto& file = byName["hallo.txt"];
    EXPECT_EQ(file.attributes.size, 11u);
    EXPECT_EQ(file.attributes.permissions, 0100644u);
    EXPECT_TRUE(text(file.longname).starts_with("-rw-r--r--    1 root")) << text(file.longname);
    EXPECT_TRUE(text(file.longname).ends_with(" hallo.txt"));

    EXPECT_EQ(std::get<SFTPStatusReply>(replies[4]), (SFTPStatusReply{6, 1, "End of file"}));
    EXPECT_EQ(std::get<SFTPHandleReply>(replies[5]).id, 8u);
    EXPECT_EQ(text(std::get<SFTPDataReply>(replies[6]).data), "Hallo Welt\n");
    EXPECT_EQ(std::get<SFTPAttrsReply>(replies[7]).attributes.size, 11u);
    EXPECT_EQ(std::get<SFTPStatusReply>(replies[8]), (SFTPStatusReply{14, 2, "No such file"}));
}

}  // namespace
}  // namespace zorvik::remotefs
