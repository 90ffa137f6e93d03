#include "Preview/HexPager.h"
#include "Preview/PreviewLimits.h"
#include "Preview/Support/PreviewTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>
#include <vector>

#include <unistd.h>

namespace ZORVIK_UNITY_ID {

using namespace zorvik::preview;
using namespace zorvik::preview::testsupport;

std::string counting(std::size_t n) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i & 0xFF);
    return s;
}

std::shared_ptr<HexPager> openPager(const std::string& path, std::int64_t maxBytes = PreviewLimits::maxBytes,
                                    std::optional<std::int64_t> reported = std::nullopt) {
    auto pager = HexPager::open(path, maxBytes, reported);
    EXPECT_TRUE(pager) << (pager ? "" : pager.error().describe());
    return pager ? *pager : nullptr;
}

TEST(HexPager, RowsOfSmallFiles) {
    TempFolder dir;
    auto empty = openPager(dir.file("empty", ""));
    EXPECT_EQ(empty->rowCount(), 0);
    EXPECT_TRUE(empty->rows(0, 10)->empty());

    auto seventeen = openPager(dir.file("17", counting(17)));
    ASSERT_EQ(seventeen->rowCount(), 2);
    const auto rows = seventeen->rows(0, 5);  // clamped to the two rows
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->size(), 2u);
    EXPECT_EQ((*rows)[0].bytesText(), "00 01 02 03 04 05 06 07  08 09 0A 0B 0C 0D 0E 0F");
    EXPECT_EQ((*rows)[1], (HexRow{16, {0x10}, "."}));
    EXPECT_EQ((*rows)[1].offsetText(), "00000010");
    EXPECT_EQ(seventeen->rows(-3, 4)->size(), 1u);  // -3 ..< 1 clamps to row 0
    EXPECT_TRUE(seventeen->rows(2, 1)->empty());

    auto nine = openPager(dir.file("9", counting(9)));
    EXPECT_EQ(nine->rows(0, 1)->front().bytesText(), "00 01 02 03 04 05 06 07  08");
}

TEST(HexPager, AsciiColumnShowsPrintableAsciiOnly) {
    TempFolder dir;
    auto pager = openPager(dir.file("chars", std::string("\x1F\x7F\x80\x20\x7E" "A", 6)));
    EXPECT_EQ(pager->rows(0, 1)->front().ascii, "... ~A");
}

TEST(HexPager, SizeLimitAndReportedSizeMarkTruncation) {
    TempFolder dir;
    const std::string path = dir.file("f", counting(100));
    struct Case {
        std::int64_t maxBytes;
        std::optional<std::int64_t> reported;
        std::int64_t byteCount;
        bool truncated;
    };
    for (const Case& c : {Case{100, std::nullopt, 100, false}, Case{99, std::nullopt, 99, true},
                          Case{100, 150, 100, true}, Case{100, 50, 100, false}, Case{200, 100, 100, false}}) {
        auto pager = openPager(path, c.maxBytes, c.reported);
        EXPECT_EQ(pager->byteCount(), c.byteCount) << c.maxBytes;
        EXPECT_EQ(pager->truncated(), c.truncated) << c.maxBytes << " " << c.reported.value_or(-1);
    }
    // One byte over the limit.
    const std::string big = dir.file("big", "");
    ASSERT_EQ(::truncate(big.c_str(), PreviewLimits::maxBytes + 1), 0);
    auto limited = openPager(big);
    EXPECT_EQ(limited->byteCount(), PreviewLimits::maxBytes);
    EXPECT_TRUE(limited->truncated());
    EXPECT_EQ(limited->rowCount(), PreviewLimits::maxBytes / 16);

    auto missing = HexPager::open((dir.path() / "none").string(), 100, std::nullopt);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().code, ENOENT);
}

TEST(HexPager, PagesAreReadOnceAndTheTwoLastAreKept) {
    TempFolder dir;
    const std::int64_t page = PreviewLimits::hexPageBytes;
    auto pager = openPager(dir.file("three pages", counting(static_cast<std::size_t>(3 * page))));
    EXPECT_EQ(pager->pageReads(), 0);  // opening reads nothing
    const auto straddling = pager->rows(16383, 2);
    ASSERT_TRUE(straddling);
    EXPECT_EQ((*straddling)[0].offset, page - 16);
    EXPECT_EQ((*straddling)[1].offset, page);  // the first row of page 1
    EXPECT_EQ(HexPager::pageOfRow(16384), 1);
    EXPECT_EQ(pager->pageReads(), 2);
    // Back and forth across the boundary reads nothing more.
    ASSERT_TRUE(pager->rows(16380, 10));
    ASSERT_TRUE(pager->rows(16383, 1));
    EXPECT_EQ(pager->pageReads(), 2);
    ASSERT_TRUE(pager->rows(2 * 16384, 1));
    EXPECT_EQ(pager->pageReads(), 3);
    EXPECT_LE(pager->cachedBytes(), 2 * page);
    EXPECT_TRUE(pager->hasPage(0));  // row 16383 was the last one asked of page 0
    EXPECT_FALSE(pager->hasPage(1));  // the page used longest ago went
}

TEST(HexPager, ServesSeveralThreadsAtOnce) {
    TempFolder dir;
    const std::int64_t page = PreviewLimits::hexPageBytes;
    auto pager = openPager(dir.file("four pages", counting(static_cast<std::size_t>(4 * page))));
    std::atomic<int> wrong{0};
    {
        std::vector<std::jthread> readers;
        for (int t = 0; t < 4; ++t) {
            readers.emplace_back([&, t] {
                for (int i = 0; i < 20; ++i) {
                    const std::int64_t row = ((t + i) % 4) * (page / 16) + 7;
                    const auto rows = pager->rows(row, 1);
                    if (!rows || rows->front().bytes.front() != static_cast<std::uint8_t>((row * 16) & 0xFF)) ++wrong;
                    if (const auto cached = pager->cachedRow(row); cached && cached->offset != row * 16) ++wrong;
                }
            });
        }
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_LE(pager->cachedBytes(), 2 * page);
}

TEST(HexPager, AFileThatShrankOrWentShowsNoBytesPastItsEnd) {
    TempFolder dir;
    const std::string path = dir.file("shrinks", counting(64));
    auto pager = openPager(path);
    ASSERT_EQ(::truncate(path.c_str(), 20), 0);
    const auto rows = pager->rows(0, 4);
    ASSERT_TRUE(rows);
    EXPECT_EQ(pager->rowCount(), 4);
    EXPECT_EQ((*rows)[1].bytes.size(), 4u);
    EXPECT_TRUE((*rows)[2].bytes.empty());
    EXPECT_EQ((*rows)[3].offset, 48);

    const std::string gone = dir.file("gone", counting(40));
    auto orphan = openPager(gone);
    std::filesystem::remove(gone);
    const auto failed = orphan->rows(0, 1);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().code, ENOENT);
}

}  // namespace ZORVIK_UNITY_ID
