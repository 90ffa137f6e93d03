#include "AppShell/BatchRename/BatchRenameHeadRules.h"
#include "AppShell/BatchRename/PatternLegend.h"
#include "BatchRename/PatternParser.h"
#include "BatchRename/PatternRenderer.h"
#include "Support/ScopedTZ.h"

#include <gtest/gtest.h>

namespace ZORVIK_UNITY_ID {

using namespace zorvik::appshell;
namespace Rules = zorvik::appshell::BatchRenameHeadRules;

// A stored value and the writes that reached it.
template <class T>
struct Held {
    T value;
    int writes = 0;
    Binding<T> binding() {
        return {[this] { return value; }, [this](T v) {
                    value = std::move(v);
                    ++writes;
                }};
    }
};

TEST(BatchRenameHeadRules, WritingOnlyChangesDropsEqualValues) {
    struct Case {
        const char* name;
        std::string stored, written;
        int writes;
    };
    const std::vector<Case> texts{
        {"the same text", "[N]_x", "[N]_x", 0},
        {"one letter apart", "[N]_x", "[N]_y", 1},
        {"decomposed against precomposed", "Caf\u00e9", "Cafe\u0301", 0},
        {"precomposed against decomposed", "Cafe\u0301", "Caf\u00e9", 0},
        {"case counts", "abc", "ABC", 1},
    };
    for (const Case& c : texts) {
        SCOPED_TRACE(c.name);
        Held<std::string> held{c.stored};
        Binding<std::string> wrapped = Rules::writingOnlyChanges(held.binding());
        EXPECT_EQ(wrapped.get(), c.stored);
        wrapped.set(c.written);
        EXPECT_EQ(held.writes, c.writes);
        EXPECT_EQ(held.value, c.writes ? c.written : c.stored);
    }
    Held<std::int64_t> number{7};
    Binding<std::int64_t> counter = Rules::writingOnlyChanges(number.binding());
    counter.set(7);
    EXPECT_EQ(number.writes, 0);
    counter.set(-7);
    EXPECT_EQ(number.writes, 1);
    EXPECT_EQ(number.value, -7);
}

TEST(BatchRenameHeadRules, IgnoringCaseInvertsBothWays) {
    Held<bool> caseSensitive{false};
    Binding<bool> box = Rules::ignoringCase(caseSensitive.binding());
    EXPECT_TRUE(box.get());
    box.set(false);
    EXPECT_TRUE(caseSensitive.value);
    EXPECT_FALSE(box.get());
    box.set(true);
    EXPECT_FALSE(caseSensitive.value);
    EXPECT_EQ(caseSensitive.writes, 2);
}

TEST(BatchRenameHeadRules, PresetNamesThatMayBeSaved) {
    struct Case {
        const char* name;
        bool allowed;
        const char* trimmed;
    };
    const std::vector<Case> cases{
        {"", false, ""},
        {"   ", false, ""},
        {"\t\n \r", false, ""},
        {"\u00a0\u3000", false, ""},  // no-break and ideographic spaces are white space too
        {"__last", false, "__last"},
        {"  __last\t", false, "__last"},
        {"__Last", true, "__Last"},
        {"  Fotos 2026 \n", true, "Fotos 2026"},
        {"Fotos", true, "Fotos"},
        {"\u00e9t\u00e9\u2003", true, "\u00e9t\u00e9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Rules::canSavePreset(c.name), c.allowed);
        EXPECT_EQ(Rules::trimmedPresetName(c.name), c.trimmed);
    }
}

TEST(BatchRenameHeadRules, CaretComesOnlyFromAFieldInTheOwnWindow) {
    const int own = 0, other = 0;
    using Caret = Rules::Caret;
    EXPECT_EQ(Rules::caret(&own, 3, nullptr), (Caret{3, &own}));
    EXPECT_EQ(Rules::caret(&other, 5, nullptr), (Caret{5, &other}));  // no window accepted yet: any
    EXPECT_EQ(Rules::caret(&own, 3, &own), (Caret{3, &own}));
    EXPECT_EQ(Rules::caret(&other, 3, &own), std::nullopt);
    EXPECT_EQ(Rules::caret(nullptr, 3, nullptr), std::nullopt);  // a field in no window
    EXPECT_EQ(Rules::caret(nullptr, 3, &own), std::nullopt);
}

TEST(BatchRenameHeadRules, InsertionCountsUTF16UnitsAndClamps) {
    struct Case {
        const char* name;
        std::string text;
        std::optional<std::int64_t> caret;
        std::string token;
        std::string result;
        std::int64_t caretAfter;
    };
    const std::vector<Case> cases{
        {"no caret: at the end", "[N]", std::nullopt, "[C]", "[N][C]", 6},
        {"in the middle", "ab", 1, "[C]", "a[C]b", 4},
        {"at the start", "ab", 0, "[E]", "[E]ab", 3},
        {"a caret beyond the text", "ab", 40, "[d]", "ab[d]", 5},
        {"a negative caret", "ab", -3, "[d]", "[d]ab", 3},
        {"an astral character counts two", "\U0001F600x", 2, "[N]", "\U0001F600[N]x", 5},
        {"inside an astral character: before it", "\U0001F600x", 1, "[N]", "[N]\U0001F600x", 3},
        {"an astral token", "ab", 1, "\U0001F4F7", "a\U0001F4F7b", 3},
        {"a combining mark is its own unit", "e\u0301x", 2, "[N]", "e\u0301[N]x", 5},
        {"an empty text", "", 3, "[P]", "[P]", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Rules::Insertion inserted = Rules::inserting(c.text, c.caret, c.token);
        EXPECT_EQ(inserted.text, c.result);
        EXPECT_EQ(inserted.caret, c.caretAfter);
    }
    EXPECT_EQ(Rules::utf16Length("a\u00e9\u20ac\U0001F600"), 5);
    EXPECT_EQ(Rules::utf16Length("a\xff" "b"), 3);  // a stray byte counts one
}

TEST(PatternLegend, SixRowsWhoseExamplesTheRendererGives) {
    const auto& entries = PatternLegend::entries();
    std::vector<std::string> tokens;
    for (const auto& entry : entries) tokens.push_back(entry.token);
    EXPECT_EQ(tokens, (std::vector<std::string>{"[N]", "[E]", "[C]", "[P]", "[d]", "[t]"}));
    EXPECT_EQ(&entries, &PatternLegend::entries());
    const std::vector<PlaceholderKind> kinds{PlaceholderKind::name,   PlaceholderKind::ext,  PlaceholderKind::counter,
                                             PlaceholderKind::parent, PlaceholderKind::date, PlaceholderKind::time};

    // "Urlaub.jpg" in "Bilder", first in its batch, changed on 8 September 2026 at 14:05:09.
    zorvik::testsupport::ScopedTZ tz(":/usr/share/zoneinfo/Europe/Berlin");
    const zorvik::batchrename::RenameRule rule;
    zorvik::batchrename::FormatterCache cache;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const auto& entry = entries[i];
        SCOPED_TRACE(entry.token);
        EXPECT_EQ(entry.kind, kinds[i]);
        EXPECT_EQ(entry.exampleInput, "Urlaub.jpg");
        const auto [name, ext] = zorvik::batchrename::PatternRenderer::split(entry.exampleInput,
                                                                             zorvik::filekitcore::FileKind::file);
        const zorvik::batchrename::RenderContext context{name, ext, "Bilder", {1788869109, 0}, 0};
        EXPECT_EQ(zorvik::batchrename::PatternRenderer::render(zorvik::batchrename::PatternParser::parse(entry.token),
                                                              context, rule, cache)
                      .text,
                  entry.exampleOutput);
        EXPECT_FALSE(PatternLegend::meaning(entry.kind).empty());
    }
    EXPECT_EQ(PatternLegend::meaning(PlaceholderKind::parent), "Der Name des Ordners, in dem die Datei liegt");
    EXPECT_EQ(PatternLegend::rawValue(PlaceholderKind::ext), "ext");
}

}  // namespace ZORVIK_UNITY_ID
