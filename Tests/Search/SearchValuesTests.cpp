#include "Search/SearchEvent.h"
#include "Search/SearchQuery.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zorvik::search {
namespace ZORVIK_UNITY_ID {

using filekitcore::FSPath;
using Kind = SearchQueryError::Kind;

SearchQuery freshQuery() { return SearchQuery(FSPath::local("/data")); }

TEST(SearchQuery, ValidationFollowsItsRulesInOrder) {
    struct Case {
        const char* what;
        std::function<void(SearchQuery&)> edit;
        std::optional<SearchQueryError> expected;  // none: passes
    };
    const auto fail = [](Kind kind) { return std::optional(SearchQueryError::of(kind)); };
    const std::vector<Case> cases = {
        {"fresh", [](SearchQuery&) {}, std::nullopt},
        {"regex (", [](SearchQuery& q) { q.content = ContentQuery("(", true, false); },
         SearchQueryError::invalidRegex("(")},
        {"regex [z-a]", [](SearchQuery& q) { q.content = ContentQuery("[z-a]", true, true); },
         SearchQueryError::invalidRegex("[z-a]")},
        {"regex lone backslash", [](SearchQuery& q) { q.content = ContentQuery("\\", true, false); },
         SearchQueryError::invalidRegex("\\")},
        {"literal (", [](SearchQuery& q) { q.content = ContentQuery("(", false, false); }, std::nullopt},
        {"empty regex", [](SearchQuery& q) { q.content = ContentQuery("", true, false); }, std::nullopt},
        {"empty literal", [](SearchQuery& q) { q.content = ContentQuery("", false, true); }, std::nullopt},
        {"sizes 10/10", [](SearchQuery& q) { q.minSize = 10, q.maxSize = 10; }, std::nullopt},
        {"sizes 11/10", [](SearchQuery& q) { q.minSize = 11, q.maxSize = 10; }, fail(Kind::sizeRangeInverted)},
        {"max size alone, negative", [](SearchQuery& q) { q.maxSize = -5; }, std::nullopt},
        {"depth 1", [](SearchQuery& q) { q.maxDepth = 1; }, std::nullopt},
        {"depth 0", [](SearchQuery& q) { q.maxDepth = 0; }, fail(Kind::depthBelowOne)},
        {"depth -1", [](SearchQuery& q) { q.maxDepth = -1; }, fail(Kind::depthBelowOne)},
        {"cap 4096", [](SearchQuery& q) { q.contentSizeCap = 4096; }, std::nullopt},
        {"cap 4095", [](SearchQuery& q) { q.contentSizeCap = 4095; }, fail(Kind::contentCapBelowClassificationWindow)},
        {"cap 0", [](SearchQuery& q) { q.contentSizeCap = 0; }, std::nullopt},
        {"cap -1", [](SearchQuery& q) { q.contentSizeCap = -1; }, fail(Kind::contentCapBelowClassificationWindow)},
        {"cap 1 without content", [](SearchQuery& q) { q.contentSizeCap = 1; },
         fail(Kind::contentCapBelowClassificationWindow)},
        {"no cap", [](SearchQuery& q) { q.contentSizeCap.reset(); }, std::nullopt},
        {"regex before sizes",
         [](SearchQuery& q) {
             q.content = ContentQuery("(", true, false);
             q.minSize = 11, q.maxSize = 10;
         },
         SearchQueryError::invalidRegex("(")},
        {"sizes before depth and cap",
         [](SearchQuery& q) {
             q.minSize = 11, q.maxSize = 10;
             q.maxDepth = 0;
             q.contentSizeCap = 1;
         },
         fail(Kind::sizeRangeInverted)},
        {"depth before cap",
         [](SearchQuery& q) {
             q.maxDepth = 0;
             q.contentSizeCap = 1;
         },
         fail(Kind::depthBelowOne)},
        {"dates the wrong way round",
         [](SearchQuery& q) {
             q.modifiedAfter = std::chrono::system_clock::time_point(std::chrono::seconds(2000));
             q.modifiedBefore = std::chrono::system_clock::time_point(std::chrono::seconds(1000));
         },
         std::nullopt},
    };
    for (const auto& c : cases) {
        SearchQuery query = freshQuery();
        c.edit(query);
        const SearchQuery before = query;
        auto result = query.validate();
        EXPECT_EQ(query, before) << c.what;
        if (!c.expected) {
            EXPECT_TRUE(result) << c.what;
        } else {
            ASSERT_FALSE(result) << c.what;
            EXPECT_EQ(result.error(), *c.expected) << c.what;
        }
    }
}

TEST(SearchQuery, FreshQueryAndCloudRoots) {
    const SearchQuery query = freshQuery();
    EXPECT_EQ(query.root, FSPath::local("/data"));
    EXPECT_EQ(query.namePattern, "");
    EXPECT_EQ(query.content, std::nullopt);
    EXPECT_EQ(query.contentSizeCap, std::optional<std::int64_t>(33'554'432));
    EXPECT_FALSE(query.includeHidden);
    EXPECT_EQ(query.maxDepth, std::nullopt);
    const auto& roots = SearchQuery::defaultCloudRoots();
    EXPECT_EQ(query.cloudRoots, roots);
    EXPECT_EQ(SearchQuery::defaultCloudRoots(), roots);
    ASSERT_EQ(roots.size(), 2u);
    for (const auto& root : roots) {
        EXPECT_TRUE(root.isAbsolute());
        EXPECT_TRUE(root.endpoint().isLocal());
    }
    EXPECT_EQ(roots[0].components().back(), "Mobile Documents");
    EXPECT_EQ(roots[1].components().back(), "CloudStorage");
}

// Each edit changes one field of an otherwise equal query: it must break equality, and the
// hash must follow (a table of distinct values hashing apart).
TEST(SearchQuery, EqualityAndHashingCoverEveryField) {
    using std::chrono::nanoseconds;
    using std::chrono::seconds;
    using TimePoint = std::chrono::system_clock::time_point;
    const std::vector<std::function<void(SearchQuery&)>> edits = {
        [](SearchQuery& q) { q.root = FSPath::local("/other"); },
        [](SearchQuery& q) { q.namePattern = "x"; },
        [](SearchQuery& q) { q.content = ContentQuery("a", false, false); },
        [](SearchQuery& q) { q.content = ContentQuery("a", true, false); },
        [](SearchQuery& q) { q.content = ContentQuery("a", false, true); },
        [](SearchQuery& q) { q.minSize = 0; },
        [](SearchQuery& q) { q.maxSize = 0; },
        [](SearchQuery& q) { q.modifiedAfter = TimePoint(seconds(5)); },
        [](SearchQuery& q) { q.modifiedAfter = TimePoint(seconds(5) + nanoseconds(1)); },
        [](SearchQuery& q) { q.modifiedBefore = TimePoint(seconds(5)); },
        [](SearchQuery& q) { q.maxDepth = 3; },
        [](SearchQuery& q) { q.includeHidden = true; },
        [](SearchQuery& q) { q.contentSizeCap.reset(); },
        [](SearchQuery& q) { q.cloudRoots.clear(); },
    };
    const SearchQuery base = freshQuery();
    EXPECT_EQ(std::hash<SearchQuery>{}(base), std::hash<SearchQuery>{}(freshQuery()));
    std::vector<std::size_t> hashes{std::hash<SearchQuery>{}(base)};
    for (std::size_t i = 0; i < edits.size(); ++i) {
        SearchQuery changed = base;
        edits[i](changed);
        EXPECT_NE(changed, base) << i;
        hashes.push_back(std::hash<SearchQuery>{}(changed));
    }
    std::sort(hashes.begin(), hashes.end());
    EXPECT_EQ(std::adjacent_find(hashes.begin(), hashes.end()), hashes.end());
}

template <class T>
void expectDistinctAndHashedApart(const std::vector<T>& values) {
    for (std::size_t i = 0; i < values.size(); ++i) {
        EXPECT_EQ(values[i], T(values[i]));
        for (std::size_t j = i + 1; j < values.size(); ++j) {
            EXPECT_NE(values[i], values[j]) << i << " " << j;
            EXPECT_NE(std::hash<T>{}(values[i]), std::hash<T>{}(values[j])) << i << " " << j;
        }
    }
}

TEST(SearchEvents, EqualityAndHashing) {
    const FSPath p = FSPath::local("/data/a");
    filekitcore::FileItem item;
    item.name = "a";
    item.logicalSize = 10;
    filekitcore::FileItem bigger = item;
    bigger.logicalSize = 11;
    const SearchHit hit{p, item, {"a"}, 1};
    EXPECT_EQ(hit, (SearchHit{p, item, {"a"}, 1}));
    EXPECT_EQ(std::hash<SearchHit>{}(hit), std::hash<SearchHit>{}(SearchHit{p, item, {"a"}, 1}));
    expectDistinctAndHashedApart<SearchHit>({hit, {p, bigger, {"a"}, 1}, {FSPath::local("/data/b"), item, {"a"}, 1},
                                             {p, item, {"x", "a"}, 1}, {p, item, {"a"}, 2}});

    using Reason = SkippedDirectory::Reason;
    expectDistinctAndHashedApart<SkippedDirectory>({{p, std::nullopt, Reason::unreadable},
                                                    {p, 0, Reason::unreadable},
                                                    {p, EACCES, Reason::unreadable},
                                                    {p, std::nullopt, Reason::truncated},
                                                    {p, ETIMEDOUT, Reason::timedOut},
                                                    {FSPath::local("/x"), std::nullopt, Reason::unreadable}});

    expectDistinctAndHashedApart<SearchProgress>({{1, 2, p}, {2, 2, p}, {1, 3, p}, {1, 2, FSPath::local("/y")}});

    const SearchSummary summary{5, 3, 40, {{p, EACCES, Reason::unreadable}}, 1, 5, 2, 1};
    expectDistinctAndHashedApart<SearchSummary>({summary,
                                                 {6, 3, 40, {{p, EACCES, Reason::unreadable}}, 1, 5, 2, 1},
                                                 {5, 3, 40, {}, 1, 5, 2, 1},
                                                 {5, 3, 40, {{p, std::nullopt, Reason::unreadable}}, 1, 5, 2, 1},
                                                 {5, 3, 40, {{p, EACCES, Reason::unreadable}}, 1, 5, 2, 0},
                                                 SearchSummary{}});
    EXPECT_EQ(summary.contentSkipped - summary.contentTimedOut - summary.contentSuspended, 2);

    expectDistinctAndHashedApart<SearchError>({SearchError::stalled(17), SearchError::stalled(18),
                                               SearchError::rootUnreadable(p, EACCES),
                                               SearchError::rootUnreadable(p, std::nullopt),
                                               SearchError::rootUnreadable(p, 0)});
    expectDistinctAndHashedApart<SearchQueryError>({SearchQueryError::invalidRegex("("),
                                                    SearchQueryError::invalidRegex("["),
                                                    SearchQueryError::of(Kind::sizeRangeInverted),
                                                    SearchQueryError::of(Kind::contentSearchUnavailable)});
}

TEST(SearchEvents, ErrorsTravelAsAStreamFailure) {
    const filekitcore::AnyError timedOut = SearchError::rootUnreadable(FSPath::local("/r"), ETIMEDOUT);
    ASSERT_NE(timedOut.as<SearchError>(), nullptr);
    EXPECT_EQ(timedOut.errnoValue(), std::optional<std::int32_t>(ETIMEDOUT));
    EXPECT_EQ(filekitcore::AnyError(SearchError::stalled(17)).errnoValue(), std::nullopt);
    const filekitcore::AnyError invalid = SearchQueryError::invalidRegex("(");
    EXPECT_EQ(invalid, filekitcore::AnyError(SearchQueryError::invalidRegex("(")));
    EXPECT_FALSE(invalid == filekitcore::AnyError(SearchQueryError::invalidRegex(")")));

    SearchEvent event = SearchSummary{};
    EXPECT_TRUE(std::holds_alternative<SearchSummary>(event));
}

}  // namespace ZORVIK_UNITY_ID
}  // namespace zorvik::search
