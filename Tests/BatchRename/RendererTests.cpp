#include "BatchRename/PatternParser.h"
#include "BatchRename/PatternRenderer.h"
#include "Support/ScopedTZ.h"

#include <gtest/gtest.h>

#include <unicode/ucal.h>

#include <cstdlib>
#include <functional>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

namespace zorvik::batchrename {
namespace ZORVIK_UNITY_ID {

using filekitcore::FileKind;
using filekitcore::FileTimestamp;

// Sets the time zone that formatters made from now on use, and restores the previous one.
class PinnedZone {
public:
    explicit PinnedZone(const char16_t* zone) {
        UErrorCode status = U_ZERO_ERROR;
        const int32_t length = ucal_getDefaultTimeZone(previous_, 128, &status);
        previousLength_ = U_SUCCESS(status) ? length : 0;
        status = U_ZERO_ERROR;
        ucal_setDefaultTimeZone(zone, &status);
        EXPECT_TRUE(U_SUCCESS(status));
    }
    ~PinnedZone() {
        if (previousLength_ <= 0) return;
        previous_[previousLength_] = 0;
        UErrorCode status = U_ZERO_ERROR;
        ucal_setDefaultTimeZone(previous_, &status);
    }
    PinnedZone(const PinnedZone&) = delete;
    PinnedZone& operator=(const PinnedZone&) = delete;

private:
    UChar previous_[129] = {};
    int32_t previousLength_ = 0;
};

// 2026-09-08 14:05:09.999999999 in Berlin (summer time, UTC+2).
constexpr FileTimestamp septemberAfternoon{1788869109, 999999999};

CompiledRule compiled(const RenameRule& rule) { return CompiledRule::compile(rule).value(); }

TEST(PatternRenderer, RendersTokensAgainstOneEntry) {
    PinnedZone zone(u"Europe/Berlin");
    struct Case {
        std::string pattern;
        std::string name;  // the context's name part
        std::int64_t index;
        std::string text;
        bool hasUnknown = false;
    };
    const std::vector<Case> cases = {
        {"[N]", "Urlaub", 0, "Urlaub"},
        {"[E]", "Urlaub", 0, "jpg"},
        {"[C]", "Urlaub", 0, "1"},
        {"[P]", "Urlaub", 0, "Bilder"},
        {"[d]", "Urlaub", 0, "2026-09-08"},
        {"[t]", "Urlaub", 0, "14-05-09"},
        {"[d:EEE, d. MMM yy]", "Urlaub", 0, "Tue, 8. Sep 26"},
        {"[d:]", "Urlaub", 0, "", true},
        {"[X]-[N]", "Urlaub", 0, "[X]-Urlaub", true},
        {"", "Urlaub", 0, ""},
        // Counters.
        {"[C3]", "x", 0, "001"},
        {"[C3]", "x", 1, "002"},
        {"[C3]", "x", 2, "003"},
        {"[C-5+1:3]", "x", 0, "-005"},
        {"[C10+-10:2]", "x", 3, "-20"},
        {"[C70]", "x", 0, std::string(63, '0').append("1")},
        {"[C-1]", "x", 0, "1"},
        {"[C123+1:2]", "x", 0, "123"},
        {"[C9223372036854775807+1]", "x", 1, "9223372036854775807"},
        {"[C-9223372036854775808+-1:20]", "x", 1, "-09223372036854775808"},
        {"[C0+9223372036854775807]", "x", 2, "9223372036854775807"},
        {"[C0+-9223372036854775807]", "x", 3, "-9223372036854775808"},
        // Each operation saturates on its own: the product first, then the sum.
        {"[C-1+9223372036854775807]", "x", 2, "9223372036854775806"},
        // Ranges over characters.
        {"[N-3]", "ab", 0, "ab"},
        {"[N-2]", "abcd", 0, "cd"},
        {"[N2-5]", "abc", 0, "bc"},
        {"[N2-]", "abcd", 0, "bcd"},
        {"[N2]", "abcd", 0, "b"},
        {"[N4]", "abc", 0, ""},
        {"[N0]", "abc", 0, ""},
        {"[N0-2]", "abc", 0, ""},
        {"[N3-2]", "abc", 0, ""},
        {"[N-0]", "abc", 0, ""},
        {"[N1]", "e\u0301tude", 0, "e\u0301"},
        {"[N2-3]", "a\U0001F468\u200D\U0001F469\u200D\U0001F467b", 0, "\U0001F468\u200D\U0001F469\u200D\U0001F467b"},
        {"[N-1]", "a\r\n", 0, "\r\n"},
        {"[E1-2]", "x", 0, "jp"},
        // Bad bytes: one character each, copied as they are.
        {"[N]", "a\xFF" "b", 0, "a\xFF" "b"},
        {"[N2]", "a\xFF" "b", 0, "\xFF"},
        {"[N2-]", "a\xFF\xFE" "\u00FC", 0, "\xFF\xFE" "\u00FC"},
    };
    RenameRule rule;
    FormatterCache cache;
    for (const Case& c : cases) {
        const RenderContext context{c.name, "jpg", "Bilder", septemberAfternoon, c.index};
        EXPECT_EQ(PatternRenderer::render(PatternParser::parse(c.pattern), context, rule, cache),
                  (Rendered{c.text, c.hasUnknown}))
            << c.pattern << " on " << c.name;
    }
    // One formatter per format text: the default date and time formats, the written one and the
    // empty one.
    EXPECT_EQ(cache.size(), 4u);

    // The rule's counter defaults fill what the placeholder leaves out.
    rule.counterStart = 10;
    rule.counterStep = 5;
    rule.counterDigits = 4;
    EXPECT_EQ(PatternRenderer::render(PatternParser::parse("[C]/[C7]"), RenderContext{"x", "", "", {}, 2}, rule, cache).text,
              "0020/0000020");
}

using TZVariable = testsupport::ScopedTZ;

TEST(PatternRenderer, DatesFollowTheZoneFileThatTZNames) {
    // As the application pins it, TZ names a zone file; a summer time shows in summer time
    // whatever the season of the test run.
    TZVariable tz(":/usr/share/zoneinfo/Europe/Berlin");
    FormatterCache cache;
    EXPECT_EQ(cache.format("HH:mm:ss", septemberAfternoon), "14:05:09");
    EXPECT_EQ(cache.format("HH:mm", FileTimestamp{1767272700, 0}), "14:05");  // 2026-01-01 13:05 UTC
}

TEST(PatternRenderer, SplitsAtTheLastDotExceptForDirectories) {
    struct Case {
        std::string name;
        FileKind kind;
        std::string base, ext;
    };
    const std::vector<Case> cases = {
        {"Urlaub.jpg", FileKind::file, "Urlaub", "jpg"},
        {"a.tar.gz", FileKind::file, "a.tar", "gz"},
        {".bashrc", FileKind::file, ".bashrc", ""},
        {"ende.", FileKind::file, "ende.", ""},
        {"ohne", FileKind::file, "ohne", ""},
        {"link.txt", FileKind::symlink, "link", "txt"},
        {"fifo.p", FileKind::other, "fifo", "p"},
        {"Archiv.alt", FileKind::directory, "Archiv.alt", ""},
        {"b\xFF.j\xFE", FileKind::file, "b\xFF", "j\xFE"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PatternRenderer::split(c.name, c.kind), std::make_pair(c.base, c.ext)) << c.name;
}

TEST(PatternRenderer, NewNameAppliesSearchThenCaseToNameOrWholeName) {
    struct Case {
        const char* what;
        std::string current;
        FileKind kind;
        std::function<void(RenameRule&)> edit;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"default rule", "Urlaub.jpg", FileKind::file, [](RenameRule&) {}, "Urlaub.jpg"},
        {"directory with dot", "Archiv.alt", FileKind::directory, [](RenameRule&) {}, "Archiv.alt"},
        {"upper name part", "foto.jpg", FileKind::file, [](RenameRule& r) { r.caseMode = CaseMode::upper; }, "FOTO.jpg"},
        {"upper with extension", "foto.jpg", FileKind::file,
         [](RenameRule& r) {
             r.caseMode = CaseMode::upper;
             r.searchIncludesExtension = true;
         },
         "FOTO.JPG"},
        {"search leaves extension", "jpg.jpg", FileKind::file, [](RenameRule& r) { r.search = "jpg"; r.replace = "x"; },
         "x.jpg"},
        {"search across the dot", "a.jpg", FileKind::file,
         [](RenameRule& r) {
             r.search = "a.j";
             r.replace = "b-";
             r.searchIncludesExtension = true;
         },
         "b-pg"},
        {"search before case", "abc.txt", FileKind::file,
         [](RenameRule& r) {
             r.search = "b";
             r.replace = "xy";
             r.caseMode = CaseMode::firstUpper;
         },
         "Axyc.txt"},
        {"empty extension drops the dot", "Urlaub.jpg", FileKind::file, [](RenameRule& r) { r.extensionPattern = ""; },
         "Urlaub"},
        {"empty extension with includes", "Urlaub.jpg", FileKind::file,
         [](RenameRule& r) {
             r.extensionPattern = "";
             r.searchIncludesExtension = true;
             r.caseMode = CaseMode::lower;
         },
         "urlaub"},
        {"bad bytes kept without change", "a\xFF.jpg", FileKind::file, [](RenameRule& r) { r.namePattern = "[N]_1"; },
         "a\xFF_1.jpg"},
        {"bad bytes kept by a case change", "caf\xE9_\xFF.txt", FileKind::file,
         [](RenameRule& r) { r.caseMode = CaseMode::upper; }, "CAF\xE9_\xFF.txt"},
        {"bad bytes kept by a search", "a\xFF.jpg", FileKind::file, [](RenameRule& r) { r.search = "q"; },
         "a\xFF.jpg"},
    };
    for (const Case& c : cases) {
        RenameRule rule;
        c.edit(rule);
        const CompiledRule compiledRule = compiled(rule);
        FormatterCache cache;
        const PatternRenderer::Entry entry{c.current, c.kind, "Bilder", {}, 0};
        const auto name = PatternRenderer::newName(entry, PatternParser::parse(rule.namePattern),
                                                   PatternParser::parse(rule.extensionPattern), compiledRule, cache);
        ASSERT_TRUE(name.has_value()) << c.what;
        EXPECT_EQ(name->text, c.expected) << c.what;
    }
}

TEST(CaseFolding, ModesUseFullRootMappingsPerCharacter) {
    struct Case {
        CaseMode mode;
        std::string text, expected;
    };
    const std::vector<Case> cases = {
        {CaseMode::unchanged, "MiXed\xFF", "MiXed\xFF"},
        {CaseMode::lower, "ÄBC İ", "äbc i\u0307"},
        {CaseMode::upper, "straße", "STRASSE"},
        {CaseMode::firstUpper, "", ""},
        {CaseMode::firstUpper, "éCOLE mIX", "ÉCOLE mIX"},
        {CaseMode::firstUpper, "e\u0301cole", "E\u0301cole"},
        {CaseMode::firstUpper, "ßa", "SSa"},
        {CaseMode::eachWordUpper, "hallo wELT-foo_bar.baz", "Hallo WELT-Foo_Bar.Baz"},
        {CaseMode::eachWordUpper, "  a--b", "  A--B"},
        {CaseMode::eachWordUpper, "über,ort", "Über,ort"},
        {CaseMode::eachWordUpper, "", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CaseFolding::apply(c.mode, c.text), c.expected) << caseModeName(c.mode) << " " << c.text;
}

// Bytes that are not UTF-8 are characters no rule changes: they come out as they went in, and
// what the rule does change around them changes as in a valid name.
TEST(Renderer, BytesThatAreNotUTF8PassThroughEveryRule) {
    const std::string bad = "caf\xE9_\xFF" "\u00FC" "ber";  // Latin-1 é, a stray byte, then UTF-8 ü
    struct Case {
        const char* what;
        std::function<std::string()> apply;
        std::string expected;
    };
    const auto literal = [&](std::string search, std::string replace, bool caseSensitive) {
        return [=] { return SearchReplace::replacingOccurrences(bad, search, replace, caseSensitive); };
    };
    const auto expression = [&](std::string search, std::string replace) {
        return [=] {
            RenameRule rule;
            rule.search = search;
            rule.replace = replace;
            rule.searchIsRegex = true;
            return SearchReplace::apply(bad, compiled(rule)).value_or("<stopped>");
        };
    };
    const auto casing = [&](CaseMode mode, std::string text = {}) {
        return [=] { return CaseFolding::apply(mode, text.empty() ? bad : text); };
    };
    const std::vector<Case> cases = {
        {"upper", casing(CaseMode::upper), "CAF\xE9_\xFF" "\u00DC" "BER"},
        {"lower", casing(CaseMode::lower, "CAF\xE9_\xFF" "\u00DC" "BER"), "caf\xE9_\xFF" "\u00FC" "ber"},
        {"first upper, a bad byte first", casing(CaseMode::firstUpper, "\xE9t\xE9"), "\xE9t\xE9"},
        {"first upper", casing(CaseMode::firstUpper), "Caf\xE9_\xFF" "\u00FC" "ber"},
        {"each word upper", casing(CaseMode::eachWordUpper, "a\xFF" "b_\xFF" "c_d"), "A\xFF" "b_\xFF" "c_D"},
        {"literal search around the bytes", literal("\u00FC", "ue", true), "caf\xE9_\xFF" "ueber"},
        {"a replacement character matches no bad byte", literal("\uFFFD", "?", true), bad},
        {"literal search without case", literal("CAF", "X", false), "X\xE9_\xFF" "\u00FC" "ber"},
        {"expression over the bytes", expression("_(.)", "-$1-"), "caf\xE9-\xFF-" "\u00FC" "ber"},
        {"expression that matches nothing", expression("q", "x"), bad},
    };
    for (const Case& c : cases) EXPECT_EQ(c.apply(), c.expected) << c.what;
}

TEST(SearchReplace, LiteralComparesWholeCanonicalCharacters) {
    struct Case {
        std::string text, search, replace;
        bool caseSensitive;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"Urlaub", "U", "x", false, "xrlaxb"},
        {"URLAUB", "u", "x", false, "xRLAxB"},
        {"URLAUB", "u", "x", true, "URLAUB"},
        {"ab", "abc", "x", false, "ab"},
        {"aaa", "aa", "X", false, "Xa"},
        {"aXa", "a", "aa", false, "aaXaa"},
        {"Cafe\u0301", "é", "X", true, "CafX"},
        {"CAFÉ", "e\u0301", "X", false, "CAFX"},
        {"e\u0301t\u00E9", "e", "X", false, "e\u0301t\u00E9"},
        {"Straße", "SS", "x", false, "Straße"},
        {"STRASSE", "ß", "x", false, "STRASSE"},
        {"a$1", "a", "$0", false, "$0$1"},
        {"IMG_1", "img", "Urlaub", false, "Urlaub_1"},
        {"IMG_00001.jpg", "IMG", "Urlaub", true, "Urlaub_00001.jpg"},
        {"img_IMG_iMg", "IMG", "-", true, "img_-_iMg"},
        {"a\nb\n", "\n", "x", true, "axbx"},
        {"a\r\nb", "\n", "x", true, "a\r\nb"},
        {"\u212A-k", "K", "x", false, "x-x"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SearchReplace::replacingOccurrences(c.text, c.search, c.replace, c.caseSensitive), c.expected)
            << c.text << " / " << c.search;
}

TEST(SearchReplace, ExpressionExpandsTemplateReferences) {
    struct Case {
        std::string text, search, replace;
        std::string expected;
        bool caseSensitive = false;
    };
    const std::vector<Case> cases = {
        {"IMG_0042", "(\\d+)", "Nr$1", "IMG_Nr0042"},
        {"abc", "b", "[$0]", "a[b]c"},
        {"abc", "b", "$$", "a$c"},
        {"abc", "b", "x$3y", "axyc"},
        {"abc", "(b)", "$10", "ab0c"},
        {"abc", "(x)?b", "[$1]", "a[]c"},
        {"abc", "b", "$a", "a$ac"},
        {"abc", "b", "x$", "ax$c"},
        {"abc", "(b)", "$\u0661", "abc"},
        {"ABC", "b", "x", "AxC"},
        {"ABC", "b", "x", "ABC", true},
        {"abc", "x*", "-", "-a-b-c-"},
        {"a1b22", "\\d", "#", "a#b##"},
    };
    for (const Case& c : cases) {
        RenameRule rule;
        rule.search = c.search;
        rule.replace = c.replace;
        rule.searchIsRegex = true;
        rule.searchCaseSensitive = c.caseSensitive;
        EXPECT_EQ(SearchReplace::apply(c.text, compiled(rule)), c.expected) << c.text << " / " << c.search << " / " << c.replace;
    }
    RenameRule off;
    off.replace = "x";
    EXPECT_EQ(SearchReplace::apply("a\xFF", compiled(off)), "a\xFF");
}

TEST(SearchReplace, StopProbeEndsARunawayExpression) {
    RenameRule rule;
    rule.search = "(a+)+$";
    rule.searchIsRegex = true;
    int asked = 0;
    const auto result = SearchReplace::apply(std::string(40, 'a') + "b", compiled(rule), [&] { return ++asked > 2; });
    EXPECT_FALSE(result.has_value());
    EXPECT_EQ(asked, 3);
}

}  // namespace ZORVIK_UNITY_ID
}  // namespace zorvik::batchrename
