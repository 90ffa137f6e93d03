#include "RemoteFS/SFTP/SFTPReply.h"

#include "RemoteFS/SFTP/SFTPPacketReader.h"
#include "RemoteFS/SFTP/SFTPTestBytes.h"

#include <gtest/gtest.h>

namespace zorvik::remotefs {
namespace ZORVIK_UNITY_ID {

using test::violationText;
using test::WireBytes;

template <class Case>
const Case& as(const std::expected<SFTPReply, SFTPSessionError>& r) {
    static const Case none{};
    if (!r || !std::holds_alternative<Case>(*r)) {
        ADD_FAILURE() << "unexpected reply: " << (r ? "other case" : r.error().describe());
        return none;
    }
    return std::get<Case>(*r);
}

TEST(SFTPReplyTests, MalformedPacketsAreRefusedWithTheirText) {
    struct Case {
        const char* what;
        std::vector<std::uint8_t> packet;
        std::string text;
    };
    const auto bigName = std::string(4097, 'a');
    const Case cases[] = {
        {"empty packet", {}, "packet ends inside a byte"},
        {"request type from the server", WireBytes().u8(3).u32(1).bytes, "packet type 3 is not a reply"},
        {"init from the server", WireBytes().u8(1).u32(3).bytes, "packet type 1 is not a reply"},
        {"extended request from the server", WireBytes().u8(200).u32(1).bytes, "packet type 200 is not a reply"},
        {"unknown type", WireBytes().u8(99).u32(1).bytes, "unknown packet type 99"},
        {"unknown type 0", WireBytes().u8(0).bytes, "unknown packet type 0"},
        {"version with a stray byte", WireBytes().u8(2).u32(3).str("a@b").str("1").u8(0).bytes,
         "packet ends inside a uint32"},
        {"extension name not UTF-8", WireBytes().u8(2).u32(3).str("\xFF").str("1").bytes, "text is not UTF-8"},
        {"extension data not UTF-8", WireBytes().u8(2).u32(3).str("x").str("\xC3").bytes, "text is not UTF-8"},
        {"extension named twice", WireBytes().u8(2).u32(3).str("x").str("1").str("y").str("1").str("x").str("2").bytes,
         "extension named twice in VERSION"},
        {"extension name of 257 bytes", WireBytes().u8(2).u32(3).str(std::string(257, 'n')).str("1").bytes,
         "string longer than its field"},
        {"extension data of 1025 bytes", WireBytes().u8(2).u32(3).str("n").str(std::string(1025, 'd')).bytes,
         "string longer than its field"},
        {"status message longer than the packet", WireBytes().u8(101).u32(1).u32(4).u32(10).raw({'a', 'b'}).bytes,
         "string longer than its field"},
        {"status with half a length", WireBytes().u8(101).u32(1).u32(4).raw({0, 0}).bytes, "packet ends inside a uint32"},
        {"empty handle", WireBytes().u8(102).u32(1).str("").bytes, "empty handle"},
        {"handle of 257 bytes", WireBytes().u8(102).u32(1).str(std::string(257, 'h')).bytes,
         "string longer than its field"},
        {"name count beyond the packet", WireBytes().u8(104).u32(1).u32(3).fill(35).bytes, "name count beyond the packet"},
        {"name count above a million", WireBytes().u8(104).u32(1).u32(1000001).bytes, "name count beyond the packet"},
        {"file name of 4097 bytes", WireBytes().u8(104).u32(1).u32(1).str(bigName).str("").u32(0).bytes,
         "string longer than its field"},
        {"long name of 5121 bytes",
         WireBytes().u8(104).u32(1).u32(1).str("a").str(std::string(5121, 'l')).u32(0).bytes,
         "string longer than its field"},
        {"attribute flags 0x10", WireBytes().u8(105).u32(1).u32(0x10).bytes, "unknown attribute flags"},
        {"size with its top bit set", WireBytes().u8(105).u32(1).u32(0x1).u64(0x8000000000000000).bytes,
         "size beyond Int64.max"},
        {"65 attribute extensions", WireBytes().u8(105).u32(1).u32(0x80000000).u32(65).fill(65 * 8).bytes,
         "attribute extensions beyond their bound"},
        {"attribute extensions beyond the bytes left",
         WireBytes().u8(105).u32(1).u32(0x80000000).u32(2).fill(15).bytes, "attribute extensions beyond their bound"},
        {"attrs cut inside the times", WireBytes().u8(105).u32(1).u32(0x8).u32(1).bytes, "packet ends inside a uint32"},
        {"data without id", WireBytes().u8(103).raw({0, 0}).bytes, "packet ends inside a uint32"},
    };
    for (const auto& c : cases) EXPECT_EQ(violationText(SFTPReply::decode(c.packet)), c.text) << c.what;
}

TEST(SFTPReplyTests, VersionKeepsItsPairsInPacketOrder) {
    const auto only = SFTPReply::decode(WireBytes().u8(2).u32(3).bytes);
    EXPECT_EQ(as<SFTPVersionReply>(only), (SFTPVersionReply{3, {}}));

    const auto pairs = SFTPReply::decode(WireBytes().u8(2).u32(3).str("z@x").str("1").str("a@x").str("").bytes);
    EXPECT_EQ(as<SFTPVersionReply>(pairs), (SFTPVersionReply{3, {{"z@x", "1"}, {"a@x", ""}}}));

    WireBytes sixtyFour;
    sixtyFour.u8(2).u32(3);
    for (int i = 0; i < 64; ++i) sixtyFour.str("e" + std::to_string(i)).str("1");
    EXPECT_EQ(as<SFTPVersionReply>(SFTPReply::decode(sixtyFour.bytes)).extensions.size(), 64u);
    sixtyFour.str("e64").str("1");
    EXPECT_EQ(violationText(SFTPReply::decode(sixtyFour.bytes)), "too many extensions in VERSION");
}

TEST(SFTPReplyTests, StatusMessageIsOptionalAndBadUTF8BecomesReplacementCharacters) {
    EXPECT_EQ(as<SFTPStatusReply>(SFTPReply::decode(WireBytes().u8(101).u32(7).u32(2).bytes)),
              (SFTPStatusReply{7, 2, ""}));
    // One U+FFFD per bad sequence; the language tag after the message is ignored; unknown codes pass.
    const auto bad = SFTPReply::decode(WireBytes().u8(101).u32(8).u32(42).str("No\xFF such \xE2\x82 file").str("en").bytes);
    EXPECT_EQ(as<SFTPStatusReply>(bad), (SFTPStatusReply{8, 42, "No\xEF\xBF\xBD such \xEF\xBF\xBD file"}));
}

TEST(SFTPReplyTests, HandleDataAndExtendedReplyKeepTheirBytes) {
    const auto handle = SFTPReply::decode(WireBytes().u8(102).u32(4).str(std::string("\x00\xFF", 2)).u8(9).bytes);
    EXPECT_EQ(as<SFTPHandleReply>(handle), (SFTPHandleReply{4, SFTPHandle{{0x00, 0xFF}}}));
    const auto maxHandle = SFTPReply::decode(WireBytes().u8(102).u32(4).str(std::string(256, 'h')).bytes);
    EXPECT_EQ(as<SFTPHandleReply>(maxHandle).handle.bytes.size(), 256u);

    const auto data = SFTPReply::decode(WireBytes().u8(103).u32(5).str("").bytes);
    EXPECT_EQ(as<SFTPDataReply>(data), (SFTPDataReply{5, {}}));

    EXPECT_EQ(as<SFTPExtendedReply>(SFTPReply::decode(WireBytes().u8(201).u32(6).bytes)), (SFTPExtendedReply{6, {}}));
    EXPECT_EQ(as<SFTPExtendedReply>(SFTPReply::decode(WireBytes().u8(201).u32(6).raw({1, 2, 3}).bytes)),
              (SFTPExtendedReply{6, {1, 2, 3}}));
}

TEST(SFTPReplyTests, NameEntriesKeepBytesAndAttributes) {
    EXPECT_EQ(as<SFTPNameReply>(SFTPReply::decode(WireBytes().u8(104).u32(1).u32(0).bytes)), (SFTPNameReply{1, {}}));

    // Exactly twelve bytes per entry fits; names need not be UTF-8.
    const auto packed = SFTPReply::decode(WireBytes().u8(104).u32(2).u32(3).str("").str("").u32(0).str("").str("").u32(0)
                                              .str("").str("").u32(0).bytes);
    EXPECT_EQ(as<SFTPNameReply>(packed).entries.size(), 3u);

    const auto name = SFTPReply::decode(WireBytes()
                                            .u8(104)
                                            .u32(3)
                                            .u32(2)
                                            .str("caf\xE9")
                                            .str("-rw-r--r--    1 u g 3 Jan  1 00:00 caf\xE9")
                                            .u32(0x80000005)
                                            .u64(3)
                                            .u32(0100644)
                                            .u32(1)
                                            .str("x@y")
                                            .str("z")
                                            .str("/")
                                            .str("")
                                            .u32(0)
                                            .bytes);
    const auto& entries = as<SFTPNameReply>(name).entries;
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(std::string(entries[0].filename.begin(), entries[0].filename.end()), "caf\xE9");
    EXPECT_EQ(entries[0].attributes, (SFTPAttributes{.size = 3, .permissions = 0100644}));
    EXPECT_EQ(std::string(entries[0].longname.begin(), entries[0].longname.end()),
              "-rw-r--r--    1 u g 3 Jan  1 00:00 caf\xE9");
    EXPECT_EQ(entries[1].filename, std::vector<std::uint8_t>{'/'});
    EXPECT_EQ(entries[1].attributes, SFTPAttributes{});
}

TEST(SFTPReplyTests, AttributesReadEveryFlaggedField) {
    const auto all = SFTPReply::decode(
        WireBytes().u8(105).u32(2).u32(0xF).u64(0x7FFFFFFFFFFFFFFF).u32(1).u32(2).u32(040755).u32(3).u32(4).bytes);
    EXPECT_EQ(as<SFTPAttrsReply>(all),
              (SFTPAttrsReply{2, {.size = 0x7FFFFFFFFFFFFFFF, .uid = 1, .gid = 2, .permissions = 040755, .atime = 3,
                                  .mtime = 4}}));
    // Extended pairs with a count of 0, or with pairs, yield no field.
    EXPECT_EQ(as<SFTPAttrsReply>(SFTPReply::decode(WireBytes().u8(105).u32(2).u32(0x80000000).u32(0).bytes)),
              (SFTPAttrsReply{2, {}}));
    EXPECT_EQ(as<SFTPAttrsReply>(
                  SFTPReply::decode(WireBytes().u8(105).u32(2).u32(0x80000004).u32(0600).u32(1).str("k").str("v").bytes)),
              (SFTPAttrsReply{2, {.permissions = 0600}}));
}

}  // namespace
}  // namespace zorvik::remotefs
