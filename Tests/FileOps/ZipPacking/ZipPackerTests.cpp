// Writing ZIP archives: local, server and archive sources, sources that change while packed, the
// self-inclusion check, progress, free space and the origin mark; every archive that comes out is
// read back by the outside tools and by our own archive reader.

#include "ArchiveFS/Index/ArchiveIndexBuilder.h"
#include "ArchiveFS/Library/ArchiveError.h"
#include "ArchiveFS/Passphrases/ArchivePassphrase.h"
#include "ArchiveFS/Passphrases/ArchivePassphraseStore.h"
#include "ArchiveFS/Registry/ArchiveRegistry.h"
#include "ArchiveFS/Support/ArchiveFixtures.h"
#include "ArchiveFS/Writing/ArchiveWriter.h"
#include "FileOps/Engine/ExecutionEngine.h"
#include "FileOps/Extraction/ArchiveExtraction.h"
#include "FileOps/Extraction/QuarantineInheritance.h"
#include "FileOps/ZipPacking/ZipPacker.h"
#include "FileOps/ZipPacking/ZipPackFixture.h"
#include "Platform/TempFolder.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>

using namespace zorvik::fileops;
using namespace zorvik::archivefs;
using zorvik::filekitcore::AnyError;
using zorvik::filekitcore::FSEndpoint;
using zorvik::filekitcore::FSPath;
using zorvik::filekitcore::SFTPConnectionID;
namespace fs = std::filesystem;
namespace zipt = zorvik::fileops::testing;

namespace ZORVIK_UNITY_ID {

class Packing : public ::testing::Test {
protected:
    fs::path src(const std::string& relative = {}) const { return dir.path() / "src" / relative; }
    FSPath at(const std::string& relative) const { return FSPath::local(src(relative).string()); }
    FSPath base() const { return FSPath::local(src().string()); }
    fs::path out() const { return dir.path() / "out"; }
    fs::path target() const { return out() / tempName; }
    void write(const std::string& relative, const std::string& bytes) const {
        fs::create_directories(src(relative).parent_path());
        std::ofstream(src(relative), std::ios::binary) << bytes;
    }
    ZipPackManifest surveyed(const std::vector<std::string>& relatives) const {
        std::vector<FSPath> sources;
        for (const auto& r : relatives) sources.push_back(at(r));
        auto manifest = ZipPacker::survey(sources, base(), nullptr, {});
        EXPECT_TRUE(manifest) << manifest.error().describe();
        return manifest ? *manifest : ZipPackManifest();
    }
    ZipPacker::Result<ZipPackSummary> writeZip(const ZipPackManifest& manifest, const ZipProtection* protection = nullptr,
                                               ArchiveExtraction* archive = nullptr,
                                               std::optional<ZipPacker::SpaceGuard> space = {},
                                               zorvik::filekitcore::FileSystem* via = nullptr) {
        fs::create_directories(out());
        return ZipPacker::write(manifest, target(), {}, via, archive, std::move(space), protection,
                                [](std::int64_t) { return true; });
    }
    bool outputIsGone() const { return !fs::exists(out()) || fs::is_empty(out()); }
    std::string tempName = ZipPacker::makeTempName();
    zorvik::platform::testing::TempFolder dir;
};

TEST_F(Packing, ARoundTripThatOutsideToolsAndOurReaderAccept) {
    write("Docs/a.txt", std::string(300'000, 'a'));  // more than one block
    write("Docs/Gr\xC3\xBC\xC3\x9F" "e/\xE6\x97\xA5\xE6\x9C\xAC.txt", "non-ASCII");
    write("Docs/empty", "");
    fs::create_symlink("a.txt", src("Docs/link"));
    fs::create_directories(src("Docs/hollow"));
    const auto manifest = surveyed({"Docs"});
    auto summary = writeZip(manifest);
    ASSERT_TRUE(summary) << summary.error().describe();
    EXPECT_EQ(summary->entries, 7);
    EXPECT_EQ(summary->bytes, 300'000 + 9);

    EXPECT_TRUE(zipt::run("unzip -t '" + target().string() + "'").ok);
    const auto info = zipt::run("zipinfo -v '" + target().string() + "'");
    ASSERT_TRUE(info.ok) << info.text;
    EXPECT_NE(info.text.find("deflated"), std::string::npos) << info.text;
    const auto records = zipt::centralRecords(zorvik::archivefs::testing::readAll(target()));
    EXPECT_EQ(records.size(), 7u);
    for (const auto& [name, flags] : records) {
        const bool ascii = std::all_of(name.begin(), name.end(), [](char c) { return (c & 0x80) == 0; });
        EXPECT_TRUE(ascii || (flags & 0x0800)) << name << " is marked as UTF-8";
    }
    const auto listing = zipt::run("zipinfo '" + target().string() + "'");
    EXPECT_NE(listing.text.find("lrwxrwxrwx"), std::string::npos) << listing.text;
    const auto names = zipt::run("cd '" + (dir.path() / "x").string() + "' 2>/dev/null || mkdir '" +
                                    (dir.path() / "x").string() + "' && cd '" + (dir.path() / "x").string() +
                                    "' && unzip -q '" + target().string() + "' && cat 'Docs/Gr\xC3\xBC\xC3\x9F" "e/\xE6\x97\xA5\xE6\x9C\xAC.txt' && readlink Docs/link");
    EXPECT_EQ(names.text, "non-ASCIIa.txt\n");

    ArchiveRegistry registry;
    auto id = registry.registerArchive(FSPath::local(target().string()), target(), std::nullopt);
    ASSERT_TRUE(id);
    auto index = registry.index(*id, ArchiveIndexBuilder::PartialPolicy::standard());
    ASSERT_TRUE(index);
    std::set<std::string> read;
    for (const auto& e : (*index)->all) read.insert(ArchiveIndex::key(e.path));
    EXPECT_TRUE(read.contains("Docs/Gr\xC3\xBC\xC3\x9F" "e/\xE6\x97\xA5\xE6\x9C\xAC.txt"));
    EXPECT_TRUE(read.contains("Docs/link"));
}

TEST_F(Packing, EncryptedArchivesOpenWithTheirPassword) {
    write("secret.txt", "classified");
    const auto manifest = surveyed({"secret.txt"});
    for (auto encryption : {ZipEncryption::aes256, ZipEncryption::zipCrypto}) {
        tempName = ZipPacker::makeTempName();
        const ZipProtection protection{encryption, ArchivePassphrase::make("pa55")};
        ASSERT_TRUE(writeZip(manifest, &protection));
        EXPECT_TRUE(zipt::run("7z t -ppa55 '" + target().string() + "'").ok);
        EXPECT_FALSE(zipt::run("7z t -pwrong '" + target().string() + "'").ok);
        if (encryption == ZipEncryption::aes256) {
            EXPECT_NE(zipt::run("7z l -slt '" + target().string() + "'").text.find("AES-256"), std::string::npos);
        }
    }
}

TEST_F(Packing, LocalSourcesThatChangeAfterTheSurvey) {
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> change;
        ZipPackError::Kind kind;
    };
    const std::vector<Case> cases = {
        {"grew", [](const fs::path& p) { std::ofstream(p, std::ios::app) << "+"; }, ZipPackError::Kind::changed},
        {"shrank", [](const fs::path& p) { fs::resize_file(p, 3); }, ZipPackError::Kind::changed},
        {"folder", [](const fs::path& p) { fs::remove(p); fs::create_directory(p); }, ZipPackError::Kind::changed},
        {"fifo", [](const fs::path& p) { fs::remove(p); ::mkfifo(p.c_str(), 0644); }, ZipPackError::Kind::changed},
        {"link", [](const fs::path& p) { fs::remove(p); fs::create_symlink("/etc/hostname", p); },
         ZipPackError::Kind::unreadable},
    };
    for (const auto& c : cases) {
        write("f", "0123456789");
        const auto manifest = surveyed({"f"});
        c.change(src("f"));
        tempName = ZipPacker::makeTempName();
        auto result = writeZip(manifest);
        ASSERT_FALSE(result) << c.what;
        const auto* error = result.error().as<ZipPackError>();
        ASSERT_NE(error, nullptr) << c.what << ": " << result.error().describe();
        EXPECT_EQ(error->kind, c.kind) << c.what;
        EXPECT_EQ(error->path(), at("f")) << c.what;
        EXPECT_TRUE(outputIsGone()) << c.what;
        fs::remove_all(src("f"));
    }
}

TEST_F(Packing, ServerStreamsMustDeliverTheListedLength) {
    zipt::FakeServer server;
    const FSEndpoint endpoint = FSEndpoint::sftp(SFTPConnectionID());
    const FSPath file(endpoint, "/srv/f");
    server.putFile(file, "12345");
    auto manifest = ZipPacker::survey({file}, FSPath(endpoint, "/srv"), &server, {});
    ASSERT_TRUE(manifest);
    ASSERT_TRUE(writeZip(*manifest, nullptr, nullptr, {}, &server));
    for (const std::string& delivered : {std::string("123456"), std::string("1234")}) {
        server.readOverride = zorvik::filekitcore::Block(delivered.begin(), delivered.end());
        tempName = ZipPacker::makeTempName();
        fs::remove_all(out());
        auto result = writeZip(*manifest, nullptr, nullptr, {}, &server);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), AnyError(ZipPackError::changed(file))) << delivered;
        EXPECT_TRUE(outputIsGone());
    }
    tempName = ZipPacker::makeTempName();
    EXPECT_EQ(writeZip(*manifest).error(), AnyError(ZipPackError::unreadable(file, ENOTCONN)));
}

TEST_F(Packing, SelfInclusionByPathAndByInode) {
    write("D/a", "a");
    fs::create_directories(out());
    // The output inside a packed folder is left out; selected itself it is refused.
    const fs::path inside = src("D") / ZipPacker::makeTempName();
    std::ofstream(inside) << "";
    const int fd = ::open(inside.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    auto manifest = surveyed({"D"});
    ASSERT_EQ(manifest.items.size(), 3u);
    auto summary = ZipPacker::writeBody(manifest, fd, inside, {});
    ASSERT_TRUE(summary) << summary.error().describe();
    EXPECT_EQ(summary->entries, 2);
    auto top = ZipPacker::survey({at("D/" + inside.filename().native())}, at("D"), nullptr, {});
    ASSERT_TRUE(top);
    EXPECT_EQ(ZipPacker::writeBody(*top, fd, inside, {}).error(),
              AnyError(ZipPackError::selfInclusion(at("D/" + inside.filename().native()))));
    ::close(fd);

    // A hard link to an excluded file, under another name inside the folder.
    write("E/keep", "k");
    write("excluded", "x");
    fs::create_hard_link(src("excluded"), src("E/alias"));
    ZipPacker::BodyOptions options;
    options.excluding = {src("E/../excluded")};
    const fs::path output = out() / ZipPacker::makeTempName();
    const int outFd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    auto packed = ZipPacker::writeBody(surveyed({"E"}), outFd, output, options);
    ASSERT_TRUE(packed);
    EXPECT_EQ(packed->entries, 2);  // E/ and E/keep
    EXPECT_EQ(ZipPacker::writeBody(surveyed({"excluded"}), outFd, output, options).error(),
              AnyError(ZipPackError::selfInclusion(at("excluded"))));
    ::close(outFd);
}

TEST_F(Packing, ProgressFreeSpaceAndWriteFaults) {
    write("f", std::string(99, 'x'));
    write("g", "y");
    const auto manifest = surveyed({"f", "g"});
    fs::create_directories(out());
    const fs::path output = out() / ZipPacker::makeTempName();
    zorvik::archivefs::testing::FD fd(output, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC);

    std::vector<std::int64_t> reports;
    ZipPacker::BodyOptions options;
    options.progress = [&](std::int64_t total) {
        reports.push_back(total);
        return false;
    };
    EXPECT_TRUE(ZipPacker::writeBody(manifest, fd.get(), output, options).error().isCancellation());
    EXPECT_EQ(reports, std::vector<std::int64_t>{0});

    // checkEvery 100: 99 bytes ask nothing, the 100th asks; the reserve itself passes, one byte less fails.
    int asked = 0;
    std::int64_t free = 1000;
    options.progress = {};
    options.space = ZipPacker::SpaceGuard{1000, [&](const fs::path& folder) -> std::optional<std::int64_t> {
                                              EXPECT_EQ(folder, out());
                                              ++asked;
                                              return free;
                                          },
                                          100};
    ASSERT_TRUE(ZipPacker::writeBody(surveyed({"f"}), fd.get(), output, options));
    EXPECT_EQ(asked, 0);
    ASSERT_TRUE(ZipPacker::writeBody(manifest, fd.get(), output, options));
    EXPECT_EQ(asked, 1);
    free = 999;
    EXPECT_EQ(ZipPacker::writeBody(manifest, fd.get(), output, options).error(),
              AnyError(ZipPackError::belowReserve()));
    options.space->freeSpace = [](const fs::path&) { return std::optional<std::int64_t>(); };
    EXPECT_TRUE(ZipPacker::writeBody(manifest, fd.get(), output, options));

    options.hooks.writeFault = [] { return std::optional<AnyError>(zorvik::filekitcore::PosixError(EROFS)); };
    EXPECT_EQ(ZipPacker::writeBody(manifest, fd.get(), output, options).error(), AnyError(ZipPackError::write(EROFS)));
}

TEST_F(Packing, EmptyManifestsAndNamesThatAreNotOurs) {
    auto summary = writeZip(ZipPackManifest());
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->entries, 0);
    EXPECT_EQ(summary->bytes, 0);
    EXPECT_EQ(zorvik::archivefs::testing::readAll(target()).substr(0, 4), "PK\x05\x06");  // only the end record

    // The same name again: refused, the finished file untouched.
    const auto before = fs::file_size(target());
    EXPECT_EQ(writeZip(ZipPackManifest()).error(), AnyError(ZipPackError::write(EEXIST)));
    EXPECT_EQ(fs::file_size(target()), before);

    tempName = "archive.zip";
    EXPECT_EQ(writeZip(ZipPackManifest()).error(), AnyError(ZipPackError::write(EINVAL)));
    EXPECT_FALSE(fs::exists(target()));

    const FSEndpoint inArchive = FSEndpoint::archive(zorvik::filekitcore::ArchiveID());
    tempName = ZipPacker::makeTempName();
    auto packed = ZipPacker::pack({FSPath(inArchive, "/a")}, FSPath(inArchive, "/"), target(), {}, nullptr, nullptr,
                                  {});
    EXPECT_EQ(packed.error(), AnyError(ZipPackError::unreadable(FSPath(inArchive, "/a"), ENOENT)));
    EXPECT_FALSE(fs::exists(target()));
}

TEST_F(Packing, TheSmallestOriginMarkWins) {
    write("D/a", "a");
    write("D/b", "b");
    write("D/c", "c");
    auto mark = [&](const char* name, const std::string& value) {
        return ::setxattr(src(name).c_str(), QuarantineInheritance::attributeName, value.data(), value.size(), 0);
    };
    if (mark("D/a", "https://b.example/x") != 0) GTEST_SKIP() << "the temporary folder keeps no user attributes";
    ASSERT_EQ(mark("D/b", "https://b.example"), 0);  // a prefix of the first
    ASSERT_EQ(mark("D/c", ""), 0);                    // empty never wins
    auto summary = writeZip(surveyed({"D"}));
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->quarantine, (ZipQuarantine{'h', 't', 't', 'p', 's', ':', '/', '/', 'b', '.', 'e', 'x', 'a',
                                                  'm', 'p', 'l', 'e'}));
}

TEST(ZipWriteErrno, FromEveryKindOfError) {
    EXPECT_EQ(ZipPacker::writeErrno(ArchiveError::io("x", 0)), EIO);
    EXPECT_EQ(ZipPacker::writeErrno(ArchiveError::io("x", ENOSPC)), ENOSPC);
    EXPECT_EQ(ZipPacker::writeErrno(zorvik::filekitcore::PosixError(ENOSPC)), ENOSPC);
    EXPECT_EQ(ZipPacker::writeErrno(ArchiveError::corrupt("x")), EIO);
    EXPECT_EQ(ZipPacker::writeErrno(zorvik::filekitcore::CancellationError()), EIO);
}

// Entries of an opened tar; the index can be told that sizes are unknown.
class FromArchive : public Packing {
protected:
    void open(const std::vector<zorvik::archivefs::testing::FixtureEntry>& entries, bool unknownSizes) {
        openFile(zorvik::archivefs::testing::makeArchive(dir.path() / "in.tar", entries), unknownSizes);
    }
    void openFile(const fs::path& file, bool unknownSizes, const ArchivePassphraseRef& assigned = nullptr) {
        auto id = registry.registerArchive(FSPath::local(file.string()), file, std::nullopt);
        ASSERT_TRUE(id);
        auto index = registry.index(*id, ArchiveIndexBuilder::PartialPolicy::standard());
        ASSERT_TRUE(index);
        ArchiveIndex changed = **index;
        if (unknownSizes)
            for (auto& e : changed.all) {
                e.declaredSize.reset();
                e.compressedSize.reset();
            }
        archiveID = *id;
        auto info = *registry.info(*id);
        std::vector<std::int64_t> positions;
        for (const auto& e : changed.all)
            if (e.streamPosition) positions.push_back(*e.streamPosition);
        if (assigned) store.assignUnproven(assigned, positions, *id);
        ArchiveExtraction::Source source{*id, info, std::make_shared<const ArchiveIndex>(changed), std::nullopt,
                                         store.keys(*id), ArchiveStamp::of(info.localFile).value()};
        ArchiveLimits limits;
        limits.unknownSizeFactor = 1;
        limits.unknownSizeMinimumBytes = 4;
        extraction = std::make_shared<ArchiveExtraction>(
            std::vector{source}, 0, limits, false,
            [this](const std::string& name, std::int64_t bytes) {
                questions.emplace_back(name, bytes);
                return answer;
            },
            dir.path() / "Stash", nullptr, 0, &store);
        const FSEndpoint endpoint = FSEndpoint::archive(*id);
        std::vector<FSPath> sources;
        for (const auto& e : changed.all)
            if (e.path.size() == 1) sources.push_back(FSPath(endpoint, e.path, true));
        auto surveyed = ZipPacker::survey(sources, FSPath(endpoint, "/"), nullptr,
                                          {ZipArchiveSelection{*id, changed.all, extraction->source(*id)->index}});
        ASSERT_TRUE(surveyed) << surveyed.error().describe();
        manifest = *surveyed;
    }
    ArchiveRegistry registry;
    ArchivePassphraseStore store;
    zorvik::filekitcore::ArchiveID archiveID;
    std::shared_ptr<ArchiveExtraction> extraction;
    ZipPackManifest manifest;
    std::vector<std::pair<std::string, std::int64_t>> questions;
    bool answer = true;
};

TEST_F(FromArchive, KnownSizesStreamStraightThrough) {
    open({{"b", ArchiveEntryKind::file, "bee"}, {"a", ArchiveEntryKind::file, "ay"}}, false);
    ASSERT_EQ(manifest.items.size(), 2u);
    std::reverse(manifest.items.begin(), manifest.items.end());  // packed in stream order anyway
    auto summary = writeZip(manifest, nullptr, extraction.get());
    ASSERT_TRUE(summary) << summary.error().describe();
    EXPECT_EQ(summary->bytes, 5);
    EXPECT_TRUE(questions.empty());
    EXPECT_EQ(zipt::run("unzip -p '" + target().string() + "' b a").text, "beeay");
    EXPECT_EQ(ZipPacker::estimatedBytes(manifest, extraction.get()), 5);
}

TEST_F(FromArchive, UnknownSizesAreSpooledCountedTwiceAndAskedAboutOnce) {
    open({{"a", ArchiveEntryKind::file, "0123456789"}, {"b", ArchiveEntryKind::file, "abcdefgh"}}, true);
    EXPECT_EQ(manifest.unknownSizes, 2);
    EXPECT_EQ(ZipPacker::estimatedBytes(manifest, extraction.get()), 8);
    EXPECT_EQ(ZipPacker::estimatedBytes(manifest, nullptr), 0);

    fs::create_directories(out());
    const fs::path output = target();
    zorvik::archivefs::testing::FD fd(output, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC);
    std::vector<std::int64_t> totals;
    int asked = 0;
    std::vector<std::string> spoolNames;
    ZipPacker::BodyOptions options;
    options.archive = extraction.get();
    options.progress = [&](std::int64_t t) {
        totals.push_back(t);
        return true;
    };
    options.space = ZipPacker::SpaceGuard{0, [&](const fs::path&) {
                                              ++asked;
                                              return std::optional<std::int64_t>(1);
                                          },
                                          1};
    options.hooks.spoolUnlink = [&](const std::string& path) {
        spoolNames.push_back(path);
        return ::unlink(path.c_str());
    };
    auto summary = ZipPacker::writeBody(manifest, fd.get(), output, options);
    ASSERT_TRUE(summary) << summary.error().describe();
    EXPECT_EQ(summary->bytes, 18);
    EXPECT_EQ(totals.back(), 18);
    EXPECT_EQ(asked, 4);  // every block counted into the spool and again into the archive
    EXPECT_EQ(spoolNames.size(), 2u);
    EXPECT_EQ(questions, (std::vector<std::pair<std::string, std::int64_t>>{{"a", 10}}));
    EXPECT_TRUE(zipt::run("unzip -t '" + output.string() + "'").ok);
    EXPECT_EQ(std::vector<fs::path>(fs::directory_iterator(out()), {}), std::vector{output});
}

TEST_F(FromArchive, DecliningTheEstimateStopsTheEntry) {
    open({{"a", ArchiveEntryKind::file, "0123456789"}}, true);
    answer = false;
    auto result = writeZip(manifest, nullptr, extraction.get());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), AnyError(ZipPackError::estimateDeclined(manifest.items[0].source)));
    EXPECT_TRUE(outputIsGone());
    EXPECT_EQ(writeZip(manifest).error(), AnyError(ZipPackError::unreadable(manifest.items[0].source, ENOENT)));
}

TEST_F(FromArchive, AnArchiveChangedSinceItWasIndexed) {
    open({{"a", ArchiveEntryKind::file, "0123456789"}}, false);
    zorvik::archivefs::testing::makeArchive(dir.path() / "in.tar", {{"a", ArchiveEntryKind::file, "9876543210-and-more"}});
    auto result = writeZip(manifest, nullptr, extraction.get());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), AnyError(ZipPackError::changed(manifest.items[0].source)));
    EXPECT_TRUE(outputIsGone());
}

TEST_F(FromArchive, AWrongPassphraseIsRejectedForItsEntry) {
    write("secret.txt", std::string(1000, 's'));
    const ZipProtection protection{ZipEncryption::aes256, ArchivePassphrase::make("right")};
    ASSERT_TRUE(writeZip(surveyed({"secret.txt"}), &protection));
    const fs::path encrypted = dir.path() / "in.zip";
    fs::rename(target(), encrypted);
    const auto wrong = ArchivePassphrase::make("wrong");
    openFile(encrypted, false, wrong);
    ASSERT_EQ(manifest.items.size(), 1u);
    ASSERT_TRUE(manifest.items[0].archiveOrigin()->encrypted);
    const auto position = manifest.items[0].archiveOrigin()->position;
    ASSERT_TRUE(store.assignment(position, archiveID));

    tempName = ZipPacker::makeTempName();
    auto result = writeZip(manifest, nullptr, extraction.get());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), AnyError(ZipPackError::wrongPassword(manifest.items[0].source)));
    EXPECT_FALSE(store.assignment(position, archiveID));
    EXPECT_TRUE(store.isExcluded(wrong, position, archiveID));
    EXPECT_TRUE(outputIsGone());
}

TEST(PasswordFailures, TamperedAndRefusedEntriesAlsoWhenLeftBehind) {
    using zorvik::filekitcore::ArchiveExtractFinding;
    const AnyError wrong = ArchiveExtractFailure(ArchiveExtractFinding::wrongPassword());
    const AnyError tampered = ArchiveExtractFailure(ArchiveExtractFinding::tampered());
    EXPECT_TRUE(ExecutionEngine::isPasswordFailure(wrong));
    EXPECT_TRUE(ExecutionEngine::isPasswordFailure(tampered));
    EXPECT_TRUE(ExecutionEngine::isPasswordFailure(ArchiveServerTempLeftBehind(tampered, FSPath::local("/t"))));
    EXPECT_FALSE(ExecutionEngine::isPasswordFailure(ArchiveExtractFailure(ArchiveExtractFinding::archiveChanged())));
    EXPECT_FALSE(ExecutionEngine::isPasswordFailure(zorvik::filekitcore::PosixError(EACCES)));
}

}  // namespace ZORVIK_UNITY_ID
