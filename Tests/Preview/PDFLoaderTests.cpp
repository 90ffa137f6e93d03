#include "FileKitCore/Concurrency/TaskContext.h"
#include "Preview/PDFLoader.h"
#include "Preview/PreviewLimits.h"
#include "Preview/Support/PreviewTestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <unordered_set>

namespace ZORVIK_UNITY_ID {

using namespace zorvik::filekitcore;
using namespace zorvik::preview;
using namespace zorvik::preview::testsupport;

void setModified(const std::string& file, std::int64_t seconds, std::int32_t nanoseconds) {
    const timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(seconds), nanoseconds}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
}

PDFStamp stampOf(MappedFileSystem& fs, const std::string& file) {
    auto item = fs.stat(FSPath::local(file));
    EXPECT_TRUE(item.has_value());
    return PDFStamp::of(*item);
}

std::vector<std::uint8_t> bytesOf(std::string_view s) { return {s.begin(), s.end()}; }

TEST(PDFLoader, StampsCompareAndHashByEveryField) {
    const PDFStamp a{FileID::inode(1, 2), 3, {4, 5}};
    const std::vector<PDFStamp> others = {
        {FileID::inode(1, 9), 3, {4, 5}},  {FileID::inode(7, 2), 3, {4, 5}},  {FileID::pathHash(2), 3, {4, 5}},
        {FileID::inode(1, 2), 4, {4, 5}},  {FileID::inode(1, 2), 3, {9, 5}},  {FileID::inode(1, 2), 3, {4, 6}},
    };
    std::unordered_set<PDFStamp> set{a};
    for (const auto& other : others) {
        EXPECT_NE(a, other);
        EXPECT_FALSE(set.contains(other));
    }
    EXPECT_TRUE(set.contains(PDFStamp{FileID::inode(1, 2), 3, {4, 5}}));
}

TEST(PDFLoader, LoadsEachVersionOnceAndRespectsTheLimit) {
    TempFolder temp;
    const std::string content = "%PDF-1.4 0123456789";
    const auto size = static_cast<std::int64_t>(content.size());
    const auto file = temp.file("a.pdf", content);
    setModified(file, 1'700'000'000, 500);

    struct Case {
        const char* name;
        std::function<std::optional<PDFStamp>(MappedFileSystem&)> previous;  // may change the file
        std::int64_t maxBytes;
        std::string expected;  // loaded, unchanged, tooLarge
        int contentReads;
    };
    const std::vector<Case> cases = {
        {"no previous stamp", [](MappedFileSystem&) { return std::nullopt; }, size, "loaded", 1},
        {"same stamp", [&](MappedFileSystem& fs) { return stampOf(fs, file); }, size, "unchanged", 0},
        {"same stamp wins over the size", [&](MappedFileSystem& fs) { return stampOf(fs, file); }, size - 1,
         "unchanged", 0},
        {"one byte over the limit", [](MappedFileSystem&) { return std::nullopt; }, size - 1, "tooLarge", 0},
        {"nanoseconds alone differ",
         [&](MappedFileSystem& fs) {
             auto before = stampOf(fs, file);
             setModified(file, 1'700'000'000, 501);
             return before;
         },
         size, "loaded", 1},
        {"inode alone differs (replaced under the same name)",
         [&](MappedFileSystem& fs) {
             auto before = stampOf(fs, file);
             const auto replacement = temp.file("b.pdf", content);
             setModified(replacement, before.modified.seconds, before.modified.nanoseconds);
             EXPECT_EQ(std::rename(replacement.c_str(), file.c_str()), 0);
             EXPECT_NE(stampOf(fs, file).id, before.id);
             return before;
         },
         size, "loaded", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MappedFileSystem fs;
        const auto previous = c.previous(fs);
        fs.stats = 0;
        auto load = PDFLoader::load(FSPath::local(file), fs, previous, c.maxBytes);
        ASSERT_TRUE(load.has_value()) << load.error().describe();
        EXPECT_EQ(load->stamp(), stampOf(fs, file));
        EXPECT_EQ(fs.stats, 2);  // the load's own and the check above
        EXPECT_EQ(fs.contentReads, c.contentReads);
        const std::string got = load->loaded() ? "loaded" : load->isUnchanged() ? "unchanged" : "tooLarge";
        EXPECT_EQ(got, c.expected);
        if (load->loaded()) {
            EXPECT_EQ(load->loaded()->bytes, bytesOf(content));
        }
    }
}

TEST(PDFLoader, AnEmptyFileLoadsAsNoBytesAndAMissingOneFailsWithItsError) {
    TempFolder temp;
    MappedFileSystem fs;
    auto empty = PDFLoader::load(FSPath::local(temp.file("e.pdf", "")), fs, std::nullopt, 10);
    ASSERT_TRUE(empty.has_value());
    ASSERT_NE(empty->loaded(), nullptr);
    EXPECT_TRUE(empty->loaded()->bytes.empty());

    auto missing = PDFLoader::load(FSPath::local((temp.path() / "none.pdf").string()), fs, std::nullopt, 10);
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().errnoValue(), ENOENT);
}

TEST(PDFLoader, AHugeFileCostsOneStat) {
    TempFolder temp;
    MappedFileSystem fs;
    const auto file = temp.file("huge.pdf", "");
    ASSERT_EQ(::truncate(file.c_str(), std::int64_t{5} << 30), 0);
    auto load = PDFLoader::load(FSPath::local(file), fs, std::nullopt, PreviewLimits::maxPDFBytes);
    ASSERT_TRUE(load.has_value());
    EXPECT_TRUE(load->isTooLarge());
    EXPECT_EQ(load->stamp().size, std::int64_t{5} << 30);
    EXPECT_EQ(fs.stats, 1);
    EXPECT_EQ(fs.contentReads, 0);
    EXPECT_EQ(fs.bytesRead, 0);
}

TEST(PDFLoader, AFileGrowingPastTheLimitWhileReadIsAbandonedAtTheCrossingChunk) {
    TempFolder temp;
    MappedFileSystem fs;
    const std::int64_t size = 8 << 20;
    const auto file = temp.file("grows.pdf", std::string(size, 'p'));
    const std::int64_t limit = size + 10;
    std::int64_t largestChunk = 0, lastTotal = 0;
    bool grown = false;
    fs.afterChunk = [&] {
        largestChunk = std::max<std::int64_t>(largestChunk, fs.bytesRead - lastTotal);
        lastTotal = fs.bytesRead;
        if (std::exchange(grown, true)) return;
        std::ofstream(file, std::ios::app | std::ios::binary) << std::string(1 << 20, 'q');
    };
    const auto examined = stampOf(fs, file);
    auto load = PDFLoader::load(FSPath::local(file), fs, std::nullopt, limit);
    ASSERT_TRUE(load.has_value());
    EXPECT_TRUE(load->isTooLarge());
    EXPECT_EQ(load->stamp(), examined);
    EXPECT_LT(largestChunk, size);  // the growth was read, not a single whole-file chunk
    EXPECT_LE(fs.bytesRead, limit + largestChunk);
}

TEST(PDFLoader, ACancelledLoadReturnsNothing) {
    TempFolder temp;
    MappedFileSystem fs;
    const auto path = FSPath::local(temp.file("c.pdf", std::string(4 << 20, 'c')));
    auto context = TaskContext::makeRoot();
    TaskContext::Scope scope(context);
    int chunks = 0;
    fs.afterChunk = [&] {
        if (++chunks == 1) context.requestStop();
    };
    auto load = PDFLoader::load(path, fs, std::nullopt, PreviewLimits::maxPDFBytes);
    ASSERT_FALSE(load.has_value());
    EXPECT_TRUE(load.error().isCancellation());

    // Stopped before the file is examined further: no read at all.
    MappedFileSystem idle;
    auto before = PDFLoader::load(path, idle, std::nullopt, PreviewLimits::maxPDFBytes);
    ASSERT_FALSE(before.has_value());
    EXPECT_TRUE(before.error().isCancellation());
    EXPECT_EQ(idle.contentReads, 0);
}

}  // namespace ZORVIK_UNITY_ID
