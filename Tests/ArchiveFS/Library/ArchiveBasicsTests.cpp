// Errors, limits, format support, stamps and entry times.
#include "ArchiveFS/Library/ArchiveError.h"
#include "ArchiveFS/Library/ArchiveFormat.h"
#include "ArchiveFS/Library/ArchiveLimits.h"
#include "ArchiveFS/Library/ArchiveStamp.h"
#include "ArchiveFS/Support/ArchiveFixtures.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace zorvik::archivefs {
namespace ZORVIK_UNITY_ID {

using namespace std::chrono;
using filekitcore::FileTimestamp;
using testing::Scratch;

TEST(ArchiveError, EqualityCoversEveryPayload) {
    EXPECT_NE(ArchiveError::io("x", EIO), ArchiveError::io("x", ENOENT));
    EXPECT_EQ(ArchiveError::io("x", EIO), ArchiveError::io("x", EIO));
    EXPECT_EQ(ArchiveError::passphraseRequired(), ArchiveError::passphraseRequired());
    EXPECT_NE(ArchiveError::passphraseRequired(), ArchiveError::passphraseIncorrect());
    EXPECT_NE(ArchiveError::corrupt("a"), ArchiveError::notAnArchive("a"));
    filekitcore::AnyError any = ArchiveError::io("x", EIO);
    EXPECT_EQ(any.errnoValue(), EIO);
    EXPECT_EQ(filekitcore::AnyError(ArchiveError::fileChanged()).errnoValue(), std::nullopt);
}

TEST(ArchiveLimits, CopiesAreIndependentOfTheShared) {
    EXPECT_EQ(ArchiveLimits{}, ArchiveLimits::standard());
    EXPECT_EQ(ArchiveLimits::current(), ArchiveLimits::standard());
    ArchiveLimits copy = ArchiveLimits::current();
    copy.maxEntries = 0;
    EXPECT_NE(copy, ArchiveLimits::standard());
    EXPECT_EQ(ArchiveLimits::current().maxEntries, 1'000'000);
    EXPECT_EQ(ArchiveLimits::standard().intermediateCapBytes, 17'179'869'184);
}

TEST(ArchiveFormatSupport, LinkedLibraryIsComplete) {
    const ArchiveFormatSupport support = ArchiveFormatSupport::probe();
    EXPECT_GE(support.libraryVersion, 3006002);
    EXPECT_TRUE(support.missingFormats().empty());
    EXPECT_TRUE(support.missingFilters().empty());
    EXPECT_TRUE(support.isComplete());
}

TEST(ArchiveFormatSupport, CompletenessRules) {
    ArchiveFormatSupport all{ArchiveFormatSupport::minimumVersion, ArchiveFormatSupport::requiredFormats(),
                             ArchiveFormatSupport::requiredFilters()};
    EXPECT_TRUE(all.isComplete());
    ArchiveFormatSupport old = all;
    old.libraryVersion = 3006001;
    EXPECT_FALSE(old.isComplete());
    ArchiveFormatSupport noXZ = all;
    noXZ.filters.erase(ArchiveFilter::xz);
    EXPECT_EQ(noXZ.missingFilters(), std::set<ArchiveFilter>{ArchiveFilter::xz});
    EXPECT_TRUE(noXZ.missingFormats().empty());
    EXPECT_FALSE(noXZ.isComplete());
    EXPECT_EQ(ArchiveFormatSupport::registerItem(ArchiveSupportItem::filter(ArchiveFilter::none), nullptr), 0);
    for (ArchiveFormat f : allArchiveFormats) EXPECT_EQ(isSolidByRule(f), f == ArchiveFormat::sevenZip);
}

TEST(ArchiveStamp, FailuresCarryNoErrno) {
    Scratch scratch;
    EXPECT_EQ(ArchiveStamp::of(scratch.path()).error(), ArchiveError::io("keine regulaere Datei", 0));
    EXPECT_EQ(ArchiveStamp::of(scratch / "missing").error(),
              ArchiveError::io(std::string("stat: ") + std::strerror(ENOENT), 0));
}

TEST(ArchiveStamp, EveryFieldTellsAChange) {
    Scratch scratch;
    auto file = scratch.write("a.zip", "0123456789");
    auto before = ArchiveStamp::of(file);
    ASSERT_TRUE(before);
    ASSERT_EQ(::symlink("a.zip", (scratch / "link").c_str()), 0);
    EXPECT_EQ(ArchiveStamp::of(scratch / "link"), before);  // links are followed

    // Same size, another modification time.
    struct timespec times[2] = {{0, UTIME_OMIT}, {before->mtime.seconds - 100, 5}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    auto touched = ArchiveStamp::of(file);
    EXPECT_NE(touched->mtime, before->mtime);
    EXPECT_EQ(touched->size, before->size);

    // One nanosecond of status-change time is a change.
    ArchiveStamp ctimeMoved = *touched;
    ctimeMoved.ctime.nanoseconds += 1;
    EXPECT_NE(ctimeMoved, *touched);

    // Replaced by another file of equal size and times: the inode differs.
    auto other = scratch.write("b.zip", "0123456789");
    struct timespec same[2] = {{0, UTIME_OMIT}, {touched->mtime.seconds, touched->mtime.nanoseconds}};
    ASSERT_EQ(::utimensat(AT_FDCWD, other.c_str(), same, 0), 0);
    std::filesystem::rename(other, file);
    auto replaced = ArchiveStamp::of(file);
    EXPECT_EQ(replaced->size, touched->size);
    EXPECT_EQ(replaced->mtime, touched->mtime);
    EXPECT_NE(replaced->ino, touched->ino);
    EXPECT_NE(replaced, touched);
}

TEST(ArchiveTime, ConversionsStayInThePlausibleRange) {
    const auto epoch = system_clock::time_point{};
    EXPECT_EQ(ArchiveTime::timestamp(epoch + seconds(9'223'372'035)), (FileTimestamp{9'223'372'035, 0}));
    EXPECT_EQ(ArchiveTime::timestamp(system_clock::time_point::max()), std::nullopt);
    EXPECT_EQ(ArchiveTime::timestamp(system_clock::time_point::min()), std::nullopt);
    EXPECT_EQ(ArchiveTime::timestamp(epoch - milliseconds(250)), (FileTimestamp{-1, 750'000'000}));

    EXPECT_EQ(ArchiveTime::date(0, 1'000'000'000), epoch);
    EXPECT_EQ(ArchiveTime::date(-5, -1), epoch - seconds(5));
    EXPECT_EQ(ArchiveTime::date(9'223'372'036, 0), std::nullopt);
    EXPECT_EQ(ArchiveTime::date(-9'223'372'036, 0), std::nullopt);
    EXPECT_EQ(ArchiveTime::date(-9'223'372'035, 999'999'999),
              epoch - seconds(9'223'372'035) + nanoseconds(999'999'999));
    EXPECT_EQ(ArchiveTime::date(10, 5), epoch + seconds(10) + nanoseconds(5));
}

}  // namespace
}  // namespace zorvik::archivefs
