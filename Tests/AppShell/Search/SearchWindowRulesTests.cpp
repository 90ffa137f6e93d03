// The criteria head's rules without a widget: typed sizes, the draft read from and written into
// the query, when the advanced criteria count as refined and when the hits may be handed over.

#include "AppShell/Search/SearchWindowRules.h"

#include <gtest/gtest.h>

namespace zorvik::appshell {
namespace ZORVIK_UNITY_ID {

using commands::SearchWindowStore;
using filekitcore::FSPath;
using search::SearchFailure;
using search::SearchQuery;
using State = SearchWindowStore::State;
namespace Rules = SearchWindowRules;

TEST(SearchWindowRules, TypedSizesBecomeBoundsOrNone) {
    const std::vector<std::tuple<std::string, SizeUnit, std::optional<std::int64_t>>> cases = {
        {" 12 ", SizeUnit::mib, 12582912},
        {"\t12\t", SizeUnit::mib, 12582912},
        {"+5", SizeUnit::kib, 5120},
        {"0", SizeUnit::mib, 0},
        {"-0", SizeUnit::mib, 0},
        {"-1", SizeUnit::mib, std::nullopt},
        {"1,5", SizeUnit::mib, std::nullopt},
        {"1.5", SizeUnit::mib, std::nullopt},
        {"1 2", SizeUnit::mib, std::nullopt},
        {"12 MB", SizeUnit::mib, std::nullopt},
        {"-", SizeUnit::mib, std::nullopt},
        {"+", SizeUnit::mib, std::nullopt},
        {"", SizeUnit::mib, std::nullopt},
        {"   ", SizeUnit::mib, std::nullopt},
        {"12\n", SizeUnit::mib, std::nullopt},
        {"8589934592", SizeUnit::gib, std::nullopt},
        {"8589934591", SizeUnit::gib, 9223372035781033984},
        {"9223372036854775807", SizeUnit::kib, std::nullopt},
        {"99999999999999999999", SizeUnit::kib, std::nullopt},
        {"-9223372036854775808", SizeUnit::kib, std::nullopt},
    };
    for (const auto& [text, unit, bytes] : cases) EXPECT_EQ(Rules::bytes(text, unit), bytes) << '"' << text << '"';

    EXPECT_EQ(SizeUnits::fromRawValue("KiB"), SizeUnit::kib);
    EXPECT_EQ(SizeUnits::fromRawValue("GiB"), SizeUnit::gib);
    EXPECT_EQ(SizeUnits::fromRawValue("kib"), std::nullopt);
    EXPECT_EQ(SizeUnits::fitting(3221225472), SizeUnit::gib);
    EXPECT_EQ(SizeUnits::fitting(1572864), SizeUnit::kib);
    EXPECT_EQ(SizeUnits::fitting(2097152), SizeUnit::mib);
    EXPECT_EQ(SizeUnits::fitting(1500), SizeUnit::kib);
}

TEST(SearchWindowRules, TheDraftLoadsFromTheQueryAndAppliesBack) {
    const FSPath root = FSPath::local("/home/me");
    struct Case {
        const char* name;
        std::optional<std::int64_t> size;
        std::string text;
        SizeUnit unit;
        std::optional<std::int64_t> applied;
    };
    const std::vector<Case> sizes = {
        {"MiB as KiB", 1572864, "1536", SizeUnit::kib, 1572864},
        {"GiB", 3221225472, "3", SizeUnit::gib, 3221225472},
        {"KiB drops the rest", 1500, "1", SizeUnit::kib, 1024},
        {"none", std::nullopt, "", SizeUnit::mib, std::nullopt},
        {"zero", 0, "", SizeUnit::mib, std::nullopt},
    };
    for (const Case& c : sizes) {
        SearchQuery query(root);
        query.minSize = c.size;
        query.maxSize = c.size;
        const SearchDraft draft = Rules::load(query, SearchDraft());
        EXPECT_EQ(draft.minSize, c.text) << c.name;
        EXPECT_EQ(draft.minUnit, c.unit) << c.name;
        EXPECT_EQ(draft.maxSize, c.text) << c.name;
        const SearchQuery back = Rules::apply(draft, query);
        EXPECT_EQ(back.minSize, c.applied) << c.name;
        EXPECT_EQ(back.maxSize, c.applied) << c.name;
    }

    // The cap: 32 MiB round-trips unrefined, an empty field removes it, 4096 bytes loads as 0.
    SearchQuery fresh(root);
    SearchDraft draft = Rules::load(fresh, SearchDraft());
    EXPECT_EQ(draft.cap, "32");
    EXPECT_EQ(Rules::apply(draft, fresh).contentSizeCap, 33554432);
    EXPECT_FALSE(Rules::advancedIsRefined(Rules::apply(draft, fresh)));
    draft.cap.clear();
    EXPECT_EQ(Rules::apply(draft, fresh).contentSizeCap, std::nullopt);
    EXPECT_TRUE(Rules::advancedIsRefined(Rules::apply(draft, fresh)));
    SearchQuery small(root);
    small.contentSizeCap = 4096;
    draft = Rules::load(small, SearchDraft());
    EXPECT_EQ(draft.cap, "0");
    EXPECT_EQ(Rules::apply(draft, small).contentSizeCap, 0);

    // Depth 0 sets no depth; content of blanks is content; dates go in unchanged, only when on.
    const auto noon = std::chrono::sys_days(std::chrono::year(2024) / 3 / 14) + std::chrono::hours(12) +
                      std::chrono::milliseconds(345);
    SearchDraft edited{noon};
    edited.depth = 0;
    edited.content = " ";
    SearchQuery applied = Rules::apply(edited, fresh);
    EXPECT_EQ(applied.maxDepth, std::nullopt);
    ASSERT_TRUE(applied.content);
    EXPECT_EQ(applied.content->text, " ");
    EXPECT_EQ(applied.modifiedAfter, std::nullopt);
    edited.afterEnabled = true;
    edited.depth = 3;
    edited.content.clear();
    applied = Rules::apply(edited, fresh);
    EXPECT_EQ(applied.modifiedAfter, noon);
    EXPECT_EQ(applied.modifiedBefore, std::nullopt);
    EXPECT_EQ(applied.maxDepth, 3);
    EXPECT_FALSE(applied.content);
    // Root, name pattern, hidden entries and cloud roots are the query's.
    SearchQuery other(FSPath::local("/x"));
    other.namePattern = "*.txt";
    other.includeHidden = true;
    applied = Rules::apply(edited, other);
    EXPECT_EQ(applied.root, other.root);
    EXPECT_EQ(applied.namePattern, "*.txt");
    EXPECT_TRUE(applied.includeHidden);
    EXPECT_EQ(applied.cloudRoots, other.cloudRoots);

    // A date bound the query lacks leaves the draft's switch and date alone.
    SearchDraft kept{noon};
    kept.beforeEnabled = true;
    const SearchDraft loaded = Rules::load(fresh, kept);
    EXPECT_TRUE(loaded.beforeEnabled);
    EXPECT_EQ(loaded.before, noon);
    SearchQuery dated(root);
    dated.modifiedAfter = noon + std::chrono::hours(30);
    EXPECT_TRUE(Rules::load(dated, SearchDraft()).afterEnabled);
    EXPECT_EQ(Rules::load(dated, SearchDraft()).after, *dated.modifiedAfter);
}

TEST(SearchWindowRules, RefinedAdvancedCriteriaAndTheHandOverRule) {
    const FSPath root = FSPath::local("/home/me");
    const std::vector<std::pair<const char*, std::function<void(SearchQuery&)>>> refined = {
        {"min size", [](SearchQuery& q) { q.minSize = 0; }},
        {"max size", [](SearchQuery& q) { q.maxSize = 10; }},
        {"after", [](SearchQuery& q) { q.modifiedAfter = std::chrono::system_clock::now(); }},
        {"before", [](SearchQuery& q) { q.modifiedBefore = std::chrono::system_clock::now(); }},
        {"depth", [](SearchQuery& q) { q.maxDepth = 2; }},
        {"hidden entries", [](SearchQuery& q) { q.includeHidden = true; }},
        {"no cap", [](SearchQuery& q) { q.contentSizeCap.reset(); }},
        {"other cap", [](SearchQuery& q) { q.contentSizeCap = 4096; }},
    };
    for (const auto& [name, edit] : refined) {
        SearchQuery q(root);
        edit(q);
        EXPECT_TRUE(Rules::advancedIsRefined(q)) << name;
    }
    SearchQuery plain(root);
    plain.namePattern = "*.txt";
    plain.content = search::ContentQuery("x", false, false);
    EXPECT_FALSE(Rules::advancedIsRefined(plain));

    search::SearchSummary summary;
    const std::vector<std::tuple<State, bool, bool>> handOver = {
        {State::idle(), true, false},
        {State::running(), true, true},
        {State::running(), false, false},
        {State::stopped(), true, true},
        {State::done(summary), true, true},
        {State::done(summary), false, false},
        {State::failed(SearchFailure::tooManyTimeouts(3)), true, true},
        {State::failed(SearchFailure::root(2)), true, false},
    };
    for (const auto& [state, hasHits, enabled] : handOver)
        EXPECT_EQ(Rules::handOverEnabled(state, hasHits), enabled) << static_cast<int>(state.kind) << hasHits;

    // Root texts stay on the current root's endpoint.
    const FSPath archive(filekitcore::FSEndpoint::archive(filekitcore::ArchiveID()), {"a"}, true);
    const FSPath typed = Rules::rootFromText("/home/me/", archive);
    EXPECT_EQ(typed.endpoint(), archive.endpoint());
    EXPECT_EQ(typed.components(), (std::vector<std::string>{"home", "me"}));
    EXPECT_TRUE(typed.isAbsolute());
    const FSPath empty = Rules::rootFromText("", root);
    EXPECT_FALSE(empty.isAbsolute());
    EXPECT_TRUE(empty.components().empty());
    EXPECT_FALSE(Rules::rootFromText("relativ/ordner", root).isAbsolute());
    EXPECT_EQ(Rules::rootText(FSPath::local("/")), "/");
    EXPECT_EQ(Rules::rootText(root), "/home/me");
}

}  // namespace ZORVIK_UNITY_ID
}  // namespace zorvik::appshell
