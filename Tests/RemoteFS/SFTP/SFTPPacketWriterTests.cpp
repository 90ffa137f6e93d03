#include "RemoteFS/SFTP/SFTPPacketWriter.h"

#include "RemoteFS/SFTP/SFTPTestBytes.h"

#include <gtest/gtest.h>

namespace zorvik::remotefs {
namespace ZORVIK_UNITY_ID {

using test::WireBytes;

std::vector<std::uint8_t> attributeBytes(const SFTPAttributes& a) {
    auto packet = SFTPPacketWriter(SFTPPacketType::fsetstat).attributes(a).packet();
    return {packet.begin() + 5, packet.end()};  // after length and type
}

TEST(SFTPPacketWriterTests, AttributesAreWrittenByteForByte) {
    struct Case {
        const char* what;
        SFTPAttributes value;
        std::vector<std::uint8_t> expected;
    };
    const Case cases[] = {
        {"empty", {}, {0, 0, 0, 0}},
        {"permissions 0755 alone", {.permissions = 0755}, {0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x01, 0xED}},
        {"uid without gid", {.uid = 501}, {0, 0, 0, 0}},
        {"mtime without atime", {.mtime = 1700000000}, {0, 0, 0, 0}},
        {"every field in wire order",
         {.size = 0x0000000100000002, .uid = 3, .gid = 4, .permissions = 5, .atime = 6, .mtime = 7},
         WireBytes().u32(0xF).u64(0x0000000100000002).u32(3).u32(4).u32(5).u32(6).u32(7).bytes},
        {"size and times, no ids", {.size = 9, .uid = 1, .atime = 10, .mtime = 11},
         WireBytes().u32(0x9).u64(9).u32(10).u32(11).bytes},
    };
    for (const auto& c : cases) EXPECT_EQ(attributeBytes(c.value), c.expected) << c.what;
}

TEST(SFTPPacketWriterTests, PacketCarriesItsLengthTypeAndFields) {
    const std::vector<std::uint8_t> handle{0x00, 0xFF, 0x10};
    const auto packet = SFTPPacketWriter(SFTPPacketType::read).u32(7).string(handle).u64(0x1122334455667788).u32(32768).packet();
    const auto expected = WireBytes()
                              .u8(5)
                              .u32(7)
                              .u32(3)
                              .raw({0x00, 0xFF, 0x10})
                              .raw({0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88})
                              .u32(32768)
                              .framed();
    EXPECT_EQ(packet, expected);
    // Text goes as its bytes, without normalisation: a decomposed é stays decomposed.
    const auto text = SFTPPacketWriter(SFTPPacketType::stat).u32(1).string(std::string_view("/e\xCC\x81")).packet();
    EXPECT_EQ(text, WireBytes().u8(17).u32(1).str("/e\xCC\x81").framed());
    EXPECT_EQ(SFTPPacketWriter(SFTPPacketType::init).u32(3).packet(), WireBytes().u8(1).u32(3).framed());
}

}  // namespace
}  // namespace zorvik::remotefs
