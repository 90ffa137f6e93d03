#include "Search/SearchEvent.h"

#include "Search/HashFields.h"

#include <fmt/format.h>

namespace zorvik::search {

std::string SearchError::describe() const {
    if (kind == Kind::stalled) return fmt::format("stalled with {} timed-out listings", timeouts);
    return rootErrno ? fmt::format("root unreadable (errno {})", *rootErrno) : "root unreadable";
}

}  // namespace zorvik::search

using zorvik::filekitcore::hashCombine;
using zorvik::filekitcore::hashField;
using zorvik::search::detail::hashOptional;

std::size_t std::hash<zorvik::search::SearchHit>::operator()(const zorvik::search::SearchHit& hit) const noexcept {
    std::size_t seed = 0;
    hashField(seed, hit.path);
    hashField(seed, hit.item);
    hashCombine(seed, hit.relativePath.size());
    for (const auto& name : hit.relativePath) hashField(seed, name);
    hashField(seed, hit.depth);
    return seed;
}

std::size_t std::hash<zorvik::search::SearchProgress>::operator()(
    const zorvik::search::SearchProgress& progress) const noexcept {
    std::size_t seed = 0;
    hashField(seed, progress.directoriesVisited);
    hashField(seed, progress.entriesSeen);
    hashField(seed, progress.currentDirectory);
    return seed;
}

std::size_t std::hash<zorvik::search::SkippedDirectory>::operator()(
    const zorvik::search::SkippedDirectory& skipped) const noexcept {
    std::size_t seed = 0;
    hashField(seed, skipped.path);
    hashOptional(seed, skipped.errnoValue);
    hashField(seed, skipped.reason);
    return seed;
}

std::size_t std::hash<zorvik::search::SearchSummary>::operator()(
    const zorvik::search::SearchSummary& summary) const noexcept {
    std::size_t seed = 0;
    hashField(seed, summary.matches);
    hashField(seed, summary.directoriesVisited);
    hashField(seed, summary.entriesSeen);
    hashCombine(seed, summary.skippedDirectories.size());
    for (const auto& skipped : summary.skippedDirectories) hashField(seed, skipped);
    hashField(seed, summary.skippedEntries);
    hashField(seed, summary.contentSkipped);
    hashField(seed, summary.contentTimedOut);
    hashField(seed, summary.contentSuspended);
    return seed;
}

std::size_t std::hash<zorvik::search::SearchError>::operator()(const zorvik::search::SearchError& error) const noexcept {
    std::size_t seed = 0;
    hashField(seed, error.kind);
    hashField(seed, error.root);
    hashOptional(seed, error.rootErrno);
    hashField(seed, error.timeouts);
    return seed;
}
