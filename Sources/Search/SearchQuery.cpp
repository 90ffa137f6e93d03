#include "Search/SearchQuery.h"

#include "Search/HashFields.h"
#include "FileKitCore/Text/Regex.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace zorvik::search {

namespace {

std::string homeFolder() {
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::string buffer(size > 0 ? static_cast<std::size_t>(size) : 16384, '\0');
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr && found->pw_dir[0] != '\0') {
        return found->pw_dir;
    }
    const char* home = std::getenv("HOME");
    return home != nullptr ? home : "";
}

}  // namespace

SearchQuery::SearchQuery(filekitcore::FSPath root) : root(std::move(root)), cloudRoots(defaultCloudRoots()) {}

std::expected<void, SearchQueryError> SearchQuery::validate() const {
    if (content && content->isRegex && !filekitcore::Regex::compile(content->text))
        return std::unexpected(SearchQueryError::invalidRegex(content->text));
    if (minSize && maxSize && *maxSize < *minSize)
        return std::unexpected(SearchQueryError::of(SearchQueryError::Kind::sizeRangeInverted));
    if (maxDepth && *maxDepth <= 0) return std::unexpected(SearchQueryError::of(SearchQueryError::Kind::depthBelowOne));
    if (contentSizeCap && *contentSizeCap != 0 && *contentSizeCap < 4096)
        return std::unexpected(SearchQueryError::of(SearchQueryError::Kind::contentCapBelowClassificationWindow));
    return {};
}

std::string SearchQueryError::describe() const {
    switch (kind) {
    case Kind::invalidRegex: return "invalid regular expression";
    case Kind::sizeRangeInverted: return "size range inverted";
    case Kind::depthBelowOne: return "depth below one";
    case Kind::contentCapBelowClassificationWindow: return "content cap below the classification window";
    case Kind::contentSearchUnavailable: return "content search unavailable";
    }
    return "invalid query";
}

const std::vector<filekitcore::FSPath>& SearchQuery::defaultCloudRoots() {
    static const std::vector<filekitcore::FSPath> roots = [] {
        const filekitcore::FSPath home = filekitcore::FSPath::local(homeFolder());
        const filekitcore::FSPath library = home.appending("Library");
        return std::vector<filekitcore::FSPath>{library.appending("Mobile Documents"),
                                                library.appending("CloudStorage")};
    }();
    return roots;
}

}  // namespace zorvik::search

std::size_t std::hash<zorvik::search::ContentQuery>::operator()(const zorvik::search::ContentQuery& query) const noexcept {
    std::size_t seed = 0;
    zorvik::filekitcore::hashField(seed, query.text);
    zorvik::filekitcore::hashField(seed, query.isRegex);
    zorvik::filekitcore::hashField(seed, query.caseSensitive);
    return seed;
}

std::size_t std::hash<zorvik::search::SearchQuery>::operator()(const zorvik::search::SearchQuery& query) const noexcept {
    using zorvik::filekitcore::hashCombine;
    using zorvik::filekitcore::hashField;
    using zorvik::search::detail::hashOptional;
    using zorvik::search::detail::hashOptionalTime;
    std::size_t seed = 0;
    hashField(seed, query.root);
    hashField(seed, query.namePattern);
    hashOptional(seed, query.content);
    hashOptional(seed, query.minSize);
    hashOptional(seed, query.maxSize);
    hashOptionalTime(seed, query.modifiedAfter);
    hashOptionalTime(seed, query.modifiedBefore);
    hashOptional(seed, query.maxDepth);
    hashField(seed, query.includeHidden);
    hashOptional(seed, query.contentSizeCap);
    hashCombine(seed, query.cloudRoots.size());
    for (const auto& path : query.cloudRoots) hashField(seed, path);
    return seed;
}

std::size_t std::hash<zorvik::search::SearchQueryError>::operator()(
    const zorvik::search::SearchQueryError& error) const noexcept {
    std::size_t seed = 0;
    zorvik::filekitcore::hashField(seed, error.kind);
    zorvik::filekitcore::hashField(seed, error.pattern);
    return seed;
}
