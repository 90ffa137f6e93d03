// The byte gate, the error mapping and origin-mark inheritance.

#include "ArchiveFS/Library/ArchiveError.h"
#include "FileOps/Extraction/ArchiveByteGate.h"
#include "FileOps/Extraction/ExtractionFixture.h"
#include "FileOps/Extraction/QuarantineInheritance.h"
#include "Platform/TempFolder.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

using namespace zorvik::fileops;
using namespace zorvik::fileops::testing;
using zorvik::archivefs::ArchiveError;
using zorvik::filekitcore::AnyError;
using zorvik::filekitcore::ArchiveExtractFinding;
using zorvik::filekitcore::CancellationError;
using zorvik::filekitcore::FSPath;
using zorvik::filekitcore::PosixError;
using zorvik::filekitcore::WriteError;
using W = ArchiveExtractWriter;
namespace fs = std::filesystem;

namespace ZORVIK_UNITY_ID {

const FSPath target = FSPath::local("/t/f");

// Reads the source through a gate to its end; the error, or the result of finish().
W::Result<W::FileResult> drain(ArchiveContentSource& source, const W::FileContext& context) {
    ArchiveByteGate gate(source, target, context);
    while (true) {
        auto block = gate.nextBlock();
        if (!block) return std::unexpected(block.error());
        if (!*block) return gate.finish();
    }
}

AnyError finding(ArchiveExtractFinding f) { return ArchiveExtractFailure(std::move(f)); }

TEST(ArchiveByteGate, DeclaredSizeIsExact) {
    W::FileContext context;
    context.declaredBytes = 100;
    BytesSource exact(std::string(100, 'a'), 40);
    EXPECT_EQ(*drain(exact, context), (W::FileResult{100, false}));

    // The block that passes the size fails before it is handed on.
    BytesSource longer(std::string(101, 'a'), 60);
    ArchiveByteGate gate(longer, target, context);
    ASSERT_TRUE(gate.nextBlock());
    EXPECT_EQ(gate.nextBlock().error(), finding(ArchiveExtractFinding::tampered()));
    EXPECT_EQ(gate.failure(), finding(ArchiveExtractFinding::tampered()));

    BytesSource shorter(std::string(99, 'a'));
    EXPECT_EQ(drain(shorter, context).error(), finding(ArchiveExtractFinding::tampered()));
}

TEST(ArchiveByteGate, BeyondTheEstimateAsksOnce) {
    int asked = 0;
    W::FileContext context;
    context.estimateBytes = 10;
    context.confirmBeyondEstimate = [&](std::int64_t) { return ++asked, true; };
    BytesSource yes(std::string(40, 'a'), 8);
    EXPECT_EQ(*drain(yes, context), (W::FileResult{40, true}));
    EXPECT_EQ(asked, 1);

    context.confirmBeyondEstimate = [&](std::int64_t written) { return ++asked, written < 0; };
    BytesSource no(std::string(40, 'a'), 8);
    EXPECT_EQ(drain(no, context).error(), finding(ArchiveExtractFinding::estimateDeclined()));
    EXPECT_EQ(asked, 2);

    context.estimateAlreadyAnswered = true;
    BytesSource answered(std::string(40, 'a'), 8);
    EXPECT_EQ(*drain(answered, context), (W::FileResult{40, false}));
    EXPECT_EQ(asked, 2);
}

TEST(ArchiveByteGate, ProgressFalseCancelsAfterTheBlockIsCounted) {
    W::FileContext context;
    context.progress = [](const zorvik::filekitcore::CopyProgress& p) {
        EXPECT_EQ(p, (zorvik::filekitcore::CopyProgress{5, 10, false}));
        return false;
    };
    context.estimateBytes = 10;
    BytesSource source("12345");
    ArchiveByteGate gate(source, target, context);
    EXPECT_TRUE(gate.nextBlock().error().isCancellation());
    EXPECT_EQ(gate.counter().writtenBytes, 5);
}

TEST(ArchiveByteGate, FreeSpaceIsAskedEveryIntervalAndAnUnknownAnswerNeverStops) {
    const std::int64_t interval = 8'388'608;
    int queries = 0;
    W::FileContext context;
    context.reserveBytes = 1000;
    context.freeBytes = [&]() -> std::optional<std::int64_t> { return ++queries == 1 ? std::nullopt : std::optional(500); };
    BytesSource source(std::string(static_cast<std::size_t>(2 * interval + 10), 'a'));
    ArchiveByteGate gate(source, target, context);
    for (int i = 0; i < 32; ++i) ASSERT_TRUE(gate.nextBlock()) << i;  // 8 MiB: the first, unknown answer
    EXPECT_EQ(queries, 1);
    for (int i = 0; i < 31; ++i) ASSERT_TRUE(gate.nextBlock());
    EXPECT_EQ(gate.nextBlock().error(), finding(ArchiveExtractFinding::belowReserve()));
    EXPECT_EQ(queries, 2);
}

TEST(ArchiveExtractMapping, Table) {
    const std::pair<AnyError, AnyError> cases[] = {
        {CancellationError(), CancellationError()},
        {WriteError::posix(ENOSPC, FSPath::local("/x")), WriteError::posix(ENOSPC, FSPath::local("/x"))},
        {ArchiveError::corrupt("x"), finding(ArchiveExtractFinding::tampered())},
        {ArchiveError::notAnArchive("x"), finding(ArchiveExtractFinding::tampered())},
        {ArchiveError::lengthMismatch("x"), finding(ArchiveExtractFinding::tampered())},
        {ArchiveError::io("x", ENOSPC), WriteError::posix(EIO, target)},
        {ArchiveError::nestingTooDeep(), WriteError::posix(EIO, target)},
        {ArchiveError::passphraseIncorrect(), finding(ArchiveExtractFinding::wrongPassword())},
        {ArchiveError::passphraseRequired(), finding(ArchiveExtractFinding::wrongPassword())},
        {ArchiveError::encryptionNotSupported(), finding(ArchiveExtractFinding::encryptionNotSupported())},
        {ArchiveError::fileChanged(), finding(ArchiveExtractFinding::archiveChanged())},
        {PosixError(EACCES), WriteError::posix(EACCES, target)},
        {finding(ArchiveExtractFinding::linkInPath()), finding(ArchiveExtractFinding::linkInPath())},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(W::mapped(in, target), out) << in.describe();
}

class OriginMark : public ::testing::Test {
protected:
    void SetUp() override {
        archive = dir.path() / "a.zip";
        std::ofstream(archive) << "zip";
        if (::setxattr(archive.c_str(), QuarantineInheritance::attributeName, "", 0, 0) != 0)
            GTEST_SKIP() << "this volume keeps no user attributes";
        ::removexattr(archive.c_str(), QuarantineInheritance::attributeName);
    }
    zorvik::platform::testing::TempFolder dir;
    fs::path archive;
};

TEST_F(OriginMark, ValuesAreReadAndSetAsOpaqueBytesOnTheEntryItself) {
    EXPECT_EQ(*QuarantineInheritance::value(archive.string()), std::nullopt);
    const QuarantineValue url = {'h', 't', 't', 'p', 0, 0xff};
    ASSERT_TRUE(QuarantineInheritance::apply(url, archive.string()));
    EXPECT_EQ(*QuarantineInheritance::value(FSPath::local(archive.string())), url);

    // A link is examined itself, not followed.
    fs::create_symlink(archive, dir.path() / "link");
    EXPECT_EQ(*QuarantineInheritance::value((dir.path() / "link").string()), std::nullopt);
    // Servers are never asked.
    EXPECT_EQ(*QuarantineInheritance::value(FSPath(zorvik::filekitcore::FSEndpoint::sftp({}), archive.string())),
              std::nullopt);

    const fs::path other = dir.path() / "b";
    std::ofstream(other) << "b";
    ASSERT_TRUE(QuarantineInheritance::apply(QuarantineValue{}, other.string()));
    EXPECT_EQ(*QuarantineInheritance::value(other.string()), QuarantineValue{});
    ASSERT_TRUE(QuarantineInheritance::apply(std::nullopt, other.string()));
    EXPECT_EQ(*QuarantineInheritance::value(other.string()), QuarantineValue{});
}

TEST_F(OriginMark, WriterMarksFilesAndFoldersAndFailsWithoutTheMark) {
    const FSPath root = FSPath::local(dir.path().string());
    const QuarantineValue url = {'u'};
    W::FileContext context;
    context.quarantine = url;
    context.declaredBytes = 1;
    BytesSource source("x");
    ASSERT_TRUE(W::writeFile({"f"}, root, zorvik::filekitcore::CommitMode::create, source,
                             W::FileMetadata(0644, std::nullopt), context));
    EXPECT_EQ(*QuarantineInheritance::value((dir.path() / "f").string()), url);
    ASSERT_TRUE(W::makeDirectory({"d"}, root, url));
    EXPECT_EQ(*QuarantineInheritance::value((dir.path() / "d").string()), url);

    // Any failure but a volume without user attributes refuses the entry.
    EXPECT_TRUE(QuarantineInheritance::meansNoAttributes(EOPNOTSUPP));
    context.applyQuarantine = [](int, const QuarantineValue&) { return EACCES; };
    BytesSource again("x");
    EXPECT_EQ(W::writeFile({"g"}, root, zorvik::filekitcore::CommitMode::create, again,
                           W::FileMetadata(0644, std::nullopt), context)
                  .error(),
              finding(ArchiveExtractFinding::quarantineNotSet()));
    EXPECT_EQ(W::makeDirectory({"e"}, root, url, context.applyQuarantine).error(),
              finding(ArchiveExtractFinding::quarantineNotSet()));
    EXPECT_FALSE(fs::exists(dir.path() / "g"));
    EXPECT_FALSE(fs::exists(dir.path() / "e"));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 3);
}

}  // namespace ZORVIK_UNITY_ID
