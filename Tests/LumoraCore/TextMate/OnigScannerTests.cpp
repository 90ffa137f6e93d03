#include "LumoraCore/TextMate/Scanner/LumoraOnig.h"
#include "LumoraCore/TextMate/Scanner/LumoraOnigRecord.h"
#include "LumoraCore/TextMate/Scanner/OnigScanner.h"
#include "LumoraCore/TextMate/Scanner/OnigString.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace zorvik::lumoracore;

namespace ZORVIK_UNITY_ID {

std::unique_ptr<OnigScanner> scannerOf(const std::vector<std::string>& patterns) {
    auto made = OnigScanner::make(patterns);
    if (!made) {
        ADD_FAILURE() << made.error().describe();
        return nullptr;
    }
    return std::move(*made);
}

std::optional<OnigMatch> find(OnigScanner& scanner, const std::shared_ptr<const OnigString>& line, std::int64_t start,
                              OnigFindOptions options = OnigFindOptions::none) {
    auto result = scanner.findNextMatchSync(line, start, options);
    if (!result) {
        ADD_FAILURE() << result.error().describe();
        return std::nullopt;
    }
    return *result;
}

TEST(OnigString, OffsetTablesCountUTF16UnitsAndEveryByteOfAScalar) {
    struct Case {
        std::string text;
        std::int64_t utf8Length;
        std::int64_t utf16Length;
        std::optional<std::vector<std::int32_t>> toUTF8;
        std::optional<std::vector<std::int32_t>> toUTF16;
    };
    const std::vector<Case> cases{
        {"", 0, 0, std::nullopt, std::nullopt},
        {"abc", 3, 3, std::nullopt, std::nullopt},
        {"a\xC3\xA9", 3, 2, std::vector<std::int32_t>{0, 1, 3}, std::vector<std::int32_t>{0, 1, 1, 2}},
        // Both units of a surrogate pair map to the scalar's first byte.
        {"\xF0\x9F\x98\x80", 4, 2, std::vector<std::int32_t>{0, 0, 4}, std::vector<std::int32_t>{0, 0, 0, 0, 2}},
        // Each byte outside a well-formed sequence becomes one U+FFFD (three bytes, one unit).
        {"a\xE2\x82"
         "b",
         8, 4, std::vector<std::int32_t>{0, 1, 4, 7, 8}, std::vector<std::int32_t>{0, 1, 1, 1, 2, 2, 2, 3, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto s = OnigString::make(c.text);
        EXPECT_EQ(s->utf8Length(), c.utf8Length);
        EXPECT_EQ(s->utf16Length(), c.utf16Length);
        EXPECT_EQ(s->utf16OffsetToUTF8(), c.toUTF8);
        EXPECT_EQ(s->utf8OffsetToUTF16(), c.toUTF16);
        EXPECT_EQ(s->utf8Bytes()[s->utf8Length()], 0);
    }
    const auto bad = OnigString::make("a\xE2\x82"
                                      "b");
    EXPECT_EQ(bad->content(), "a\xEF\xBF\xBD\xEF\xBF\xBD"
                              "b");
}

TEST(OnigString, ConversionClampsWithTablesAndPassesThroughWithout) {
    const auto ascii = OnigString::make("abc");
    EXPECT_EQ(ascii->convertUTF16OffsetToUTF8(-5), -5);
    EXPECT_EQ(ascii->convertUTF16OffsetToUTF8(9), 9);
    const auto accented = OnigString::make("a\xC3\xA9");
    EXPECT_EQ(accented->convertUTF16OffsetToUTF8(-1), 0);
    EXPECT_EQ(accented->convertUTF16OffsetToUTF8(1), 1);
    EXPECT_EQ(accented->convertUTF16OffsetToUTF8(7), 3);
    EXPECT_EQ(accented->convertUTF8OffsetToUTF16(2), 1);
    EXPECT_EQ(accented->convertUTF8OffsetToUTF16(7), 2);
}

TEST(OnigScanner, EmptyPatternListNeverMatches) {
    auto scanner = scannerOf({});
    ASSERT_TRUE(scanner);
    EXPECT_EQ(scanner->maxCaptureCount(), 0);
    EXPECT_EQ(find(*scanner, OnigString::make("anything"), 0), std::nullopt);
    EXPECT_EQ(find(*scanner, OnigString::make(std::string(2000, 'x')), 10), std::nullopt);
}

TEST(OnigScanner, MatchesReportUTF16OffsetsOverEveryKindOfLine) {
    struct Case {
        const char* name;
        std::string line;
        std::string pattern;
        std::int64_t start;
        std::vector<OnigCaptureIndex> captures;
    };
    const std::vector<Case> cases{
        {"ascii", "xxab", "ab", 0, {{2, 4}}},
        {"accented", "\xC3\xA9\xC3\xA9"
                     "ab",
         "ab", 0, {{2, 4}}},
        {"start in units", "\xC3\xA9"
                           "a\xC3\xA9"
                           "a",
         "a", 2, {{3, 4}}},
        {"astral", "\xF0\x9F\x98\x80x", "x", 0, {{2, 3}}},
        {"astral match", "y\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80", 0, {{1, 3}}},
        {"bad bytes", "\xC3\xA9\xFF"
                      "b",
         "b", 0, {{2, 3}}},
        {"bad byte matches as U+FFFD", "a\xFF", "\xEF\xBF\xBD", 0, {{1, 2}}},
        {"nul bytes", std::string("a\0b", 3), "b", 0, {{2, 3}}},
        {"nul pattern", std::string("a\0b", 3), "\\x00", 0, {{1, 2}}},
        {"optional group, no tables", "ac", "a(b)?c", 0, {{0, 2}, {4294967295, 4294967295}}},
        {"optional group, tables", "\xC3\xA9"
                                   "ac",
         "a(b)?c", 0, {{1, 3}, {3, 3}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto scanner = scannerOf({c.pattern});
        ASSERT_TRUE(scanner);
        const auto match = find(*scanner, OnigString::make(c.line), c.start);
        ASSERT_TRUE(match);
        EXPECT_EQ(match->index, 0);
        EXPECT_EQ(match->captureIndices, c.captures);
        for (const auto& capture : match->captureIndices) EXPECT_GE(capture.length(), 0);
    }
}

TEST(OnigScanner, FirstPatternWinsATieOnShortAndLongLines) {
    for (const std::size_t padding : {std::size_t{10}, std::size_t{1500}}) {
        SCOPED_TRACE(padding);
        const auto line = OnigString::make(std::string(padding, ' ') + "keyword rest");
        auto scanner = scannerOf({"z+", "key\\w*", "\\w+", "k"});
        ASSERT_TRUE(scanner);
        auto match = find(*scanner, line, 0);
        ASSERT_TRUE(match);
        EXPECT_EQ(match->index, 1);
        EXPECT_EQ(match->captureIndices.at(0), (OnigCaptureIndex{static_cast<std::int64_t>(padding),
                                                                  static_cast<std::int64_t>(padding) + 7}));
        // The earliest position beats the order.
        auto later = scannerOf({"rest", "\\w+"});
        ASSERT_TRUE(later);
        match = find(*later, line, 0);
        ASSERT_TRUE(match);
        EXPECT_EQ(match->index, 1);
    }
}

TEST(OnigScanner, BackslashGMatchesAtTheStartUnlessNotBeginPosition) {
    for (const std::size_t padding : {std::size_t{2}, std::size_t{1200}}) {
        SCOPED_TRACE(padding);
        const auto start = static_cast<std::int64_t>(padding);
        const auto line = OnigString::make(std::string(padding, 'x') + "abab");
        auto scanner = scannerOf({"\\Gab"});
        ASSERT_TRUE(scanner);
        const auto plain = find(*scanner, line, start);
        ASSERT_TRUE(plain);
        EXPECT_EQ(plain->captureIndices.at(0).start, start);
        EXPECT_EQ(find(*scanner, line, start, OnigFindOptions::notBeginPosition), std::nullopt);
        // After a search with other options the cached answer is not reused.
        ASSERT_TRUE(find(*scanner, line, start));
    }
}

TEST(OnigScanner, CachedSearchesAlongALongLineEqualFreshSearches) {
    std::string text;
    for (int i = 0; text.size() < 5000; ++i) {
        text += i % 7 == 0 ? "word " : "x ";
        if (i % 11 == 0) text += "\xC3\xA9\xC3\xA9 ";
        if (i % 13 == 0) text += "123 ";
        if (i % 17 == 0) text += "\xF0\x9F\x98\x80 ";
    }
    const auto line = OnigString::make(text);
    ASSERT_GE(line->utf8Length(), 5000);
    const std::vector<std::string> patterns{"word", "\\d+", "\xC3\xA9+", "\\G\\s*\xF0\x9F\x98\x80", "(x) (word)?"};
    auto cached = scannerOf(patterns);
    auto fresh = scannerOf(patterns);
    ASSERT_TRUE(cached && fresh);
    for (const OnigFindOptions options : {OnigFindOptions::none, OnigFindOptions::notBeginPosition}) {
        for (std::int64_t start = 0; start <= line->utf16Length(); ++start) {
            const auto a = cached->findNextMatchSync(line, start, options);
            const auto b = fresh->findNextMatchSync(OnigString::make(text), start, options);
            ASSERT_TRUE(a && b);
            ASSERT_EQ(*a, *b) << "start " << start;
        }
    }
}

TEST(OnigScanner, AnotherStringNeverReusesTheCache) {
    auto scanner = scannerOf({"needle", "z"});
    ASSERT_TRUE(scanner);
    const std::string padding(1200, 'a');
    const auto first = OnigString::make(padding + "needle");
    ASSERT_TRUE(find(*scanner, first, 0));
    // The same contents apart from the match, as a second object that lives beside the first.
    EXPECT_EQ(find(*scanner, OnigString::make(padding + "noodle"), 0), std::nullopt);
    ASSERT_TRUE(find(*scanner, first, 0));
    // A string made after the searched one is gone, perhaps at the same address.
    {
        const auto gone = OnigString::make(padding + "needle");
        ASSERT_TRUE(find(*scanner, gone, 10));
    }
    EXPECT_EQ(find(*scanner, OnigString::make(padding + "noodle"), 10), std::nullopt);
}

TEST(OnigScanner, PlainTextOverloadSearchesAFreshString) {
    auto scanner = scannerOf({"b"});
    ASSERT_TRUE(scanner);
    const auto match = scanner->findNextMatchSync(std::string_view("\xC3\xA9"
                                                                   "b"),
                                                  0, OnigFindOptions::none);
    ASSERT_TRUE(match && *match);
    EXPECT_EQ((*match)->captureIndices.at(0), (OnigCaptureIndex{1, 2}));
}

TEST(OnigScanner, StartsOutsideAStringWithoutTablesFailTheSearch) {
    auto scanner = scannerOf({"$"});
    ASSERT_TRUE(scanner);
    const auto ascii = OnigString::make("abc");
    for (const std::int64_t start : {std::int64_t{-1}, std::int64_t{4}}) {
        const auto result = scanner->findNextMatchSync(ascii, start, OnigFindOptions::none);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), OnigurumaError::searchFailed());
    }
    // With tables a start past the end is the end.
    const auto match = find(*scanner, OnigString::make("\xC3\xA9"), 9);
    ASSERT_TRUE(match);
    EXPECT_EQ(match->captureIndices.at(0), (OnigCaptureIndex{1, 1}));
}

TEST(OnigScanner, InvalidPatternsFailWithTheLibraryMessage) {
    const auto made = OnigScanner::make({"ok", "a(b", "never reached"});
    ASSERT_FALSE(made);
    const OnigurumaError& error = made.error();
    EXPECT_EQ(error.kind, OnigurumaError::Kind::invalidPattern);
    EXPECT_EQ(error.pattern, "a(b");
    EXPECT_FALSE(error.message.empty());
    EXPECT_EQ(error.describe(), "Invalid Oniguruma pattern \"a(b\": " + error.message);
    EXPECT_EQ(error, OnigurumaError::invalidPattern("a(b", error.message));
    EXPECT_NE(error, OnigurumaError::invalidPattern("a(b", "other"));

    const auto quoted = OnigScanner::make({"\"\\\t\x01("});
    ASSERT_FALSE(quoted);
    EXPECT_EQ(quoted.error().describe().rfind("Invalid Oniguruma pattern \"\\\"\\\\\\t\\u{1}(\": ", 0), 0u)
        << quoted.error().describe();

    EXPECT_EQ(OnigurumaError::initializationFailed().describe(), "Could not initialize the native Oniguruma engine");
    EXPECT_EQ(OnigurumaError::searchFailed().describe(), "The native Oniguruma search failed");
}

TEST(LumoraOnig, AddPatternCutsTheMessageToTheBufferAndRefusesNull) {
    lumora_onig_scanner* scanner = lumora_onig_scanner_create();
    ASSERT_NE(scanner, nullptr);
    char message[8];
    std::memset(message, 'x', sizeof message);
    EXPECT_FALSE(lumora_onig_scanner_add_pattern(scanner, "a(b", 3, message, sizeof message));
    EXPECT_EQ(std::strlen(message), sizeof message - 1);
    EXPECT_FALSE(lumora_onig_scanner_add_pattern(scanner, "[", 1, nullptr, 0));
    EXPECT_FALSE(lumora_onig_scanner_add_pattern(nullptr, "a", 1, message, sizeof message));
    EXPECT_FALSE(lumora_onig_scanner_add_pattern(scanner, nullptr, 0, message, sizeof message));
    // Only the given length is compiled: the ")" after it is not part of the pattern.
    EXPECT_TRUE(lumora_onig_scanner_add_pattern(scanner, "(a)(b))", 6, message, sizeof message));
    EXPECT_EQ(lumora_onig_scanner_max_capture_count(scanner), 3u);
    const std::uint8_t text[] = "ab";
    EXPECT_EQ(lumora_onig_scanner_find_next(scanner, text, 2, 3, 0, nullptr, nullptr, nullptr, 0, nullptr), -1);
    EXPECT_EQ(lumora_onig_scanner_find_next(scanner, nullptr, 2, 0, 0, nullptr, nullptr, nullptr, 0, nullptr), -1);
    std::int64_t index = -1;
    std::size_t count = 0;
    std::int32_t starts[2] = {};
    std::int32_t ends[2] = {};
    // Fewer output slots than groups: the full count comes back, the slots hold the first ones.
    EXPECT_EQ(lumora_onig_scanner_find_next(scanner, text, 2, 0, 0, &index, starts, ends, 2, &count), 1);
    EXPECT_EQ(index, 0);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(starts[1], 0);
    EXPECT_EQ(ends[1], 1);
    EXPECT_EQ(lumora_onig_scanner_max_capture_count(nullptr), 0u);
    lumora_onig_scanner_reset_search_cache(nullptr);
    lumora_onig_scanner_destroy(nullptr);
    lumora_onig_scanner_destroy(scanner);
    EXPECT_NE(std::string(lumora_onig_version()), "");
    EXPECT_EQ(OnigScanner::version(), lumora_onig_version());
}

TEST(LumoraOnig, CacheGenerationWrappingToZeroForgetsEveryCachedResult) {
    lumora_onig_scanner* scanner = lumora_onig_scanner_create();
    ASSERT_NE(scanner, nullptr);
    ASSERT_TRUE(lumora_onig_scanner_add_pattern(scanner, "needle", 6, nullptr, 0));
    const std::string first = std::string(1200, 'a') + "needle";
    const std::string second = std::string(1300, 'a');
    const auto search = [&](const std::string& text) {
        return lumora_onig_scanner_find_next(scanner, reinterpret_cast<const std::uint8_t*>(text.data()), text.size(),
                                             0, 0, nullptr, nullptr, nullptr, 0, nullptr);
    };
    EXPECT_EQ(scanner->searchGeneration, 1u);
    ASSERT_EQ(search(first), 1);  // cached in generation 1
    // As after 2^64 - 2 changes of string: the next change wraps and lands on 1 again.
    scanner->searchGeneration = UINT64_MAX;
    lumora_onig_scanner_reset_search_cache(scanner);
    EXPECT_EQ(scanner->searchGeneration, 1u);
    EXPECT_EQ(search(second), 0);
    lumora_onig_scanner_destroy(scanner);
}

TEST(LumoraOnig, ScannersShareTheCompiledPatternOfEqualTexts) {
    lumora_onig_scanner* first = lumora_onig_scanner_create();
    lumora_onig_scanner* second = lumora_onig_scanner_create();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    ASSERT_TRUE(lumora_onig_scanner_add_pattern(first, "\\w+(x)", 6, nullptr, 0));
    ASSERT_TRUE(lumora_onig_scanner_add_pattern(second, "\\d", 2, nullptr, 0));
    ASSERT_TRUE(lumora_onig_scanner_add_pattern(second, "\\w+(x)", 6, nullptr, 0));
    ASSERT_TRUE(lumora_onig_scanner_add_pattern(second, "\\w+(x)", 6, nullptr, 0));
    EXPECT_EQ(first->patterns[0].regex, second->patterns[1].regex);
    EXPECT_EQ(second->patterns[1].regex, second->patterns[2].regex);
    EXPECT_NE(second->patterns[0].regex, second->patterns[1].regex);
    // The scanner left over still searches with the shared pattern, in the set and one by one.
    lumora_onig_scanner_destroy(first);
    const std::string shortLine = "-- abx";
    const std::string longLine = std::string(1500, '-') + " abx";
    for (const std::string& text : {shortLine, longLine}) {
        std::int64_t index = -1;
        std::size_t count = 0;
        std::int32_t starts[2] = {};
        std::int32_t ends[2] = {};
        ASSERT_EQ(lumora_onig_scanner_find_next(second, reinterpret_cast<const std::uint8_t*>(text.data()), text.size(),
                                                0, 0, &index, starts, ends, 2, &count),
                  1);
        EXPECT_EQ(index, 1);
        EXPECT_EQ(starts[0], static_cast<std::int32_t>(text.size() - 3));
        EXPECT_EQ(starts[1], static_cast<std::int32_t>(text.size() - 1));
    }
    lumora_onig_scanner_destroy(second);
    // Once no scanner holds the text it is compiled again for the next one.
    lumora_onig_scanner* third = lumora_onig_scanner_create();
    ASSERT_TRUE(lumora_onig_scanner_add_pattern(third, "\\w+(x)", 6, nullptr, 0));
    const std::uint8_t text[] = "abx";
    EXPECT_EQ(lumora_onig_scanner_find_next(third, text, 3, 0, 0, nullptr, nullptr, nullptr, 0, nullptr), 1);
    lumora_onig_scanner_destroy(third);
}

TEST(OnigScanner, OneScannerFromManyThreadsAndOneStringInManyScanners) {
    const std::string padding(1100, '.');
    std::vector<std::shared_ptr<const OnigString>> lines;
    for (int i = 0; i < 8; ++i) lines.push_back(OnigString::make(padding + std::string(static_cast<std::size_t>(i), 'x') + "end"));
    auto shared = scannerOf({"x+", "end"});
    ASSERT_TRUE(shared);
    std::vector<std::unique_ptr<OnigScanner>> own;
    for (int i = 0; i < 8; ++i) own.push_back(scannerOf({"end"}));
    std::vector<int> failures(8, 0);
    {
        std::vector<std::jthread> threads;
        for (int t = 0; t < 8; ++t) {
            threads.emplace_back([&, t] {
                for (int round = 0; round < 50; ++round) {
                    const auto& line = lines[static_cast<std::size_t>((t + round) % 8)];
                    const auto k = static_cast<std::int64_t>((t + round) % 8);
                    const auto match = shared->findNextMatchSync(line, 0, OnigFindOptions::none);
                    const std::int64_t expected = k == 0 ? 1 : 0;
                    if (!match || !*match || (*match)->index != expected ||
                        (*match)->captureIndices.at(0).start != 1100)
                        ++failures[static_cast<std::size_t>(t)];
                    const auto mine = own[static_cast<std::size_t>(t)]->findNextMatchSync(lines[0], 0, OnigFindOptions::none);
                    if (!mine || !*mine || (*mine)->captureIndices.at(0) != (OnigCaptureIndex{1100, 1103}))
                        ++failures[static_cast<std::size_t>(t)];
                }
            });
        }
    }
    EXPECT_EQ(failures, std::vector<int>(8, 0));
}

}  // namespace ZORVIK_UNITY_ID
