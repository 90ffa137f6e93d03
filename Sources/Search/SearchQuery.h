#pragma once
// What a file search is asked for: the folder where the walk starts, the criteria an entry must
// meet, the optional content test and the limits of the walk, and why a query can be refused.

#include "FileKitCore/AnyError.h"
#include "FileKitCore/Paths/FSPath.h"

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace zorvik::search {

// The content test of a query: a literal text or a regular expression.
struct ContentQuery {
    std::string text;
    bool isRegex = false;
    bool caseSensitive = false;

    ContentQuery(std::string text, bool isRegex, bool caseSensitive)
        : text(std::move(text)), isRegex(isRegex), caseSensitive(caseSensitive) {}

    bool operator==(const ContentQuery&) const = default;
};

// Why a query is refused. Travels as the failure of a search's event stream.
struct SearchQueryError final : filekitcore::ErrorOf<SearchQueryError> {
    enum class Kind : std::uint8_t {
        invalidRegex,                         // `pattern` holds the unchanged content text
        sizeRangeInverted,
        depthBelowOne,
        contentCapBelowClassificationWindow,  // a cap other than 0 below 4096 bytes
        contentSearchUnavailable,             // a content test against a flat listing (archives)
    };
    Kind kind = Kind::sizeRangeInverted;
    std::string pattern;  // invalidRegex only

    static SearchQueryError invalidRegex(std::string pattern) { return {Kind::invalidRegex, std::move(pattern)}; }
    static SearchQueryError of(Kind kind) { return {kind, {}}; }

    std::string describe() const override;
    bool operator==(const SearchQueryError&) const = default;

private:
    SearchQueryError(Kind kind, std::string pattern) : kind(kind), pattern(std::move(pattern)) {}
};

struct SearchQuery {
    // The largest content that is read by default: 32 MiB.
    static constexpr std::int64_t defaultContentSizeCap = 32 * 1024 * 1024;

    filekitcore::FSPath root;
    std::string namePattern;  // as typed; empty or white space matches every name
    std::optional<ContentQuery> content;
    std::optional<std::int64_t> minSize;  // inclusive, regular files only
    std::optional<std::int64_t> maxSize;  // inclusive, regular files only
    std::optional<std::chrono::system_clock::time_point> modifiedAfter;   // inclusive
    std::optional<std::chrono::system_clock::time_point> modifiedBefore;  // inclusive
    std::optional<std::int64_t> maxDepth;  // the root's own entries are level 1; none: no limit
    bool includeHidden = false;
    std::optional<std::int64_t> contentSizeCap = defaultContentSizeCap;  // none: no cap
    std::vector<filekitcore::FSPath> cloudRoots;

    SearchQuery() = delete;
    explicit SearchQuery(filekitcore::FSPath root);

    // The first broken rule, in this order: a regular expression that does not compile, an
    // inverted size range, a depth below 1, a content cap other than 0 below 4096 bytes.
    // Nothing else is looked at.
    std::expected<void, SearchQueryError> validate() const;

    bool operator==(const SearchQuery&) const = default;

    // "<home>/Library/Mobile Documents" and "<home>/Library/CloudStorage", local and absolute,
    // built once; the home is the user's passwd entry, else $HOME. Such folders do not exist on
    // Linux desktops, so they cost nothing there.
    static const std::vector<filekitcore::FSPath>& defaultCloudRoots();
};

}  // namespace zorvik::search

template <>
struct std::hash<zorvik::search::ContentQuery> {
    std::size_t operator()(const zorvik::search::ContentQuery& query) const noexcept;
};
template <>
struct std::hash<zorvik::search::SearchQuery> {
    std::size_t operator()(const zorvik::search::SearchQuery& query) const noexcept;
};
template <>
struct std::hash<zorvik::search::SearchQueryError> {
    std::size_t operator()(const zorvik::search::SearchQueryError& error) const noexcept;
};
