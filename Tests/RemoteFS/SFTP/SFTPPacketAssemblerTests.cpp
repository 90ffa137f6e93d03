#include "RemoteFS/SFTP/SFTPPacketAssembler.h"

#include "RemoteFS/SFTP/SFTPTestBytes.h"

#include <gtest/gtest.h>

namespace zorvik::remotefs {
namespace ZORVIK_UNITY_ID {

using test::violationText;
using test::WireBytes;

TEST(SFTPPacketAssemblerTests, CutsPacketsAcrossChunksInOrder) {
    const auto first = WireBytes().u8(101).u32(1).u32(0).framed();
    const auto second = WireBytes().u8(103).u32(2).str("hello").framed();
    const auto third = WireBytes().u8(102).u32(3).str("h1").framed();
    std::vector<std::uint8_t> chunk = first;
    chunk.insert(chunk.end(), second.begin(), second.end());
    chunk.insert(chunk.end(), third.begin(), third.begin() + 3);

    SFTPPacketAssembler assembler;
    auto out = assembler.append(chunk);
    ASSERT_TRUE(out.has_value());
    ASSERT_EQ(out->size(), 2u);
    EXPECT_EQ((*out)[0], std::vector<std::uint8_t>(first.begin() + 4, first.end()));
    EXPECT_EQ((*out)[1], std::vector<std::uint8_t>(second.begin() + 4, second.end()));

    out = assembler.append(std::span(third).subspan(3));
    ASSERT_TRUE(out.has_value());
    ASSERT_EQ(out->size(), 1u);
    EXPECT_EQ((*out)[0], std::vector<std::uint8_t>(third.begin() + 4, third.end()));
    EXPECT_EQ(assembler.peakBufferedBytes(), static_cast<std::int64_t>(second.size()));
}

TEST(SFTPPacketAssemblerTests, ByteByByteFeedGivesTheSamePacket) {
    const auto packet = WireBytes().u8(105).u32(9).u32(0x4).u32(0755).framed();
    SFTPPacketAssembler assembler;
    std::vector<SFTPBytes> all;
    for (auto byte : packet) {
        auto out = assembler.append(std::span(&byte, 1));
        ASSERT_TRUE(out.has_value());
        all.insert(all.end(), out->begin(), out->end());
    }
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0], std::vector<std::uint8_t>(packet.begin() + 4, packet.end()));
}

TEST(SFTPPacketAssemblerTests, LengthFieldIsCheckedAtItsFourthByte) {
    struct Case {
        std::uint32_t length;
        bool accepted;
    };
    for (const auto& c : {Case{4, false}, Case{262145, false}, Case{0, false}, Case{0xFFFFFFFF, false}, Case{5, true},
                          Case{262144, true}}) {
        const auto header = WireBytes().u32(c.length).bytes;
        SFTPPacketAssembler assembler;
        // The first three bytes never fail on their own.
        ASSERT_TRUE(assembler.append(std::span(header).first(3)).has_value()) << c.length;
        const auto out = assembler.append(std::span(header).subspan(3));
        if (c.accepted) {
            ASSERT_TRUE(out.has_value()) << c.length;
            EXPECT_TRUE(out->empty());
            // The whole body completes the packet.
            const std::vector<std::uint8_t> body(c.length, 0x65);
            const auto done = assembler.append(body);
            ASSERT_TRUE(done.has_value());
            ASSERT_EQ(done->size(), 1u);
            EXPECT_EQ((*done)[0].size(), c.length);
            EXPECT_EQ(assembler.peakBufferedBytes(), static_cast<std::int64_t>(c.length) + 4);
        } else {
            EXPECT_EQ(violationText(out), "length field out of bounds") << c.length;
            EXPECT_EQ(assembler.peakBufferedBytes(), 4);
        }
    }
}

TEST(SFTPPacketAssemblerTests, RefusedLengthStopsBeforeAnyBodyByteIsHeld) {
    // A bad length inside one large chunk: nothing after the header is taken.
    auto chunk = WireBytes().u32(1000000).fill(4096, 0x41).bytes;
    SFTPPacketAssembler assembler;
    EXPECT_EQ(violationText(assembler.append(chunk)), "length field out of bounds");
    EXPECT_EQ(assembler.peakBufferedBytes(), 4);
}

}  // namespace
}  // namespace zorvik::remotefs
