#include "ArchiveFS/Library/ArchiveReader.h"
#include "ArchiveFS/Names/ArchiveName.h"
#include "ArchiveFS/Support/ArchiveFixtures.h"

#include <gtest/gtest.h>

#include <clocale>
#include <map>
#include <string>
#include <vector>

namespace zorvik::archivefs {
namespace ZORVIK_UNITY_ID {

using testing::FD;
using testing::Scratch;

const std::string umlautName = "dir/\xC3\xA4 file.txt";  // "dir/ä file.txt"

struct Listing {
    std::vector<ArchiveRawEntry> entries;
    std::map<std::string, std::string> data;  // by path bytes
    std::optional<ArchiveError> error;
};

Listing readEverything(ArchiveReader& reader) {
    Listing out;
    std::vector<std::uint8_t> buffer(7000);
    while (true) {
        auto entry = reader.nextEntry();
        if (!entry) {
            out.error = entry.error();
            return out;
        }
        if (!*entry) return out;
        std::string bytes;
        while (true) {
            auto n = reader.readBlock(buffer);
            if (!n) {
                out.error = n.error();
                return out;
            }
            if (*n == 0) break;
            bytes.append(reinterpret_cast<const char*>(buffer.data()), *n);
        }
        out.data[(*entry)->pathBytes] = bytes;
        out.entries.push_back(**entry);
    }
}

// A folder tree with a non-ASCII name, packed by the usual tools.
class ArchiveReaderFormats : public ::testing::Test {
protected:
    void SetUp() override {
        // The names must not depend on the process locale.
        std::setlocale(LC_ALL, "C");
        scratch.write("in/" + umlautName, "hello");
        scratch.write("in/plain.txt", std::string(100'000, 'p'));
    }
    Scratch scratch;
};

TEST_F(ArchiveReaderFormats, EveryFormatAndFilterReadsNamesAndData) {
    struct Case {
        const char* file;
        const char* command;
        ArchiveFormat format;
        ArchiveFilter filter;
        bool solid;
    };
    const Case cases[] = {
        {"a.zip", "cd in && zip -q -r ../a.zip dir plain.txt", ArchiveFormat::zip, ArchiveFilter::none, false},
        {"a64.zip", "cd in && zip -q -fz -r ../a64.zip dir plain.txt", ArchiveFormat::zip, ArchiveFilter::none, false},
        {"a.7z", "cd in && 7z a -bd -y ../a.7z dir plain.txt", ArchiveFormat::sevenZip, ArchiveFilter::none, true},
        {"gnu.tar", "tar --format=gnu -cf gnu.tar -C in dir plain.txt", ArchiveFormat::tar, ArchiveFilter::none, false},
        {"pax.tar", "tar --format=pax -cf pax.tar -C in dir plain.txt", ArchiveFormat::tar, ArchiveFilter::none, false},
        {"a.tar.gz", "tar -czf a.tar.gz -C in dir plain.txt", ArchiveFormat::tar, ArchiveFilter::gzip, true},
        {"a.tar.bz2", "tar -cjf a.tar.bz2 -C in dir plain.txt", ArchiveFormat::tar, ArchiveFilter::bzip2, true},
        {"a.tar.xz", "tar -cJf a.tar.xz -C in dir plain.txt", ArchiveFormat::tar, ArchiveFilter::xz, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        ASSERT_TRUE(scratch.run(c.command));
        FD fd(scratch / c.file);
        auto reader = ArchiveReader::open(fd.get(), std::nullopt);
        ASSERT_TRUE(reader) << reader.error().describe();
        Listing listing = readEverything(**reader);
        ASSERT_FALSE(listing.error) << listing.error->describe();
        EXPECT_EQ(listing.data[umlautName], "hello");
        EXPECT_EQ(listing.data["plain.txt"], std::string(100'000, 'p'));
        EXPECT_EQ((*reader)->format(), c.format);
        EXPECT_EQ((*reader)->filter(), c.filter);
        EXPECT_EQ((*reader)->isSolid(), c.solid);
        EXPECT_GT((*reader)->fileBytesRead(), 0);
        EXPECT_EQ((*reader)->totalBytes(), static_cast<std::int64_t>(std::filesystem::file_size(scratch / c.file)));

        // Every name decodes to the same safe components, whatever the format.
        bool found = false;
        for (const auto& e : listing.entries) {
            if (e.pathBytes != umlautName) continue;
            found = true;
            auto name = ArchiveName::decode(e.pathBytes, e.zipUTF8Flag, e.zipUnicodePath, false,
                                            c.format == ArchiveFormat::zip ? ArchiveFormat::zip : ArchiveFormat::tar);
            EXPECT_EQ(name, ArchiveName::safe({"dir", "\xC3\xA4 file.txt"}));
            EXPECT_EQ(e.kind, ArchiveEntryKind::file);
            EXPECT_EQ(e.declaredSize, 5);
            EXPECT_TRUE(e.mtime.has_value());
            if (c.format == ArchiveFormat::zip) {
                EXPECT_FALSE(e.zipFlagUnknown);
                EXPECT_EQ(e.hostOS, 3);
                EXPECT_TRUE(e.compressedSize.has_value());
                EXPECT_EQ(e.zipHasTimeField, true);
            } else {
                EXPECT_FALSE(e.zipFlagUnknown);
                EXPECT_EQ(e.hostOS, std::nullopt);
                EXPECT_EQ(e.zipHasTimeField, std::nullopt);
            }
        }
        EXPECT_TRUE(found);
    }
}

TEST_F(ArchiveReaderFormats, RawStreamsAndPlainText) {
    ASSERT_TRUE(scratch.run("gzip -k -c in/plain.txt > p.gz && xz -k -c in/plain.txt > p.xz"));
    for (auto [file, filter] : {std::pair{"p.gz", ArchiveFilter::gzip}, std::pair{"p.xz", ArchiveFilter::xz}}) {
        FD fd(scratch / file);
        auto reader = ArchiveReader::open(fd.get(), ArchiveFormat::raw);
        ASSERT_TRUE(reader);
        Listing listing = readEverything(**reader);
        ASSERT_FALSE(listing.error);
        ASSERT_EQ(listing.entries.size(), 1u);
        EXPECT_EQ(listing.entries[0].kind, ArchiveEntryKind::file);
        EXPECT_EQ(listing.data.begin()->second, std::string(100'000, 'p'));
        EXPECT_EQ((*reader)->format(), ArchiveFormat::raw);
        EXPECT_EQ((*reader)->filter(), filter);
    }

    FD text(scratch.write("notes.txt", "This is plain text, not an archive of any kind.\n"));
    auto detected = ArchiveReader::open(text.get(), std::nullopt);
    ASSERT_FALSE(detected);
    EXPECT_EQ(detected.error().kind, ArchiveError::Kind::notAnArchive);
    auto raw = ArchiveReader::open(text.get(), ArchiveFormat::raw);
    ASSERT_TRUE(raw);
    Listing listing = readEverything(**raw);
    ASSERT_EQ(listing.entries.size(), 1u);
    EXPECT_EQ(listing.entries[0].kind, ArchiveEntryKind::file);
}

TEST_F(ArchiveReaderFormats, LinksAndFarTimes) {
    ASSERT_TRUE(scratch.run("cd in && ln -s plain.txt link && ln plain.txt hard && touch -h -d @10000000000 link"));
    ASSERT_TRUE(scratch.run("tar --format=pax -cf l.tar -C in plain.txt hard link"));
    FD fd(scratch / "l.tar");
    auto reader = ArchiveReader::open(fd.get(), ArchiveFormat::tar);
    ASSERT_TRUE(reader);
    Listing listing = readEverything(**reader);
    ASSERT_FALSE(listing.error);
    ASSERT_EQ(listing.entries.size(), 3u);
    EXPECT_EQ(listing.entries[0].symlinkTarget, std::nullopt);
    EXPECT_EQ(listing.entries[1].kind, ArchiveEntryKind::hardlink);
    EXPECT_EQ(listing.entries[1].hardlinkTarget, "plain.txt");
    EXPECT_EQ(listing.entries[1].symlinkTarget, std::nullopt);
    EXPECT_EQ(listing.entries[2].kind, ArchiveEntryKind::symlink);
    EXPECT_EQ(listing.entries[2].symlinkTarget, "plain.txt");
    EXPECT_EQ(listing.entries[2].mtime, std::nullopt);  // 10^10 s is past the plausible range
}

TEST_F(ArchiveReaderFormats, EncryptedZipNeedsTheRightPassphrase) {
    ASSERT_TRUE(scratch.run("cd in && 7z a -bd -y -tzip -mem=AES256 -psecret ../aes.zip plain.txt"));
    ASSERT_TRUE(scratch.run("cd in && zip -q -P secret ../crypto.zip plain.txt"));
    auto right = ArchivePassphrase::make("secret");
    auto wrong = ArchivePassphrase::make("guess");
    for (const char* file : {"aes.zip", "crypto.zip"}) {
        SCOPED_TRACE(file);
        struct Case {
            std::vector<ArchivePassphraseRef> passphrases;
            std::optional<ArchiveError> error;
        };
        const Case cases[] = {{{right}, std::nullopt},
                              {{wrong, right}, std::nullopt},
                              {{wrong}, ArchiveError::passphraseIncorrect()},
                              {{}, ArchiveError::passphraseRequired()}};
        for (const auto& c : cases) {
            FD fd(scratch / file);
            auto reader = ArchiveReader::open(fd.get(), std::nullopt, c.passphrases);
            ASSERT_TRUE(reader);
            Listing listing = readEverything(**reader);
            ASSERT_EQ(listing.entries.size(), c.error ? 0u : 1u);
            EXPECT_EQ(listing.error, c.error);
            if (!c.error) {
                EXPECT_EQ(listing.data["plain.txt"], std::string(100'000, 'p'));
                EXPECT_TRUE(listing.entries[0].isEncrypted);
            }
        }
    }
}

TEST_F(ArchiveReaderFormats, EncryptedSevenZipHeadersAreNotSupported) {
    ASSERT_TRUE(scratch.run("cd in && 7z a -bd -y -mhe=on -psecret ../h.7z plain.txt"));
    FD fd(scratch / "h.7z");
    auto reader = ArchiveReader::open(fd.get(), std::nullopt, {ArchivePassphrase::make("secret")});
    std::optional<ArchiveError> error;
    if (!reader) error = reader.error();
    else error = readEverything(**reader).error;
    EXPECT_EQ(error, ArchiveError::encryptionNotSupported());
}

TEST_F(ArchiveReaderFormats, CutZipFailsWithATypedError) {
    ASSERT_TRUE(scratch.run("cd in && zip -q -r ../a.zip plain.txt dir"));
    std::string bytes = testing::readAll(scratch / "a.zip");
    FD fd(scratch.write("half.zip", bytes.substr(0, bytes.size() / 2)));
    auto reader = ArchiveReader::open(fd.get(), std::nullopt);
    std::optional<ArchiveError> error;
    Listing listing;
    if (!reader) {
        error = reader.error();
    } else {
        listing = readEverything(**reader);
        error = listing.error;
    }
    ASSERT_TRUE(error.has_value());
    EXPECT_TRUE(error->kind == ArchiveError::Kind::corrupt || error->kind == ArchiveError::Kind::notAnArchive)
        << error->describe();
    // Without a central directory the entries carry no ZIP facts.
    for (const auto& e : listing.entries) {
        EXPECT_TRUE(e.zipFlagUnknown);
        EXPECT_EQ(e.hostOS, std::nullopt);
        EXPECT_EQ(e.compressedSize, std::nullopt);
    }
}

TEST(ArchiveReader, ErrorClassification) {
    using Fallback = ArchiveReader::Fallback;
    EXPECT_EQ(ArchiveReader::classify("Incorrect PASSPHRASE", Fallback::corrupt), ArchiveError::passphraseIncorrect());
    EXPECT_EQ(ArchiveReader::classify("Passphrase required for this entry", Fallback::corrupt),
              ArchiveError::passphraseRequired());
    EXPECT_EQ(ArchiveReader::classify("The archive header is encrypted, but currently not supported",
                                      Fallback::notAnArchive),
              ArchiveError::encryptionNotSupported());
    EXPECT_EQ(ArchiveReader::classify("Content is encrypted", Fallback::corrupt), ArchiveError::encryptionNotSupported());
    EXPECT_EQ(ArchiveReader::classify("Truncated Input", Fallback::corrupt), ArchiveError::corrupt("Truncated Input"));
    EXPECT_EQ(ArchiveReader::classify(nullptr, Fallback::notAnArchive), ArchiveError::notAnArchive(""));
}

TEST(ArchiveReader, EmptyBufferReadsNothing) {
    Scratch scratch;
    scratch.write("in/a", "abc");
    ASSERT_TRUE(scratch.run("tar cf a.tar -C in a"));
    FD fd(scratch / "a.tar");
    auto reader = ArchiveReader::open(fd.get(), std::nullopt);
    ASSERT_TRUE(reader);
    ASSERT_TRUE((*reader)->nextEntry());
    EXPECT_EQ((*reader)->readBlock({}), 0u);
    std::vector<std::uint8_t> buffer(10);
    EXPECT_EQ((*reader)->readBlock(buffer), 3u);
}

}  // namespace
}  // namespace zorvik::archivefs
