#include "ArchiveFS/Library/ZipCentralDirectory.h"
#include "ArchiveFS/Support/ArchiveFixtures.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace zorvik::archivefs {
namespace ZORVIK_UNITY_ID {

using testing::CentralEntry;
using testing::FD;
using testing::Scratch;
using testing::extraField;
using testing::le;

std::optional<ZipCentralDirectory> load(const std::string& bytes, std::int64_t maxEntries = 1000) {
    Scratch scratch;
    FD fd(scratch.write("a.zip", bytes));
    return ZipCentralDirectory::load(fd.get(), maxEntries);
}

std::string unicodeField(std::uint8_t version, const std::string& rawName, const std::string& path) {
    return extraField(0x7075, std::string(1, static_cast<char>(version)) +
                                  le(ZipCentralDirectory::crc32(rawName), 4) + path);
}

std::string aesField(std::uint16_t version, const std::string& vendor, std::uint8_t strength, std::size_t size = 7) {
    std::string data = le(version, 2) + vendor + std::string(1, static_cast<char>(strength)) + le(8, 2);
    data.resize(size, '\0');
    return extraField(0x9901, data);
}

TEST(ZipCentralDirectory, NoDirectoryWithoutTheStructure) {
    Scratch scratch;
    FD folder(scratch.path(), O_RDONLY | O_DIRECTORY);
    EXPECT_FALSE(ZipCentralDirectory::load(folder.get(), 10));
    EXPECT_FALSE(load(std::string(21, 'P')));
    EXPECT_FALSE(load("just some plain text that is long enough to hold an end record"));
    EXPECT_FALSE(load(testing::zipBytes({})));  // an empty directory
    // The end record sits 65,558 bytes before the end: outside the searched tail.
    EXPECT_FALSE(load(testing::zipBytes({{.name = "a"}}) + std::string(65'536, 'z')));
    EXPECT_FALSE(ZipCentralDirectory::load(-1, 10));
}

TEST(ZipCentralDirectory, EndRecordSearch) {
    // The longest comment ends exactly at the end of the file.
    auto longest = load(testing::zipBytes({{.name = "a"}}, std::string(65'535, 'c')));
    ASSERT_TRUE(longest);
    EXPECT_EQ(longest->records().size(), 1u);

    // A signature inside the comment whose claimed comment runs past the end is skipped.
    std::string decoy = le(0x06054b50, 4) + std::string(16, '\0') + le(500, 2);
    auto withDecoy = load(testing::zipBytes({{.name = "a"}, {.name = "b"}}, "note " + decoy + " tail"));
    ASSERT_TRUE(withDecoy);
    EXPECT_EQ(withDecoy->records().size(), 2u);

    // Bytes after the comment are tolerated.
    auto trailing = load(testing::zipBytes({{.name = "a"}}) + "garbage");
    ASSERT_TRUE(trailing);
    EXPECT_EQ(trailing->name(0), "a");
}

TEST(ZipCentralDirectory, Zip64EndRecords) {
    const std::string lead = "PK\x03\x04 lead";
    std::string directory;
    for (const char* n : {"a", "b", "c"}) directory += testing::centralHeader({.name = n});
    const std::uint64_t recordOffset = lead.size() + directory.size();
    const std::string record = le(0x06064b50, 4) + le(44, 8) + le(45, 2) + le(45, 2) + le(0, 4) + le(0, 4) +
                               le(3, 8) + le(3, 8) + le(directory.size(), 8) + le(lead.size(), 8);
    const std::string locator = le(0x07064b50, 4) + le(0, 4) + le(recordOffset, 8) + le(1, 4);
    const std::string end = testing::endOfDirectory(0xFFFF, 0xFFFFFFFF, 0xFFFFFFFF);
    auto zip64 = load(lead + directory + record + locator + end);
    ASSERT_TRUE(zip64);
    EXPECT_EQ(zip64->records().size(), 3u);

    // No locator before the end record; a locator whose record offset is past the end.
    EXPECT_FALSE(load(lead + directory + record + end));
    const std::string farLocator = le(0x07064b50, 4) + le(0, 4) + le(1u << 30, 8) + le(1, 4);
    EXPECT_FALSE(load(lead + directory + record + farLocator + end));
    const std::string negativeLocator = le(0x07064b50, 4) + le(0, 4) + le(~0ull, 8) + le(1, 4);
    EXPECT_FALSE(load(lead + directory + record + negativeLocator + end));
    // A directory that claims to run past the end of the file.
    const std::string lengthy = le(0x06064b50, 4) + le(44, 8) + le(45, 2) + le(45, 2) + le(0, 4) + le(0, 4) +
                                le(3, 8) + le(3, 8) + le(1u << 20, 8) + le(lead.size(), 8);
    EXPECT_FALSE(load(lead + directory + lengthy + locator + end));
}

TEST(ZipCentralDirectory, RecordCapAndDamagedHeaders) {
    std::vector<CentralEntry> twenty;
    for (int i = 0; i < 20; ++i) twenty.push_back({.name = "f" + std::to_string(i)});
    auto capped = load(testing::zipBytes(twenty), 10);
    ASSERT_TRUE(capped);
    EXPECT_EQ(capped->records().size(), 11u);

    // Three good headers, then one with a wrong signature.
    const std::string lead = "PK\x03\x04";
    std::string directory;
    for (const char* n : {"a", "b", "c"}) directory += testing::centralHeader({.name = n});
    std::string broken = testing::centralHeader({.name = "d"});
    broken[0] = 'X';
    directory += broken;
    auto three = load(lead + directory + testing::endOfDirectory(4, directory.size(), lead.size()));
    ASSERT_TRUE(three);
    EXPECT_EQ(three->records().size(), 3u);

    // A header whose name runs past the directory's end keeps those before it.
    std::string cut = testing::centralHeader({.name = "a"}) + testing::centralHeader({.name = "long-name"});
    cut.resize(cut.size() - 4);
    auto one = load(lead + cut + testing::endOfDirectory(2, cut.size(), lead.size()));
    ASSERT_TRUE(one);
    EXPECT_EQ(one->records().size(), 1u);
}

TEST(ZipCentralDirectory, Zip64CompressedSize) {
    const std::string both = extraField(0x0001, le(111, 8) + le(222, 8));
    const std::string compressedOnly = extraField(0x0001, le(333, 8));
    auto dir = load(testing::zipBytes({
        {.name = "both", .compressed = 0xFFFFFFFF, .uncompressed = 0xFFFFFFFF, .extra = both},
        {.name = "one", .compressed = 0xFFFFFFFF, .uncompressed = 5, .extra = compressedOnly},
        {.name = "none", .compressed = 0xFFFFFFFF, .uncompressed = 5},
        {.name = "short", .compressed = 0xFFFFFFFF, .uncompressed = 0xFFFFFFFF, .extra = compressedOnly},
        {.name = "cut", .compressed = 0xFFFFFFFF, .extra = both.substr(0, 10)},
    }));
    ASSERT_TRUE(dir);
    ASSERT_EQ(dir->records().size(), 5u);
    EXPECT_EQ(dir->records()[0].compressedSize, 222);
    EXPECT_EQ(dir->records()[1].compressedSize, 333);
    EXPECT_EQ(dir->records()[2].compressedSize, 4294967295);
    EXPECT_EQ(dir->records()[3].compressedSize, 4294967295);
    EXPECT_EQ(dir->records()[4].compressedSize, 4294967295);
}

TEST(ZipCentralDirectory, UnicodePathAndExtendedTime) {
    const std::string time = extraField(0x5455, "\x01" + le(0, 4));
    auto dir = load(testing::zipBytes({
        {.name = "raw", .extra = time + unicodeField(1, "raw", "\xC3\xA4")},
        {.name = "raw", .extra = unicodeField(1, "other", "\xC3\xA4")},   // CRC of another name
        {.name = "raw", .extra = unicodeField(2, "raw", "\xC3\xA4")},     // version 2
        {.name = "raw", .extra = unicodeField(1, "raw", "\xFF")},         // not UTF-8
        {.name = "raw", .extra = unicodeField(1, "raw", "")},             // data size 5
        {.name = "raw", .extra = extraField(0x7075, "\x01" "ab") + time}, // too short, then time
        {.name = "raw", .extra = le(0x1234, 2) + le(100, 2) + time},  // a field running past the end first
    }));
    ASSERT_TRUE(dir);
    EXPECT_EQ(dir->unicodePath(0), "\xC3\xA4");
    EXPECT_TRUE(dir->hasExtendedTime(0));
    for (std::size_t i : {1, 2, 3}) EXPECT_EQ(dir->unicodePath(i), std::nullopt) << i;
    EXPECT_EQ(dir->unicodePath(4), "");
    EXPECT_EQ(dir->unicodePath(5), std::nullopt);
    EXPECT_TRUE(dir->hasExtendedTime(5));
    EXPECT_FALSE(dir->hasExtendedTime(1));
    EXPECT_FALSE(dir->hasExtendedTime(6));  // a broken field hides those after it
}

TEST(ZipCentralDirectory, UnsupportedEncryption) {
    struct Case {
        std::uint16_t flags, method;
        std::string extra;
        bool unsupported;
    };
    const Case cases[] = {
        {0, 99, "", false},
        {1, 99, aesField(2, "AE", 3), false},
        {1, 99, aesField(1, "AE", 1), false},
        {1, 99, aesField(2, "AE", 4), true},
        {1, 99, aesField(2, "XY", 3), true},
        {1, 99, aesField(3, "AE", 3), true},
        {1, 99, aesField(2, "AE", 3, 9), true},
        {1, 99, "", true},
        {1, 99, le(0x1234, 2) + le(100, 2) + aesField(2, "AE", 3), true},  // broken walk
        {1, 8, "", false},
        {1 | 0x40, 8, "", true},
        {1 | 0x40, 99, aesField(2, "AE", 3), true},
    };
    std::vector<CentralEntry> entries;
    for (const auto& c : cases) entries.push_back({.name = "e", .flags = c.flags, .method = c.method, .extra = c.extra});
    auto dir = load(testing::zipBytes(entries));
    ASSERT_TRUE(dir);
    for (std::size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(dir->hasUnsupportedEncryption(i), cases[i].unsupported) << i;
}

TEST(ZipCentralDirectory, MatchingWindowAndNameForms) {
    std::vector<CentralEntry> entries;
    entries.push_back({.name = "dir\\file", .host = 0});
    entries.push_back({.name = "caf\xC3\xA9"});  // precomposed
    entries.push_back({.name = "raw-bytes", .extra = unicodeField(1, "raw-bytes", "uni")});
    for (int i = 0; i < 70; ++i) entries.push_back({.name = "f" + std::to_string(i)});
    auto dir = load(testing::zipBytes(entries));
    ASSERT_TRUE(dir);
    EXPECT_EQ(dir->match("dir/file", 0), 0u);
    EXPECT_EQ(dir->match("cafe\xCC\x81", 0), 1u);  // decomposed
    EXPECT_EQ(dir->match("uni", 0), 2u);
    EXPECT_EQ(dir->match("f0", 3), 3u);
    EXPECT_EQ(dir->match("f63", 3), 66u);         // 63 places after the cursor
    EXPECT_EQ(dir->match("f64", 3), std::nullopt); // 64 places after it
    EXPECT_EQ(dir->match("f64", 500), std::nullopt);
    EXPECT_EQ(dir->match("F0", 3), std::nullopt);
    EXPECT_EQ(dir->records()[0].hostOS, 0);
}

}  // namespace
}  // namespace zorvik::archivefs
