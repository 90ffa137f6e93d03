#include "ArchiveFS/Library/ArchivePassReader.h"
#include "ArchiveFS/Passphrases/ArchivePassphraseStore.h"
#include "ArchiveFS/Support/ArchiveFixtures.h"
#include "FileKitCore/Concurrency/TaskContext.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

namespace zorvik::archivefs {
namespace ZORVIK_UNITY_ID {

using ArchivePassphraseCheck::EntryResult;
using ArchivePassphraseCheck::Outcome;
using ArchivePassphraseCheck::Target;
using testing::Scratch;

ArchivePassReader::Stamp stampOf(const std::filesystem::path& file, bool withIdentity = true) {
    auto identity = ArchiveStamp::of(file);
    EXPECT_TRUE(identity);
    return {identity->size, identity->mtimeDate(), withIdentity ? std::optional(*identity) : std::nullopt};
}

// A tar of eight entries f0 ... f7.
struct EightEntries {
    Scratch scratch;
    std::filesystem::path file = scratch / "eight.tar";
    EightEntries() {
        std::string names;
        for (int i = 0; i < 8; ++i) {
            scratch.write("in/f" + std::to_string(i), "content " + std::to_string(i));
            names += " f" + std::to_string(i);
        }
        EXPECT_TRUE(scratch.run("tar cf eight.tar -C in" + names));
    }
    ArchivePassReader reader(std::vector<ArchivePassphraseRef> passphrases = {}) {
        return ArchivePassReader(file, ArchiveFormat::tar, stampOf(file), std::move(passphrases));
    }
};

std::string name(int i) { return "f" + std::to_string(i); }

TEST(ArchivePassReader, PassesAreReusedOnlyForwardsWithTheSameKeys) {
    EightEntries archive;
    struct Case {
        std::vector<int> seeks;
        int opens;
    };
    for (const auto& c : {Case{{2, 5}, 1}, Case{{5, 2}, 2}, Case{{2, 2}, 2}, Case{{0, 7}, 1}}) {
        auto reader = archive.reader();
        EXPECT_EQ(reader.openCount(), 0);
        EXPECT_FALSE(reader.isOpen());
        for (int position : c.seeks) ASSERT_TRUE(reader.seek(position, name(position)));
        EXPECT_EQ(reader.openCount(), c.opens) << c.seeks[0] << "," << c.seeks[1];
        EXPECT_EQ(reader.currentPosition(), c.seeks.back());
        std::vector<std::uint8_t> buffer(100);
        auto n = reader.read(buffer);
        ASSERT_TRUE(n);
        EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + static_cast<long>(*n)), "content " + std::to_string(c.seeks.back()));
    }

    ArchiveEntryKeys different{{{2, ArchivePassphrase::make("a")}, {5, ArchivePassphrase::make("b")}}};
    ArchivePassReader keyed(archive.file, ArchiveFormat::tar, stampOf(archive.file), different);
    ASSERT_TRUE(keyed.seek(2, name(2)));
    ASSERT_TRUE(keyed.seek(5, name(5)));
    EXPECT_EQ(keyed.openCount(), 2);
    ArchivePassReader unkeyed(archive.file, ArchiveFormat::tar, stampOf(archive.file), ArchiveEntryKeys{});
    ASSERT_TRUE(unkeyed.seek(2, name(2)));
    ASSERT_TRUE(unkeyed.seek(5, name(5)));
    EXPECT_EQ(unkeyed.openCount(), 1);
}

TEST(ArchivePassReader, CapturedHeadersAreVisitedInOrder) {
    EightEntries archive;
    auto reader = archive.reader();
    std::vector<std::pair<std::int64_t, std::string>> visited;
    auto result = reader.seek(4, name(4), {1, 3, 4}, [&](std::int64_t position, const ArchiveRawEntry& entry)
                                                         -> std::expected<void, filekitcore::AnyError> {
        std::vector<std::uint8_t> buffer(100);
        auto n = reader.read(buffer);
        visited.emplace_back(position, entry.pathBytes + "=" +
                                           std::string(buffer.begin(), buffer.begin() + static_cast<long>(*n)));
        return {};
    });
    ASSERT_TRUE(result);
    EXPECT_EQ(visited, (std::vector<std::pair<std::int64_t, std::string>>{{1, "f1=content 1"}, {3, "f3=content 3"}}));

    // A failing visit ends the seek with its failure.
    auto fresh = archive.reader();
    auto failed = fresh.seek(4, name(4), {2}, [](std::int64_t, const ArchiveRawEntry&)
                                                  -> std::expected<void, filekitcore::AnyError> {
        return std::unexpected(filekitcore::PosixError(EIO));
    });
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), filekitcore::AnyError(filekitcore::PosixError(EIO)));
}

TEST(ArchivePassReader, WrongPlacesAndClosedReads) {
    EightEntries archive;
    auto reader = archive.reader();
    std::vector<std::uint8_t> buffer(10);
    EXPECT_EQ(reader.read(buffer).error(), ArchiveError::failed("closed"));
    EXPECT_EQ(reader.seek(-1, "x").error(), filekitcore::AnyError(ArchiveError::failed("Position")));
    EXPECT_EQ(reader.seek(10, "f10").error(), filekitcore::AnyError(ArchiveError::fileChanged()));
    EXPECT_EQ(reader.seek(3, "f4").error(), filekitcore::AnyError(ArchiveError::fileChanged()));
    reader.closeFile();
    EXPECT_FALSE(reader.isOpen());
    EXPECT_EQ(reader.currentPosition(), -1);

    // A raw stream has one entry whose name is not checked.
    ASSERT_TRUE(archive.scratch.run("gzip -c in/f1 > f1.gz"));
    ArchivePassReader raw(archive.scratch / "f1.gz", ArchiveFormat::raw, stampOf(archive.scratch / "f1.gz"),
                          std::vector<ArchivePassphraseRef>{});
    EXPECT_TRUE(raw.seek(0, "anything"));
}

TEST(ArchivePassReader, ReplacedFilesAndLinksAreRefused) {
    EightEntries archive;
    const auto stamp = stampOf(archive.file);
    const auto loose = stampOf(archive.file, false);
    // Replaced by a copy of equal size and times: only the identity tells.
    auto copy = archive.scratch / "copy.tar";
    std::filesystem::copy_file(archive.file, copy);
    struct timespec times[2] = {{0, UTIME_OMIT}, {stamp.identity->mtime.seconds, stamp.identity->mtime.nanoseconds}};
    ASSERT_EQ(::utimensat(AT_FDCWD, copy.c_str(), times, 0), 0);
    std::filesystem::rename(copy, archive.file);
    ArchivePassReader strict(archive.file, ArchiveFormat::tar, stamp, std::vector<ArchivePassphraseRef>{});
    EXPECT_EQ(strict.seek(1, "f1").error(), filekitcore::AnyError(ArchiveError::fileChanged()));
    ArchivePassReader lenient(archive.file, ArchiveFormat::tar, loose, std::vector<ArchivePassphraseRef>{});
    EXPECT_TRUE(lenient.seek(1, "f1"));
    EXPECT_TRUE(lenient.verifyUnchanged());

    // The last component is not followed; a linked parent folder is.
    std::filesystem::create_symlink(archive.file, archive.scratch / "link.tar");
    ArchivePassReader viaLink(archive.scratch / "link.tar", ArchiveFormat::tar, loose, std::vector<ArchivePassphraseRef>{});
    auto refused = viaLink.seek(1, "f1");
    ASSERT_FALSE(refused);
    ASSERT_NE(refused.error().as<ArchiveError>(), nullptr);
    EXPECT_EQ(refused.error().as<ArchiveError>()->kind, ArchiveError::Kind::io);
    std::filesystem::create_directory_symlink(archive.scratch.path(), archive.scratch / "folder-link");
    ArchivePassReader viaFolder(archive.scratch / "folder-link" / "eight.tar", ArchiveFormat::tar, loose,
                                std::vector<ArchivePassphraseRef>{});
    EXPECT_TRUE(viaFolder.seek(1, "f1"));

    // A FIFO in the archive's place is refused without hanging.
    std::filesystem::remove(archive.file);
    ASSERT_EQ(::mkfifo(archive.file.c_str(), 0600), 0);
    ArchivePassReader fifo(archive.file, ArchiveFormat::tar, loose, std::vector<ArchivePassphraseRef>{});
    EXPECT_EQ(fifo.seek(1, "f1").error(), filekitcore::AnyError(ArchiveError::fileChanged()));
}

TEST(ArchivePassReader, CancelledSeekStops) {
    EightEntries archive;
    auto reader = archive.reader();
    auto context = filekitcore::TaskContext::makeRoot();
    context.requestStop();
    filekitcore::TaskContext::Scope scope(context);
    auto result = reader.seek(3, "f3");
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().isCancellation());
}

// Three encrypted entries a, b, c; b has another passphrase; big is 3 MiB.
struct EncryptedZip {
    Scratch scratch;
    std::filesystem::path file = scratch / "e.zip";
    ArchivePassphraseRef secret = ArchivePassphrase::make("secret");
    EncryptedZip() {
        scratch.write("in/a", "alpha");
        scratch.write("in/b", "bravo");
        scratch.write("in/c", "charlie");
        std::string big;
        for (int i = 0; i < 3 * 1024 * 1024; ++i) big.push_back(static_cast<char>('a' + i * 7 % 26));
        scratch.write("in/big", big);
        EXPECT_TRUE(scratch.run("cd in && zip -q -P secret ../e.zip a && zip -q -P other ../e.zip b && "
                                "zip -q -P secret ../e.zip c big"));
    }
    Outcome probe(const std::vector<Target>& targets, bool readWhole = false) {
        return ArchivePassphraseCheck::probe(file, ArchiveFormat::zip, stampOf(file), targets, secret, readWhole);
    }
};

TEST(ArchivePassphraseCheck, VerdictsPerEntry) {
    EncryptedZip zip;
    EXPECT_EQ(zip.probe({{0, "a", 5}, {1, "b", 5}, {2, "c", 7}}),
              (Outcome{Outcome::Kind::results,
                       {EntryResult::opens(true), EntryResult::wrong(), EntryResult::opens(true)}}));
    // Whole reads: up to 1 MiB declared always; large or unknown only when asked.
    EXPECT_EQ(zip.probe({{3, "big", 2 * 1024 * 1024}, {3, "big", 1024 * 1024}, {3, "big", std::nullopt}}),
              (Outcome{Outcome::Kind::results,
                       {EntryResult::opens(false), EntryResult::opens(true), EntryResult::opens(false)}}));
    EXPECT_EQ(zip.probe({{3, "big", std::nullopt}}, true),
              (Outcome{Outcome::Kind::results, {EntryResult::opens(true)}}));
    EXPECT_EQ(ArchivePassphraseCheck::probe(zip.scratch / "missing.zip", ArchiveFormat::zip, {}, {}, zip.secret, false),
              (Outcome{Outcome::Kind::results, {}}));
}

TEST(ArchivePassphraseCheck, WholeCheckOutcomes) {
    EncryptedZip zip;
    auto stamp = stampOf(zip.file);
    {
        auto context = filekitcore::TaskContext::makeRoot();
        context.requestStop();
        filekitcore::TaskContext::Scope scope(context);
        EXPECT_EQ(zip.probe({{0, "a", 5}}).kind, Outcome::Kind::unreadable);
    }
    // Cancelled after the first block.
    {
        auto context = filekitcore::TaskContext::makeRoot();
        filekitcore::TaskContext::Scope scope(context);
        auto outcome = ArchivePassphraseCheck::probe(zip.file, ArchiveFormat::zip, stamp, {{3, "big", std::nullopt}},
                                                     zip.secret, true, [&] { context.requestStop(); });
        EXPECT_EQ(outcome.kind, Outcome::Kind::unreadable);
    }
    EXPECT_EQ(zip.probe({{0, "wrong-name", 5}}).kind, Outcome::Kind::changed);
    EXPECT_EQ(ArchivePassphraseCheck::probe(zip.file, ArchiveFormat::tar, stamp, {{0, "a", 5}}, zip.secret, false).kind,
              Outcome::Kind::unreadable);
    std::filesystem::resize_file(zip.file, std::filesystem::file_size(zip.file) + 1);
    EXPECT_EQ(ArchivePassphraseCheck::probe(zip.file, ArchiveFormat::zip, stamp, {{0, "a", 5}}, zip.secret, false).kind,
              Outcome::Kind::changed);
}

TEST(ArchivePassphraseCheck, UnreadableEncryptionIsNotSupported) {
    // Mark the central record's AES strength as unknown: libarchive's failure on a wrong
    // passphrase then means the encryption cannot be read.
    Scratch scratch;
    scratch.write("in/a", "alpha");
    ASSERT_TRUE(scratch.run("cd in && 7z a -bd -y -tzip -mem=AES256 -psecret ../aes.zip a"));
    std::string bytes = testing::readAll(scratch / "aes.zip");
    const std::string field("\x01\x99\x07\x00", 4);
    const auto at = bytes.rfind(field);
    ASSERT_NE(at, std::string::npos);
    ASSERT_EQ(bytes[at + 8], '\x03');
    bytes[at + 8] = '\x04';
    auto file = scratch.write("odd.zip", bytes);
    auto outcome = ArchivePassphraseCheck::probe(file, ArchiveFormat::zip, stampOf(file), {{0, "a", 5}},
                                                 ArchivePassphrase::make("wrong"), false);
    EXPECT_EQ(outcome.kind, Outcome::Kind::notSupported);
}

}  // namespace
}  // namespace zorvik::archivefs
