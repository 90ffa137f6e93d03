#include "LumoraCore/TextMate/Rules/RegExpSource.h"

#include "LumoraCore/TextMate/Rules/TextMateRuleError.h"
#include "LumoraCore/TextMate/Scanner/OnigString.h"
#include "LumoraCore/TextMate/Scopes/ZorvikPatch.h"
#include "LumoraCore/TextMate/Rules/RuleTestGrammar.h"

#include <gtest/gtest.h>

#include <string>

using namespace zorvik::lumoracore;
using zorvik::filekitcore::AnyError;
using zorvik::lumoracore::testing::CountingOnigLibrary;

namespace ZORVIK_UNITY_ID {

const std::string off = "\\\xEF\xBF\xBF";  // a switched-off anchor: backslash, U+FFFF
const std::string endOfText = "$(?!\\n)(?<!\\n)";

TEST(RegExpSource, RewritesEndOfTextAndNotesAnchorsAndBackReferences) {
    struct Case {
        const char* name;
        std::string pattern;
        std::string source;
        bool hasAnchor;
        bool hasBackReferences;
    };
    const Case cases[] = {
        {"a, backslash, z", "a\\z", "a" + endOfText, false, false},
        {"two backslashes before z", "a\\\\z", "a\\\\z", false, false},
        {"a single backslash at the end", "a\\", "a\\", false, false},
        {"every \\z, the rest kept", "\\z|b\\zc", endOfText + "|b" + endOfText + "c", false, false},
        {"\\G", "\\Gfoo", "\\Gfoo", true, false},
        {"\\A", "x\\A", "x\\A", true, false},
        {"an escaped backslash before G", "\\\\G", "\\\\G", false, false},
        {"a non-ASCII character after a backslash is stepped over whole", "\\\xE2\x82\xAC\\z",
         "\\\xE2\x82\xAC" + endOfText, false, false},
        {"and the pair after it still counts", "\\\xC3\xA4\\G", "\\\xC3\xA4\\G", true, false},
        {"a back-reference", "(a)\\1", "(a)\\1", false, true},
        {"two backslashes before a digit still count", "\\\\1", "\\\\1", false, true},
        {"a backslash before a letter", "a\\b", "a\\b", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RegExpSource source(c.pattern, 7);
        EXPECT_EQ(source.source(), c.source);
        EXPECT_EQ(source.ruleID(), 7);
        EXPECT_EQ(source.hasAnchor(), c.hasAnchor);
        EXPECT_EQ(source.anchorCache().has_value(), c.hasAnchor);
        EXPECT_EQ(source.hasBackReferences(), c.hasBackReferences);
    }
}

TEST(RegExpSource, AnchorVariantsSwitchOffTheAnchorsTheyDoNotAllow) {
    const RegExpSource g("\\Gfoo", 1);
    EXPECT_EQ(g.anchorCache(), (RegExpSource::AnchorCache{off + "foo", "\\Gfoo", off + "foo", "\\Gfoo"}));
    const RegExpSource a("\\Afoo", 1);
    EXPECT_EQ(a.anchorCache(), (RegExpSource::AnchorCache{off + "foo", off + "foo", "\\Afoo", "\\Afoo"}));
    EXPECT_EQ(a.resolveAnchors(false, true), off + "foo");
    EXPECT_EQ(a.resolveAnchors(true, false), "\\Afoo");

    const RegExpSource both("\xC3\xA4\\A\\\xC3\xA4\\G", 1);
    EXPECT_EQ(both.resolveAnchors(false, false), "\xC3\xA4" + off + "\\\xC3\xA4" + off);
    EXPECT_EQ(both.resolveAnchors(true, false), "\xC3\xA4\\A\\\xC3\xA4" + off);
    EXPECT_EQ(both.resolveAnchors(false, true), "\xC3\xA4" + off + "\\\xC3\xA4\\G");

    const RegExpSource plain("foo", 1);
    EXPECT_EQ(plain.resolveAnchors(false, false), "foo");

    // A new text renews the variants; the flags stay as found at first.
    RegExpSource changed("\\Gx", 1);
    changed.setSource("\\Gy");
    EXPECT_EQ(changed.resolveAnchors(false, false), off + "y");
    changed.setSource("\\1");
    EXPECT_FALSE(changed.hasBackReferences());
    EXPECT_TRUE(changed.hasAnchor());
}

TEST(RegExpSource, BackReferencesTakeTheEscapedTextOfTheBeginMatch) {
    struct Case {
        const char* name;
        std::string pattern;
        std::string line;
        std::vector<OnigCaptureIndex> captures;
        std::string resolved;
    };
    const Case cases[] = {
        {"a.b escaped", "\\1", "a.b", {{0, 3}, {0, 3}}, "a\\.b"},
        {"a blank escaped", "\\1", " ", {{0, 1}, {0, 1}}, "\\ "},
        {"a group the match does not have", "x\\9y", "ab", {{0, 2}, {0, 1}}, "xy"},
        {"all digits belong to the reference", "\\12", "ab", {{0, 2}, {0, 1}}, ""},
        {"a number too large for any integer", "\\999999999999999999999999999999", "ab", {{0, 2}}, ""},
        {"two backslashes before a digit", "\\\\1", "a.b", {{0, 3}, {0, 3}}, "\\a\\.b"},
        {"a start past the line end", "<\\1>", "abc", {{0, 3}, {10, 12}}, "<>"},
        {"a start after the end", "\\1", "abcd", {{0, 4}, {3, 1}}, "bc"},
        {"offsets in UTF-16 units", "\\1", "\xC3\xA4+\xF0\x9F\x98\x80x", {{0, 5}, {1, 5}}, "\\+\xF0\x9F\x98\x80x"},
        {"half a surrogate pair", "\\1", "\xF0\x9F\x98\x80", {{0, 2}, {0, 1}}, "\xEF\xBF\xBD"},
        {"white space beyond ASCII", "\\1", "a\xE3\x80\x80", {{0, 2}, {0, 2}}, "a\\\xE3\x80\x80"},
        {"every special character", "\\1", "-\\{}*+?|^$.,[]()#", {{0, 17}, {0, 17}},
         "\\-\\\\\\{\\}\\*\\+\\?\\|\\^\\$\\.\\,\\[\\]\\(\\)\\#"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto resolved = RegExpSource(c.pattern, endRuleID).resolveBackReferences(c.line, c.captures);
        ASSERT_TRUE(resolved.has_value()) << resolved.error().describe();
        EXPECT_EQ(*resolved, c.resolved);
    }
}

TEST(RegExpSource, ResolvedPatternsAreBoundedInUTF8Bytes) {
    const std::vector<OnigCaptureIndex> captures{{0, 3}, {0, 3}};
    struct Case {
        const char* name;
        std::string pattern;
        std::optional<std::int64_t> failsWith;
    };
    const Case cases[] = {
        {"65536 bytes as written", std::string(65536, 'a'), std::nullopt},
        {"one byte more", std::string(65537, 'a'), 65537},
        {"65536 bytes with the capture", "\\1" + std::string(65533, 'a'), std::nullopt},
        {"one byte more with the capture", "\\1" + std::string(65534, 'a'), 65537},
        {"a capture that passes the limit counts whole", std::string(65535, 'a') + "\\1", 65538},
        // The four bytes of a character beyond U+FFFF count as two units of two bytes each.
        {"a pair that passes the limit", std::string(65535, 'a') + "\xF0\x9F\x98\x80", 65537},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto resolved = resolveBackReferences(c.pattern, "abc", captures);
        if (!c.failsWith) {
            ASSERT_TRUE(resolved.has_value()) << resolved.error().describe();
            EXPECT_EQ(resolved->size(), 65536u);
            continue;
        }
        ASSERT_FALSE(resolved.has_value());
        EXPECT_EQ(resolved.error(), AnyError(ZorvikPatchError::expandedPatternTooLong(*c.failsWith)));
    }
}

TEST(RegExpSource, EachGroupIsCutOnceAndCountedOncePerResolution) {
    auto counter = std::make_shared<ZorvikReplacementCounter>();
    {
        const ZorvikPatchProbe::Binding binding(counter);
        const auto resolved = resolveBackReferences("\\1-\\1-\\2-\\7", "abcd", {{0, 4}, {0, 2}, {1, 4}});
        ASSERT_TRUE(resolved.has_value());
        EXPECT_EQ(*resolved, "ab-ab-bcd-");
    }
    EXPECT_EQ(counter->state(), (ZorvikReplacementCounter::Counts{.captureStrings = 2, .captureUnits = 5, .references = 0}));
    // Unbound, nothing counts.
    ASSERT_TRUE(resolveBackReferences("\\1", "ab", {{0, 2}, {0, 1}}).has_value());
    EXPECT_EQ(counter->state().captureStrings, 2);
}

TEST(RegExpSourceList, CompilesOncePerAnchorVariantAndOnlyWhenAnchorsAreUsed) {
    CountingOnigLibrary library;
    RegExpSourceList plain;
    plain.push(std::make_shared<RegExpSource>("a", 1));
    plain.unshift(std::make_shared<RegExpSource>("b", 2));
    const auto compiled = plain.compile(library);
    ASSERT_TRUE(compiled.has_value());
    EXPECT_EQ((*compiled)->ruleIDs(), (std::vector<RuleID>{2, 1}));
    for (const bool allowA : {false, true})
        for (const bool allowG : {false, true}) EXPECT_EQ(*plain.compileAG(library, allowA, allowG), *compiled);
    EXPECT_EQ(library.scannersMade, 1);

    RegExpSourceList anchored;
    anchored.push(std::make_shared<RegExpSource>("x", 1));
    anchored.push(std::make_shared<RegExpSource>("\\Gy", 2));
    EXPECT_TRUE(anchored.hasAnchors());
    std::vector<CompiledRulePtr> variants;
    for (int round = 0; round < 2; ++round)
        for (const bool allowA : {false, true})
            for (const bool allowG : {false, true}) {
                const auto variant = anchored.compileAG(library, allowA, allowG);
                ASSERT_TRUE(variant.has_value());
                if (round == 0) variants.push_back(*variant);
                else EXPECT_EQ(*variant, variants[static_cast<std::size_t>((allowA ? 2 : 0) + (allowG ? 1 : 0))]);
            }
    EXPECT_EQ(library.scannersMade, 5);
    EXPECT_EQ(variants[0]->regularExpressions(), (std::vector<std::string>{"x", off + "y"}));
    EXPECT_EQ(variants[3]->regularExpressions(), (std::vector<std::string>{"x", "\\Gy"}));
    EXPECT_EQ(variants[1]->description(), "   - 1: x\n   - 2: \\Gy");
}

TEST(RegExpSourceList, ANewTextDisposesEarlierCompilationsAndTheSameTextKeepsThem) {
    CountingOnigLibrary library;
    RegExpSourceList list;
    list.push(std::make_shared<RegExpSource>("\\Ga", 1));
    list.push(std::make_shared<RegExpSource>("end", endRuleID));
    const CompiledRulePtr first = *list.compile(library);
    const CompiledRulePtr variant = *list.compileAG(library, false, false);

    list.setSource(1, "end");
    EXPECT_EQ(*list.compile(library), first);
    EXPECT_NE(first->scanner(), nullptr);
    EXPECT_EQ(library.scannersMade, 2);

    list.setSource(1, "other");
    EXPECT_EQ(first->scanner(), nullptr);
    EXPECT_EQ(variant->scanner(), nullptr);
    const auto search = first->findNextMatchSync("a", 0, OnigFindOptions::none);
    ASSERT_FALSE(search.has_value());
    EXPECT_EQ(search.error(), AnyError(TextMateRuleError::disposedCompiledRule()));
    EXPECT_EQ(search.error().describe(), "The compiled TextMate rule has been disposed");

    const CompiledRulePtr second = *list.compile(library);
    EXPECT_NE(second, first);
    EXPECT_EQ(second->regularExpressions(), (std::vector<std::string>{"\\Ga", "other"}));
    const auto found = second->findNextMatchSync("xxother", 0, OnigFindOptions::none);
    ASSERT_TRUE(found.has_value());
    ASSERT_TRUE(found->has_value());
    EXPECT_EQ((*found)->ruleID, endRuleID);
    EXPECT_EQ((*found)->captureIndices, (std::vector<OnigCaptureIndex>{{2, 7}}));
}

TEST(RegExpSourceList, APatternTheLibraryRefusesLeavesNothingCached) {
    CountingOnigLibrary library;
    RegExpSourceList list;
    list.push(std::make_shared<RegExpSource>("(", 1));
    for (int attempt = 1; attempt <= 2; ++attempt) {
        const auto compiled = list.compile(library);
        ASSERT_FALSE(compiled.has_value());
        EXPECT_TRUE(compiled.error().is<OnigurumaError>());
        EXPECT_EQ(list.cached(), nullptr);
        EXPECT_EQ(library.scannersMade, attempt);
    }
}

// A scanner that reports whatever pattern index it is told to.
struct FixedIndexScanner final : TextMateOnigScanner {
    explicit FixedIndexScanner(std::int64_t i) : index(i) {}
    std::expected<std::optional<OnigMatch>, OnigurumaError> findNextMatchSync(std::string_view, std::int64_t,
                                                                              OnigFindOptions) override {
        return OnigMatch{index, {{0, 1}}};
    }
    std::expected<std::optional<OnigMatch>, OnigurumaError> findNextMatchSync(const std::shared_ptr<const OnigString>&,
                                                                              std::int64_t, OnigFindOptions) override {
        return OnigMatch{index, {{0, 1}}};
    }
    void dispose() override {}
    std::int64_t index;
};

struct FixedIndexLibrary final : TextMateOnigLibrary {
    explicit FixedIndexLibrary(std::int64_t i) : index(i) {}
    std::expected<std::unique_ptr<TextMateOnigScanner>, AnyError> createOnigScanner(
        const std::vector<std::string>&) override {
        return std::make_unique<FixedIndexScanner>(index);
    }
    std::int64_t index;
};

std::vector<RegExpSourcePtr> sourcesABC() {
    return {std::make_shared<RegExpSource>("a", 4), std::make_shared<RegExpSource>("b", 5),
            std::make_shared<RegExpSource>("c", 6)};
}

TEST(CompiledRule, APatternIndexOutsideTheListFails) {
    for (const std::int64_t index : {3, -1}) {
        SCOPED_TRACE(index);
        FixedIndexLibrary library(index);
        const auto compiled = CompiledRule::make(library, sourcesABC(), std::nullopt);
        ASSERT_TRUE(compiled.has_value());
        const auto found = (*compiled)->findNextMatchSync(OnigString::make("abc"), 0, OnigFindOptions::none);
        ASSERT_FALSE(found.has_value());
        EXPECT_EQ(found.error(), AnyError(TextMateRuleError::invalidScannerPatternIndex(index)));
        EXPECT_EQ(found.error().describe(),
                  "The Oniguruma scanner returned invalid pattern index " + std::to_string(index));
    }
    FixedIndexLibrary library(2);
    const auto found = (*CompiledRule::make(library, sourcesABC(), std::nullopt))->findNextMatchSync("c", 0, {});
    ASSERT_TRUE(found.has_value() && found->has_value());
    EXPECT_EQ((*found)->ruleID, 6);
}

}  // namespace ZORVIK_UNITY_ID
