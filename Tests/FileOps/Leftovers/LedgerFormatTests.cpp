#include "FileOps/Leftovers/LedgerLine.h"
#include "FileOps/Leftovers/LeftoverLedger.h"

#include "Platform/TempFolder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <limits>

namespace zorvik::fileops {
namespace ZORVIK_UNITY_ID {

using filekitcore::EntryIdentity;
using filekitcore::FileID;
using filekitcore::FileTimestamp;
using filekitcore::Uuid;

const Uuid kOwner = *Uuid::parse("6E1F3A52-9C07-4B8D-A2E4-17F0C39D5B86");
const std::string kVolumeUUID = "0C7A5E19-2B84-4F3D-9A61-E58D4C2B7F03";

VolumeKey archivKey(std::string relative) {
    VolumeKey key;
    key.uuid = kVolumeUUID;
    key.relativePath = relative;
    key.absolutePath = VolumeKey::placed("/Volumes/Archiv", relative);
    return key;
}

std::string encoded(const LedgerLine& line) { return *encodeLedgerLines(std::vector{line}); }

TEST(LedgerFormat, WorkedExampleIsReproducedByteForByte) {
    LeftoverEntry entry;
    entry.kind = LeftoverKind::rn;
    entry.location = archivKey("Fotos/.zorv-rn-9e2b41c07f5d3a68.tmp");
    entry.referenceName = "urlaub.jpg";
    entry.identity = EntryIdentity{FileID::inode(16777234, 5382217), 48213, FileTimestamp{1765804920, 412000000},
                                   FileTimestamp{1765804920, 0}};
    entry.owner = kOwner;
    EXPECT_EQ(encoded(LedgerLine{entry, {}, {}, {}}),
              R"({"entry":{"discard":false,"identity":{"born":{"nanoseconds":0,"seconds":1765804920},"id":{"inode":{"dev":16777234,"ino":5382217}},"modified":{"nanoseconds":412000000,"seconds":1765804920},"size":48213},"kind":"rn","location":{"absolutePath":"/Volumes/Archiv/Fotos/.zorv-rn-9e2b41c07f5d3a68.tmp","relativePath":"Fotos/.zorv-rn-9e2b41c07f5d3a68.tmp","uuid":"0C7A5E19-2B84-4F3D-9A61-E58D4C2B7F03"},"owner":"6E1F3A52-9C07-4B8D-A2E4-17F0C39D5B86","referenceName":"urlaub.jpg"}})"
              "\n");

    LedgerLine header;
    header.job = LedgerLine::JobHeader{tokenText(0x3a7f09c2e15b6d48), archivKey(""), {}, kOwner};
    EXPECT_EQ(encoded(header),
              R"({"job":{"folders":[],"owner":"6E1F3A52-9C07-4B8D-A2E4-17F0C39D5B86","token":"3a7f09c2e15b6d48","volume":{"absolutePath":"/Volumes/Archiv","relativePath":"","uuid":"0C7A5E19-2B84-4F3D-9A61-E58D4C2B7F03"}}})"
              "\n");

    LedgerLine reservation;
    reservation.reservation = LedgerLine::Reservation{
        archivKey("Fotos/IMG_2041.jpg"), EntryIdentity{FileID::inode(16777234, 5382240), 0, FileTimestamp{1765805011, 0}, std::nullopt}};
    EXPECT_EQ(encoded(reservation),
              R"({"reservation":{"identity":{"id":{"inode":{"dev":16777234,"ino":5382240}},"modified":{"nanoseconds":0,"seconds":1765805011},"size":0},"location":{"absolutePath":"/Volumes/Archiv/Fotos/IMG_2041.jpg","relativePath":"Fotos/IMG_2041.jpg","uuid":"0C7A5E19-2B84-4F3D-9A61-E58D4C2B7F03"}}})"
              "\n");

    // Reading gives back what was written, the lines in their order.
    const std::string file = encoded(LedgerLine{entry, {}, {}, {}}) + encoded(header) + encoded(reservation);
    EXPECT_EQ(decodeLedgerLines(file), (std::vector<LedgerLine>{{entry, {}, {}, {}}, header, reservation}));
}

TEST(LedgerFormat, OptionalFieldsAreLeftOutAndTokensArePadded) {
    LeftoverEntry bare;
    bare.kind = LeftoverKind::aside;
    bare.location = VolumeKey::server("sftp://ann@host:22", "/srv/ä x", std::vector<std::string>{"a", "b"});
    bare.owner = kOwner;
    bare.discard = true;
    const std::string text = encoded(LedgerLine{bare, {}, {}, {}});
    EXPECT_EQ(text,
              R"({"entry":{"discard":true,"kind":"aside","location":{"absolutePath":"/srv/ä x","hostKeys":["a","b"],"relativePath":"srv/ä x","source":"sftp://ann@host:22"},"owner":"6E1F3A52-9C07-4B8D-A2E4-17F0C39D5B86"}})"
              "\n");
    const auto back = decodeLedgerLines(text);
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0].entry, bare);

    EXPECT_EQ(tokenText(255), "00000000000000ff");
    EXPECT_EQ(tokenText(std::numeric_limits<std::uint64_t>::max()), "ffffffffffffffff");

    LeftoverEntry notText = bare;
    notText.referenceName = std::string("bad\xff");
    EXPECT_FALSE(encodeLedgerLines(std::vector{LedgerLine{notText, {}, {}, {}}}));
    EXPECT_EQ(encodeLedgerLines({}), "");
}

TEST(LedgerFormat, DecodingSkipsBadLinesAndKeepsTheRest) {
    const std::string header = R"({"job":{"folders":["a"],"owner":"6e1f3a52-9c07-4b8d-a2e4-17f0c39d5b86","token":"00000000000000ff","volume":{"absolutePath":"/","relativePath":""}}})";
    const std::string entryOf = R"({"entry":{"discard":false,"kind":"KIND","location":{"absolutePath":"/x","relativePath":"/x"},"owner":"6E1F3A52-9C07-4B8D-A2E4-17F0C39D5B86"NOTE}})";
    auto entry = [&](std::string kind, std::string note = "") {
        std::string s = entryOf;
        s.replace(s.find("KIND"), 4, kind);
        s.replace(s.find("NOTE"), 4, note);
        return s;
    };
    struct Case {
        const char* what;
        std::string content;
        std::size_t lines;
    };
    const Case cases[] = {
        {"header with a lower-case owner", header + "\n", 1},
        {"truncated last reservation", header + "\n" + R"({"reservation":{"identity":{"id":)", 1},
        {"empty object", "{}\n", 1},
        {"unknown kind", entry("moved") + "\n", 0},
        {"extra key", entry("temp", R"(,"note":"x")") + "\n", 1},
        {"two bare line feeds", "\n\n", 0},
        {"not an object", "[1]\n\"x\"\n", 0},
        {"missing required key", R"({"reservation":{"location":{"absolutePath":"/","relativePath":""}}})", 0},
        {"wrong type", R"({"entry":{"discard":"no","kind":"rn","location":{"absolutePath":"/","relativePath":""},"owner":"6E1F3A52-9C07-4B8D-A2E4-17F0C39D5B86"}})", 0},
        {"no final line feed", header, 1},
    };
    for (const auto& c : cases) EXPECT_EQ(decodeLedgerLines(c.content).size(), c.lines) << c.what;

    const auto empty = decodeLedgerLines("{}\n");
    EXPECT_EQ(empty[0], LedgerLine{});
    const auto withNote = decodeLedgerLines(entry("temp", R"(,"note":"x")"));
    EXPECT_EQ(withNote[0].entry->kind, LeftoverKind::temp);
    EXPECT_EQ(decodeLedgerLines(header)[0].job->owner, kOwner);
}

TEST(LedgerFormat, EntryLinesAreWrittenAsTheGeneralWriterWritesThemAndReadBack) {
    // Entry lines have a writer of their own; a sweep after a crash reads what it wrote with the
    // general reader, so every byte must be what the general writer gives.
    LeftoverEntry full;
    full.kind = LeftoverKind::rn;
    full.location = archivKey("Fotos/.zorv-rn-9e2b41c07f5d3a68.tmp");
    full.identity = EntryIdentity{FileID::inode(-5, std::numeric_limits<std::uint64_t>::max()), 0,
                                  FileTimestamp{-1, 999999999}, FileTimestamp{0, 1}};
    full.owner = kOwner;
    full.claimedAt = FileTimestamp{1765804920, 7};
    full.referenceLocation = archivKey("Alben/2024");
    LeftoverEntry server;
    server.kind = LeftoverKind::probe;
    server.location = VolumeKey::server("sftp://ann@host:22", "/srv/x", std::vector<std::string>{"k\"1", "k\\2"});
    server.identity = EntryIdentity{FileID::pathHash(123456789012345), 42, FileTimestamp{5, 0}, std::nullopt};
    server.owner = kOwner;
    server.discard = true;
    LeftoverEntry bare;
    bare.kind = LeftoverKind::temp;
    bare.location = VolumeKey::plain("/");
    bare.owner = kOwner;

    struct Case {
        const char* what;
        std::string name;
        bool encodes;
    };
    const Case cases[] = {
        {"plain", "urlaub.jpg", true},
        {"quotes and backslashes", R"(a"b\c\\"d")", true},
        {"short control escapes", "a\bb\fc\nd\re\tf", true},
        {"other control bytes", std::string("\x01\x1f", 2) + std::string(1, '\0') + "\x7f", true},
        {"non-ASCII", "Käse-😀-東京", true},
        {"a byte that is never UTF-8", "bad\xff", false},
        {"an overlong slash", "a\xc0\xaf", false},
        {"a surrogate", "a\xed\xa0\x80", false},
        {"a sequence cut short", "a\xe4\xb8", false},
        {"a continuation byte alone", "\x80x", false},
    };
    for (const auto& c : cases) {
        for (LeftoverEntry entry : {full, server, bare}) {
            entry.referenceName = c.name;
            entry.location = entry.location.appending(c.name);
            const LedgerLine line{entry, {}, {}, {}};
            const auto bytes = encodeLedgerLines(std::vector{line});
            std::optional<std::string> general;
            try {
                general = line.encode().dump() + "\n";
            } catch (const nlohmann::json::exception&) {
            }
            EXPECT_EQ(bytes, general) << c.what;
            EXPECT_EQ(bytes.has_value(), c.encodes) << c.what;
            if (!bytes) continue;
            EXPECT_EQ(decodeLedgerLines(*bytes), std::vector{line}) << c.what;
        }
    }

    // Lines of other kinds between entry lines keep their own bytes and order.
    LedgerLine header;
    header.job = LedgerLine::JobHeader{tokenText(9), archivKey(""), {"a\"b"}, kOwner};
    const std::vector<LedgerLine> lines{LedgerLine{full, {}, {}, {}}, header, LedgerLine{bare, {}, {}, {}}};
    std::string general;
    for (const auto& line : lines) general += line.encode().dump() + "\n";
    EXPECT_EQ(encodeLedgerLines(lines), general);
    EXPECT_EQ(decodeLedgerLines(general), lines);
}

TEST(LedgerFormat, FileNamesFollowTheOwnerRule) {
    const Uuid unique = *Uuid::parse("B94D2E07-5A13-4C6F-8E21-D03F7A6C1982");
    const std::string name = ledgerFileName(kOwner, unique, false);
    EXPECT_EQ(name, "6E1F3A52-9C07-4B8D-A2E4-17F0C39D5B86-B94D2E07-5A13-4C6F-8E21-D03F7A6C1982.leftover");
    EXPECT_EQ(name.size(), 82u);
    EXPECT_EQ(ledgerFileName(kOwner, unique, true).size(), 81u);

    struct Case {
        std::string name;
        std::optional<LedgerFileName> parsed;
    };
    const Case cases[] = {
        {name, LedgerFileName{kOwner, false}},
        {"6E1F3A52-9C07-4B8D-A2E4-17F0C39D5B86-x.leftover", LedgerFileName{kOwner, false}},
        {"6e1f3a52-9c07-4b8d-a2e4-17f0c39d5b86-x.rewrite", LedgerFileName{kOwner, true}},
        {"6E1F3A52-9C07-4B8D-A2E4-17F0.leftover", std::nullopt},  // 37 bytes
        {"6E1F3A52-9C07-4B8D-A2E4-17F0C39D5B86_x.leftover", std::nullopt},       // 37th character not "-"
        {"6E1F3A52-9C07-4B8D-A2E4-17F0C39D5B86-x.leftovers", std::nullopt},
        {"notes.txt", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parseLedgerFileName(c.name), c.parsed) << c.name;
}

// MARK: Reading files

class LedgerReading : public ::testing::Test {
protected:
    platform::testing::TempFolder temp;
    const std::string header = R"({"job":{"folders":[],"owner":"6E1F3A52-9C07-4B8D-A2E4-17F0C39D5B86","token":"00000000000000ff","volume":{"absolutePath":"/","relativePath":""}}})"
                               "\n";

    std::filesystem::path write(const std::string& name, const std::string& content) {
        const auto path = temp.path() / name;
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }
};

TEST_F(LedgerReading, SizeLimitAndFileKindDecideWhetherAFileIsReadable) {
    constexpr std::uint64_t limit = 67'108'863;
    const auto atLimit = write("at", header);
    std::filesystem::resize_file(atLimit, limit);  // sparse: the rest is one piece of zeros, skipped
    const auto lines = LeftoverLedger::lines(atLimit);
    ASSERT_TRUE(lines);
    EXPECT_EQ(lines->size(), 1u);

    const auto over = write("over", header);
    std::filesystem::resize_file(over, limit + 1);
    EXPECT_FALSE(LeftoverLedger::lines(over));

    const auto plain = write("plain", header);
    std::filesystem::create_symlink(plain, temp.path() / "link");
    EXPECT_FALSE(LeftoverLedger::lines(temp.path() / "link"));

    ASSERT_EQ(::mkfifo((temp.path() / "fifo.leftover").c_str(), 0600), 0);
    EXPECT_FALSE(LeftoverLedger::lines(temp.path() / "fifo.leftover"));  // refused, not waited on

    EXPECT_FALSE(LeftoverLedger::lines(temp.path()));
    EXPECT_FALSE(LeftoverLedger::lines(temp.path() / "gone"));
    const auto empty = LeftoverLedger::lines(write("empty", ""));
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());
}

}  // namespace
}  // namespace zorvik::fileops
