#include "ArchiveFS/Library/ArchiveReader.h"
#include "ArchiveFS/Support/ArchiveFixtures.h"
#include "ArchiveFS/Writing/ArchiveWriter.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <map>
#include <string>
#include <vector>

namespace zorvik::archivefs {
namespace ZORVIK_UNITY_ID {

using std::chrono::system_clock;
using testing::FD;
using testing::Scratch;

std::span<const std::uint8_t> bytesOf(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

const auto when = system_clock::time_point{} + std::chrono::seconds(1'700'000'000);

struct Output {
    Scratch scratch;
    std::filesystem::path file;
    FD fd;
    explicit Output(const std::string& name = "out")
        : file(scratch / name), fd(file, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC) {}
};

// Entries of an archive read back with our reader: path to (kind, declared size, data).
struct ReadBack {
    ArchiveEntryKind kind;
    std::optional<std::int64_t> size;
    std::string data;
};
std::map<std::string, ReadBack> readBack(const std::filesystem::path& file, std::vector<ArchivePassphraseRef> keys = {}) {
    std::map<std::string, ReadBack> out;
    FD fd(file);
    auto reader = ArchiveReader::open(fd.get(), std::nullopt, keys);
    EXPECT_TRUE(reader);
    if (!reader) return out;
    std::vector<std::uint8_t> buffer(4096);
    while (auto entry = (*reader)->nextEntry()) {
        if (!*entry) break;
        std::string data;
        while (auto n = (*reader)->readBlock(buffer)) {
            if (*n == 0) break;
            data.append(reinterpret_cast<const char*>(buffer.data()), *n);
        }
        out[(*entry)->pathBytes] = {(*entry)->kind, (*entry)->declaredSize, data};
    }
    return out;
}

TEST(ArchiveWriter, ZipReadsBackWithTheUsualTools) {
    for (bool compress : {true, false}) {
        Output out("a.zip");
        auto writer = ArchiveWriter::open(out.fd.get(), {ArchiveWriteFormat::zip, compress, true});
        ASSERT_TRUE(writer);
        const std::string text(20'000, 'z');
        ASSERT_TRUE((*writer)->addRaw({.pathBytes = "dir/", .kind = ArchiveEntryKind::directory, .mtime = when}));
        ASSERT_TRUE((*writer)->addRaw({.pathBytes = "dir/\xC3\xA4.txt", .mtime = when, .contents = bytesOf(text)}));
        auto source = out.scratch.write("source", "from a descriptor");
        FD sourceFD(source);
        ASSERT_TRUE((*writer)->add(sourceFD.get(), "copied", 0600, when, 17));
        ASSERT_TRUE((*writer)->beginStreamedFile("streamed", 0644, when, std::nullopt));
        ASSERT_TRUE((*writer)->writeStreamed(bytesOf("any ")));
        ASSERT_TRUE((*writer)->writeStreamed(bytesOf("length")));
        ASSERT_TRUE((*writer)->finishStreamedFile());
        ASSERT_TRUE((*writer)->finish());
        EXPECT_TRUE((*writer)->finish());  // a second close does nothing

        EXPECT_TRUE(out.scratch.run("unzip -t a.zip"));
        auto entries = readBack(out.file);
        // Non-ASCII names survive under the process's "C" locale.
        EXPECT_TRUE(entries["dir/\xC3\xA4.txt"].data == text);
        EXPECT_EQ(entries["dir/\xC3\xA4.txt"].size, 20'000);
        EXPECT_EQ(entries["copied"].data, "from a descriptor");
        EXPECT_EQ(entries["streamed"].data, "any length");
        EXPECT_EQ(entries["dir/"].kind, ArchiveEntryKind::directory);
        // Stored entries keep their size; deflated text shrinks.
        const auto zipSize = std::filesystem::file_size(out.file);
        EXPECT_EQ(zipSize > 20'000, !compress) << zipSize;
    }
}

TEST(ArchiveWriter, EncryptedZipOpensOnlyWithItsPassphrase) {
    for (auto encryption : {ZipEncryption::aes256, ZipEncryption::zipCrypto}) {
        Output out("e.zip");
        auto passphrase = ArchivePassphrase::make("s3cret");
        auto writer = ArchiveWriter::open(out.fd.get(), {}, ZipProtection{encryption, passphrase});
        ASSERT_TRUE(writer) << writer.error().describe();
        ASSERT_TRUE((*writer)->addRaw({.pathBytes = "hidden.txt", .mtime = when, .contents = bytesOf("top secret")}));
        ASSERT_TRUE((*writer)->finish());
        EXPECT_TRUE(out.scratch.run("7z t -ps3cret e.zip"));
        EXPECT_FALSE(out.scratch.run("7z t -pwrong e.zip"));
        EXPECT_EQ(readBack(out.file, {passphrase})["hidden.txt"].data, "top secret");
    }
}

TEST(ArchiveWriter, TarAndPaxCarryEveryKind) {
    for (auto format : {ArchiveWriteFormat::tar, ArchiveWriteFormat::pax}) {
        Output out("a.tar");
        auto writer = ArchiveWriter::open(out.fd.get(), {format, false, false});
        ASSERT_TRUE(writer);
        ASSERT_TRUE((*writer)->addRaw({.pathBytes = "five", .mtime = when, .contents = bytesOf("12345")}));
        ASSERT_TRUE((*writer)->addRaw({.pathBytes = "declared", .mtime = when, .declaredSize = 3,
                                       .contents = bytesOf("abc")}));
        ASSERT_TRUE((*writer)->addRaw({.pathBytes = "link", .kind = ArchiveEntryKind::symlink, .mtime = when,
                                       .linkTarget = "five"}));
        ASSERT_TRUE((*writer)->addRaw({.pathBytes = "hard", .kind = ArchiveEntryKind::hardlink, .mtime = when,
                                       .linkTarget = "five"}));
        ASSERT_TRUE((*writer)->addRaw({.pathBytes = "null", .kind = ArchiveEntryKind::device, .mtime = when}));
        ASSERT_TRUE((*writer)->addRaw({.pathBytes = "far", .mtime = system_clock::time_point::max()}));
        ASSERT_TRUE((*writer)->finish());

        // The archive ends with its end marker (two zero blocks), not padded to a larger block.
        const std::string bytes = testing::readAll(out.file);
        ASSERT_EQ(bytes.size() % 512, 0u);
        ASSERT_GE(bytes.size(), 1536u);
        EXPECT_EQ(bytes.substr(bytes.size() - 1024), std::string(1024, '\0'));
        EXPECT_NE(bytes.substr(bytes.size() - 1536, 512), std::string(512, '\0')) << bytes.size() << " bytes";
        EXPECT_TRUE(out.scratch.run("bsdtar -tvf a.tar > list.txt"));
        const std::string list = testing::readAll(out.scratch / "list.txt");
        EXPECT_NE(list.find("link -> five"), std::string::npos) << list;
        EXPECT_NE(list.find("hard link to five"), std::string::npos) << list;
        EXPECT_NE(list.find("1,3"), std::string::npos) << list;
        auto entries = readBack(out.file);
        EXPECT_EQ(entries["five"].data, "12345");
        EXPECT_EQ(entries["five"].size, 5);
        EXPECT_EQ(entries["declared"].size, 3);
        EXPECT_EQ(entries["hard"].kind, ArchiveEntryKind::hardlink);
        EXPECT_EQ(entries["null"].kind, ArchiveEntryKind::device);
    }
}

TEST(ArchiveWriter, RefusedSetups) {
    // tar cannot be encrypted: refused before the descriptor is touched.
    auto tar = ArchiveWriter::open(-1, {ArchiveWriteFormat::tar, false, false},
                                   ZipProtection{ZipEncryption::aes256, ArchivePassphrase::make("x")});
    EXPECT_EQ(tar.error(), ArchiveError::failed("Schreibformat nicht verfuegbar"));
    auto badFD = ArchiveWriter::open(-1, {});
    ASSERT_TRUE(badFD);  // libarchive writes nothing before the first entry
    EXPECT_FALSE((*badFD)->addRaw({.pathBytes = "x", .mtime = when, .contents = bytesOf(std::string(100'000, 'x'))}) &&
                 (*badFD)->finish());
}

TEST(ArchiveWriter, LengthMismatches) {
    Output out("s.zip");
    auto writer = ArchiveWriter::open(out.fd.get(), {ArchiveWriteFormat::zip, false, true});
    ASSERT_TRUE(writer);
    auto& w = **writer;
    const auto longer = ArchiveError::lengthMismatch("Die Quelle ist laenger geworden");
    const auto shorter = ArchiveError::lengthMismatch("Die Quelle ist kuerzer geworden");

    ASSERT_TRUE(w.beginStreamedFile("over", 0644, when, 10));
    ASSERT_TRUE(w.writeStreamed(bytesOf("1234")));
    EXPECT_EQ(w.writeStreamed(bytesOf("5678901")).error(), longer);
    ASSERT_TRUE(w.writeStreamed(bytesOf("567890")));
    ASSERT_TRUE(w.finishStreamedFile());

    ASSERT_TRUE(w.beginStreamedFile("under", 0644, when, 10));
    ASSERT_TRUE(w.writeStreamed(bytesOf("1234")));
    ASSERT_TRUE(w.writeStreamed(bytesOf("56789")));
    EXPECT_EQ(w.finishStreamedFile().error(), shorter);

    auto source = out.scratch.write("src", "0123456789");
    FD sourceFD(source);
    EXPECT_EQ(w.add(sourceFD.get(), "changed", 0644, when, 9).error(),
              ArchiveError::lengthMismatch("Die Quelle hat sich geaendert (Groesse)"));
}

TEST(ArchiveWriter, SourcesThatDisagreeWithTheirSize) {
    // Kernel files report a size that their contents do not have: /proc files say 0 and hold
    // more, sysfs files say 4096 and hold less. They stand in for a source that grows or
    // shrinks while it is copied.
    Output out("k.tar");
    auto writer = ArchiveWriter::open(out.fd.get(), {ArchiveWriteFormat::pax, false, false});
    ASSERT_TRUE(writer);
    FD proc(std::filesystem::path("/proc/self/status"));
    ASSERT_GE(proc.get(), 0);
    EXPECT_EQ((*writer)->add(proc.get(), "status", 0644, when, 0).error(),
              ArchiveError::lengthMismatch("Die Quelle ist laenger geworden"));

    const std::filesystem::path sysfs = "/sys/kernel/mm/transparent_hugepage/enabled";
    FD sys(sysfs);
    struct stat st {};
    if (sys.get() < 0 || ::fstat(sys.get(), &st) != 0 || st.st_size < 100) GTEST_SKIP() << "no sysfs file to read";
    Output again("s.tar");
    auto second = ArchiveWriter::open(again.fd.get(), {ArchiveWriteFormat::pax, false, false});
    ASSERT_TRUE(second);
    EXPECT_EQ((*second)->add(sys.get(), "enabled", 0644, when, st.st_size).error(),
              ArchiveError::lengthMismatch("Die Quelle ist kuerzer geworden"));
}

TEST(ArchiveWriter, ContentsBeyondTheDeclaredSizeFail) {
    // The ZIP writer takes no more than the declared size: the rest must not vanish silently.
    Output out("d.zip");
    auto writer = ArchiveWriter::open(out.fd.get(), {ArchiveWriteFormat::zip, false, true});
    ASSERT_TRUE(writer);
    EXPECT_EQ((*writer)->addRaw({.pathBytes = "x", .mtime = when, .declaredSize = 3, .contents = bytesOf("12345")}).error(),
              ArchiveError::io("archive_write_data", 0));
}

}  // namespace
}  // namespace zorvik::archivefs
