// Transfer plans, byte budgets and the per-entry byte counter.

#include "ArchiveFS/Library/ArchiveLimits.h"
#include "FileOps/Extraction/ArchiveTransferPlan.h"
#include "FileOps/Extraction/ExtractionFixture.h"

#include <gtest/gtest.h>

#include <limits>

using namespace zorvik::fileops;
using namespace zorvik::fileops::testing;
using zorvik::archivefs::ArchiveEntryKind;
using zorvik::archivefs::ArchiveEntryMark;
using zorvik::archivefs::ArchiveFormat;
using zorvik::archivefs::ArchiveIndexEntry;
using zorvik::archivefs::ArchiveLimits;

namespace ZORVIK_UNITY_ID {

constexpr std::int64_t MiB = 1'048'576;
constexpr std::int64_t GiB = 1'073'741'824;
constexpr std::int64_t largest = std::numeric_limits<std::int64_t>::max();

std::vector<std::vector<std::string>> paths(const ArchiveTransferPlan& plan) {
    std::vector<std::vector<std::string>> out;
    for (const auto& e : plan.entries()) out.push_back(e.path);
    return out;
}

TEST(ArchiveTransferPlan, BlocksATruncatedIndexFirstAndAnIncompleteOne) {
    auto index = indexOf({});
    index.isTruncated = true;
    index.isComplete = false;
    const ArchiveLimits limits;
    auto plan = ArchiveTransferPlan::make(index, {{}}, ArchiveFormat::zip, limits, {}, true);
    ASSERT_FALSE(plan);
    EXPECT_EQ(plan.error(), ArchiveTransferPlan::Block::tooManyEntries(1'000'000));
    index.isTruncated = false;
    EXPECT_EQ(ArchiveTransferPlan::make(index, {{}}, ArchiveFormat::zip, limits, {}, true).error(),
              ArchiveTransferPlan::Block::indexIncomplete());
}

TEST(ArchiveTransferPlan, EmptySelectionGivesZerosAndTheClampedArchiveSize) {
    const auto index = indexOf({entry({"a"}, ArchiveEntryKind::file, 0, 10)});
    auto plan = ArchiveTransferPlan::make(index, {}, ArchiveFormat::zip, ArchiveLimits{}, -5, true);
    ASSERT_TRUE(plan);
    EXPECT_TRUE(plan->entries().empty());
    EXPECT_TRUE(plan->skipped().empty());
    EXPECT_EQ(plan->budget().compressedBytes, 0);
    EXPECT_FALSE(plan->budget().ratioWarning);
    EXPECT_FALSE(ArchiveTransferPlan::make(index, {}, ArchiveFormat::zip, ArchiveLimits{}, {}, true)
                     ->budget()
                     .compressedBytes);
}

TEST(ArchiveTransferPlan, StreamOrderWithImpliedFoldersFirstAndEachEntryOnce) {
    // Index order differs from stream order; "d" and "d/e" exist only by implication.
    const auto index = indexOf({
        entry({"d"}, ArchiveEntryKind::directory),
        entry({"d", "e"}, ArchiveEntryKind::directory),
        entry({"d", "e", "z"}, ArchiveEntryKind::file, 5, 1),
        entry({"d", "b"}, ArchiveEntryKind::file, 2, 1),
        entry({"d", "e", "a"}, ArchiveEntryKind::file, 1, 1),
    });
    // The folder and a file inside it, and the same path twice: each entry once.
    auto plan = ArchiveTransferPlan::make(index, {{"d", "b"}, {"d"}, {"d"}}, ArchiveFormat::tar, ArchiveLimits{},
                                          {}, true);
    ASSERT_TRUE(plan);
    using P = std::vector<std::vector<std::string>>;
    EXPECT_EQ(paths(*plan), (P{{"d"}, {"d", "e"}, {"d", "e", "a"}, {"d", "b"}, {"d", "e", "z"}}));
    EXPECT_TRUE(plan->readsInOnePass());
    EXPECT_EQ(plan->budget().fileCount, 3);

    auto alone = ArchiveTransferPlan::make(index, {{"d"}}, ArchiveFormat::zip, ArchiveLimits{}, {}, false);
    EXPECT_EQ(paths(*alone), (P{{"d"}}));
    EXPECT_FALSE(alone->readsInOnePass());
}

TEST(ArchiveTransferPlan, RefusedFolderCountsItsSubtreeAndHidesIt) {
    auto bad = entry({"x"}, ArchiveEntryKind::directory, 0);
    bad.marks.insert(ArchiveEntryMark::unsafeName);
    auto fifo = entry({"p"}, ArchiveEntryKind::fifo, 5);
    fifo.marks.insert(ArchiveEntryMark::unsafeName);
    const auto index = indexOf({bad, entry({"x", "a"}, ArchiveEntryKind::file, 1), entry({"x", "s"}, ArchiveEntryKind::directory, 2),
                                entry({"x", "s", "b"}, ArchiveEntryKind::file, 3), fifo,
                                entry({"dev"}, ArchiveEntryKind::device, 6)});
    auto plan = ArchiveTransferPlan::make(index, {{}}, ArchiveFormat::zip, ArchiveLimits{}, {}, true);
    ASSERT_TRUE(plan);
    EXPECT_TRUE(plan->entries().empty());
    using S = ArchiveTransferPlan::Skipped;
    using R = ArchiveTransferPlan::SkipReason;
    EXPECT_EQ(plan->skipped(), (std::vector<S>{{{"x"}, R::unsafeName, 4}, {{"p"}, R::unsafeName, 1}, {{"dev"}, R::special, 1}}));
    EXPECT_EQ(plan->skippedTotal(), 6);
    EXPECT_EQ(plan->skippedByReason(), (std::map<R, std::int64_t>{{R::unsafeName, 5}, {R::special, 1}}));
}

TEST(ArchiveTransferPlan, DepthLimitLetsTheLimitPass) {
    ArchiveLimits limits;
    std::vector<std::string> deep(256, "d");
    EXPECT_FALSE(ArchiveTransferPlan::skipReason(entry(deep), limits));
    deep.push_back("d");
    EXPECT_EQ(ArchiveTransferPlan::skipReason(entry(deep), limits), ArchiveTransferPlan::SkipReason::tooDeep);
}

TEST(ArchiveTransferBudget, EstimatesSumsAndRatio) {
    ArchiveLimits limits;  // factor 20, minimum 1 GiB, ratio 1000 from 1 GiB
    auto sizeless = entry({"raw"});
    // A single compressed file of 10 MiB: the archive's size is the basis; in a ZIP the minimum alone.
    EXPECT_EQ(ArchiveTransferBudget::unknownSizeEstimate(sizeless, limits, 10 * MiB, ArchiveFormat::raw), GiB);
    EXPECT_EQ(ArchiveTransferBudget::unknownSizeEstimate(sizeless, limits, 100 * MiB, ArchiveFormat::raw), 2000 * MiB);
    EXPECT_EQ(ArchiveTransferBudget::unknownSizeEstimate(sizeless, limits, 100 * MiB, ArchiveFormat::zip), GiB);
    EXPECT_FALSE(ArchiveTransferBudget::unknownSizeEstimate(entry({"d"}, ArchiveEntryKind::directory), limits, {}, {}));

    auto huge = entry({"a"}, ArchiveEntryKind::file, 0, largest);
    huge.compressedSize = 1;
    auto more = entry({"b"}, ArchiveEntryKind::file, 1, 5);
    more.compressedSize = largest;
    const ArchiveIndexEntry both[] = {huge, more};
    const auto saturated = ArchiveTransferBudget::estimate(both, limits, {}, ArchiveFormat::zip);
    EXPECT_EQ(saturated.declaredBytes, largest);
    EXPECT_EQ(saturated.compressedBytes, largest);
    EXPECT_TRUE(saturated.ratioWarning);
    EXPECT_EQ(saturated.totalBytes(), largest);

    // A bomb: 2 GiB declared from 1 MiB compressed; an entry without compressed size leaves the
    // archive size as the only comparison.
    auto bomb = entry({"bomb"}, ArchiveEntryKind::file, 0, 2 * GiB);
    bomb.compressedSize = MiB;
    const ArchiveIndexEntry bombs[] = {bomb};
    EXPECT_TRUE(ArchiveTransferBudget::estimate(bombs, limits, {}, ArchiveFormat::zip).ratioWarning);
    auto unknown = entry({"u"}, ArchiveEntryKind::file, 1, 2 * GiB);
    const ArchiveIndexEntry mixed[] = {bomb, unknown};
    const auto withoutSum = ArchiveTransferBudget::estimate(mixed, limits, {}, ArchiveFormat::zip);
    EXPECT_FALSE(withoutSum.compressedBytes);
    EXPECT_FALSE(withoutSum.ratioWarning);
    EXPECT_EQ(ArchiveTransferBudget::estimate(mixed, limits, 4 * GiB, ArchiveFormat::zip).compressedBytes, 4 * GiB);

    const auto merged = saturated.merged(withoutSum);
    EXPECT_EQ(merged.declaredBytes, largest);
    EXPECT_EQ(merged.fileCount, 4);
    EXPECT_EQ(merged.compressedBytes, largest);
    EXPECT_TRUE(merged.ratioWarning);
}

TEST(ArchiveTransferBudget, ReserveIsSixtyFourMiBUpToTheOnePercentPoint) {
    struct Case {
        std::int64_t declared;
        std::int64_t estimated;
        std::int64_t reserve;
        std::int64_t withReserve;
    };
    const Case cases[] = {
        {0, 0, 67'108'864, 67'108'864},
        {6'710'886'399, 0, 67'108'864, 6'710'886'399 + 67'108'864},
        {6'710'886'400, 0, 67'108'864, 6'777'995'264},
        {9'000'000'000, 1'000'000'000, 100'000'000, 10'100'000'000},
        {largest, 1, 92'233'720'368'547'758, largest},
    };
    for (const auto& c : cases) {
        ArchiveTransferBudget b;
        b.declaredBytes = c.declared;
        b.estimatedUnknownBytes = c.estimated;
        EXPECT_EQ(b.reserveBytes(), c.reserve) << c.declared;
        EXPECT_EQ(b.totalWithReserve(), c.withReserve) << c.declared;
    }
}

TEST(ArchiveByteCounter, VerdictsInTheirOrder) {
    using V = ArchiveByteCounter::Verdict;
    ArchiveByteCounter declared(100, std::nullopt, 50);
    EXPECT_EQ(declared.add(100, 10), V::belowReserve(10, 50));
    EXPECT_EQ(declared.add(1, 10), V::exceedsDeclared(101, 100));  // before the full target
    EXPECT_EQ(declared.add(-7, std::nullopt), V::exceedsDeclared(101, 100));

    // A declared size never asks about an estimate.
    EXPECT_EQ(ArchiveByteCounter::check(500, 1000, 10, false, {}, 0), V::ok());

    ArchiveByteCounter estimated(std::nullopt, 10, 0);
    EXPECT_EQ(estimated.add(11, std::nullopt), V::exceedsEstimate(11, 10));
    estimated.estimateWasAnswered();
    EXPECT_EQ(estimated.add(100, std::nullopt), V::ok());
}

}  // namespace ZORVIK_UNITY_ID
