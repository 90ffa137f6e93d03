#include "FileKitCore/Concurrency/TaskContext.h"
#include "Preview/PreviewLimits.h"
#include "Preview/TextLoader.h"
#include "Preview/Support/PreviewTestSupport.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace ZORVIK_UNITY_ID {

using namespace zorvik::filekitcore;
using namespace zorvik::preview;
using namespace zorvik::preview::testsupport;
using V = TextEncodingVerdict;

const std::string ell = "\xE2\x80\xA6";

struct LoadCase {
    const char* name;
    std::string bytes;
    TextInterpretation as;
    std::int64_t maxBytes;
    std::optional<std::int64_t> reportedSize;
    std::string text;
    std::int64_t byteCount;
    bool truncated;
    std::int64_t lineCount;
    bool usedLatin1;
    std::int64_t cutLineCount;
};

TEST(TextLoader, LoadsEachEdgeCase) {
    const auto utf8 = TextInterpretation::verdict(V::utf8);
    const std::string emoji = "\xF0\x9F\x98\x80";  // four bytes
    const std::string letters(70000, 'x');
    const std::string emojiLine = std::string(65533, 'a') + emoji;  // 65,537 bytes
    const std::string combining = std::string(65535, 'a') + "e\xCC\x81";  // é as e + U+0301 across the limit
    const std::vector<LoadCase> cases = {
        {"exactly the limit is whole", "abcde", utf8, 5, std::nullopt, "abcde", 5, false, 1, false, 0},
        {"exactly the limit, larger reported size", "abcde", utf8, 5, 9, "abcde", 5, true, 1, false, 0},
        {"file shrank after the listing", "ab", utf8, 100, 10, "ab", 2, true, 1, false, 0},
        {"file grew after the listing", "abcdef", utf8, 100, 3, "abcdef", 6, false, 1, false, 0},
        {"utf-16 LE cut keeps whole units", std::string("a\0b\0c\0", 6), TextInterpretation::verdict(V::utf16LE), 5,
         std::nullopt, "ab", 4, true, 1, false, 0},
        {"utf-16 LE cut keeps a surrogate pair whole", std::string("a\0\x3D\xD8\x00\xDE", 6),
         TextInterpretation::verdict(V::utf16LE), 5, std::nullopt, "a", 2, true, 1, false, 0},
        {"utf-16 BE cut keeps a surrogate pair whole", std::string("\0a\xD8\x3D\xDE\x00", 6),
         TextInterpretation::verdict(V::utf16BE), 5, std::nullopt, "a", 2, true, 1, false, 0},
        {"BOM is counted but not shown", "\xEF\xBB\xBFhi", utf8, 100, std::nullopt, "hi", 5, false, 1, false, 0},
        {"BOM and one bad byte: all Latin-1", "\xEF\xBB\xBFh\xFF", utf8, 100, std::nullopt,
         "\xC3\xAF\xC2\xBB\xC2\xBFh\xC3\xBF", 5, false, 1, true, 0},
        {"invalid UTF-8 falls back to Latin-1", "caf\xE9", utf8, 100, std::nullopt, "caf\xC3\xA9", 4, false, 1, true, 0},
        {"limit inside a character keeps the bytes before it", "ab" + emoji, utf8, 4, std::nullopt, "ab", 2, true, 1,
         false, 0},
        {"Latin-1 maps each byte", "\xE4\n", TextInterpretation::latin1(), 100, std::nullopt, "\xC3\xA4\n", 2, false, 2,
         true, 0},
        {"a long line is cut at the line limit", letters, utf8, 100000, std::nullopt,
         std::string(65536, 'x') + ell, 70000, false, 1, false, 1},
        {"an emoji ending past the limit is dropped whole", emojiLine + "\nz", utf8, 100000, std::nullopt,
         std::string(65533, 'a') + ell + "\nz", 65539, false, 2, false, 1},
        {"a combining sequence across the limit is dropped whole", combining, utf8, 100000, std::nullopt,
         std::string(65535, 'a') + ell, 65538, false, 1, false, 1},
        {"a line of exactly the limit is whole", std::string(65536, 'y') + "\n", utf8, 100000, std::nullopt,
         std::string(65536, 'y') + "\n", 65537, false, 2, false, 0},
        {"a carriage return belongs to its line", std::string(65536, 'y') + "\r\n", utf8, 100000, std::nullopt,
         std::string(65536, 'y') + ell + "\n", 65538, false, 2, false, 1},
        {"one line", "abc", utf8, 100, std::nullopt, "abc", 3, false, 1, false, 0},
        {"a final line feed counts the empty line after it", "abc\n", utf8, 100, std::nullopt, "abc\n", 4, false, 2,
         false, 0},
        {"empty text", "", utf8, 100, std::nullopt, "", 0, false, 0, false, 0},
    };
    MappedFileSystem fs;
    TempFolder temp;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = FSPath::local(temp.file("f", c.bytes));
        auto loaded = TextLoader::load(path, fs, c.as, c.maxBytes, c.reportedSize);
        ASSERT_TRUE(loaded.has_value()) << loaded.error().describe();
        // Compared as a flag: the texts of the long-line cases are too long to print.
        EXPECT_TRUE(loaded->text == c.text) << loaded->text.size() << " bytes instead of " << c.text.size();
        EXPECT_EQ(loaded->byteCount, c.byteCount);
        EXPECT_EQ(loaded->truncated, c.truncated);
        EXPECT_EQ(loaded->lineCount, c.lineCount);
        EXPECT_EQ(loaded->usedLatin1, c.usedLatin1);
        EXPECT_EQ(loaded->cutLineCount, c.cutLineCount);
    }
}

TEST(TextLoader, RefusesWhatIsNoTextUnderItsVerdict) {
    MappedFileSystem fs;
    TempFolder temp;
    const std::vector<std::pair<std::string, V>> cases = {
        {std::string("\0\x01\x02", 3), V::binary},
        {std::string("\xFF\xFE" "a\0b", 5), V::utf16LE},  // odd length
        {std::string("\xFF\xFE\x00\xDC", 4), V::utf16LE},  // lone low surrogate
    };
    for (const auto& [bytes, verdict] : cases) {
        auto loaded = TextLoader::load(FSPath::local(temp.file("f", bytes)), fs, TextInterpretation::verdict(verdict),
                                       100, std::nullopt);
        ASSERT_FALSE(loaded.has_value());
        EXPECT_TRUE(loaded.error().is<TextLoaderError>());
    }
    auto missing = TextLoader::load(FSPath::local((temp.path() / "none").string()), fs,
                                    TextInterpretation::verdict(V::utf8), 100, std::nullopt);
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().errnoValue(), ENOENT);
}

TEST(TextLoader, AHugeSparseFileCostsTheLimitPlusOneChunk) {
    MappedFileSystem fs;
    TempFolder temp;
    const auto file = temp.file("huge.txt", "");
    ASSERT_EQ(::truncate(file.c_str(), std::int64_t{4} << 30), 0);
    std::int64_t largestChunk = 0, lastTotal = 0;
    fs.afterChunk = [&] {
        largestChunk = std::max<std::int64_t>(largestChunk, fs.bytesRead - lastTotal);
        lastTotal = fs.bytesRead;
    };
    auto loaded = TextLoader::load(FSPath::local(file), fs, TextInterpretation::verdict(V::utf8),
                                   PreviewLimits::maxBytes, std::int64_t{4} << 30);
    ASSERT_TRUE(loaded.has_value());
    EXPECT_EQ(loaded->byteCount, PreviewLimits::maxBytes);
    EXPECT_TRUE(loaded->truncated);
    EXPECT_LE(fs.bytesRead, PreviewLimits::maxBytes + largestChunk);
}

TEST(TextLoader, ACancelledLoadReturnsNothingPartial) {
    MappedFileSystem fs;
    TempFolder temp;
    const auto path = FSPath::local(temp.file("f.txt", std::string(1 << 20, 'a')));
    auto context = TaskContext::makeRoot();
    TaskContext::Scope scope(context);
    fs.afterChunk = [&] { context.requestStop(); };
    auto loaded = TextLoader::load(path, fs, TextInterpretation::verdict(V::utf8), PreviewLimits::maxBytes, std::nullopt);
    ASSERT_FALSE(loaded.has_value());
    EXPECT_TRUE(loaded.error().isCancellation());
    auto head = TextLoader::loadHead(path, fs, TextInterpretation::verdict(V::utf8), 1000);
    ASSERT_FALSE(head.has_value());
    EXPECT_TRUE(head.error().isCancellation());
}

TEST(TextLoader, LoadsAHeadEndingBeforeTheLastLineFeed) {
    MappedFileSystem fs;
    TempFolder temp;
    const auto utf8 = TextInterpretation::verdict(V::utf8);
    struct HeadCase {
        const char* name;
        std::string bytes;
        TextInterpretation as;
        std::optional<std::string> text;
        std::int64_t byteCount;
    };
    const std::vector<HeadCase> cases = {
        {"head of a longer file", "ab\ncd\nefgh", utf8, "ab\ncd", 5},
        {"file no longer than the limit", "ab\ncd", utf8, std::nullopt, 0},
        {"head without a line feed", "abcdefghij", utf8, std::nullopt, 0},
        {"head with invalid UTF-8", "a\xFF\ncdefghij", utf8, std::nullopt, 0},
        {"not read as UTF-8", "ab\ncd\nefgh", TextInterpretation::latin1(), std::nullopt, 0},
        {"only line feed is the first byte", "\nbcdefghij", utf8, "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto head = TextLoader::loadHead(FSPath::local(temp.file("f", c.bytes)), fs, c.as, 7);
        ASSERT_TRUE(head.has_value());
        ASSERT_EQ(head->has_value(), c.text.has_value());
        if (!c.text) continue;
        EXPECT_EQ((*head)->text, *c.text);
        EXPECT_EQ((*head)->byteCount, c.byteCount);
        EXPECT_FALSE((*head)->truncated);
        EXPECT_FALSE((*head)->usedLatin1);
    }
}

}  // namespace ZORVIK_UNITY_ID
