#pragma once
// The values one search run produces (hits, progress, the closing summary with the folders that
// were not searched) and the failures that end a run.

#include "FileKitCore/AnyError.h"
#include "FileKitCore/Paths/FSPath.h"
#include "FileKitCore/Paths/FileItem.h"

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace zorvik::search {

// One entry that meets every criterion of the query.
struct SearchHit {
    filekitcore::FSPath path;               // below the root path the query names
    filekitcore::FileItem item;             // as its folder's listing delivered it
    std::vector<std::string> relativePath;  // names below the root, the entry's own last; never empty
    std::int64_t depth = 1;                 // relativePath's length

    bool operator==(const SearchHit&) const = default;
};

struct SearchProgress {
    std::int64_t directoriesVisited = 0;  // the root included
    std::int64_t entriesSeen = 0;
    filekitcore::FSPath currentDirectory;

    bool operator==(const SearchProgress&) const = default;
};

// A folder below the root that was not searched.
struct SkippedDirectory {
    enum class Reason : std::uint8_t {
        unreadable,     // its listing failed (errno when the error carried one)
        truncated,      // its listing ended without its closing summary
        otherDevice,    // another device than the root's
        dataless,       // its content is not present locally
        cloudProvider,  // inside one of the query's cloud roots
        timedOut,       // its listing did not finish in time (ETIMEDOUT)
    };
    filekitcore::FSPath path;
    std::optional<std::int32_t> errnoValue;  // an absent number differs from every number, 0 included
    Reason reason = Reason::unreadable;

    bool operator==(const SkippedDirectory&) const = default;
};

// The closing counters of a completed run. contentTimedOut + contentSuspended <= contentSkipped.
struct SearchSummary {
    std::int64_t matches = 0;
    std::int64_t directoriesVisited = 0;
    std::int64_t entriesSeen = 0;
    std::vector<SkippedDirectory> skippedDirectories;  // in the order met
    std::int64_t skippedEntries = 0;
    std::int64_t contentSkipped = 0;
    std::int64_t contentTimedOut = 0;
    std::int64_t contentSuspended = 0;

    bool operator==(const SearchSummary&) const = default;
};

// match and progress in any interleaving, then at most one end, always last. No equality.
using SearchEvent = std::variant<SearchHit, SearchProgress, SearchSummary>;

// Why a run could not go on. Travels as the failure of a search's event stream.
struct SearchError final : filekitcore::ErrorOf<SearchError> {
    enum class Kind : std::uint8_t {
        rootUnreadable,  // `root` and its errno (ETIMEDOUT for a timed-out root listing)
        stalled,         // `timeouts`: outstanding timed-out listings, more than 16
    };
    Kind kind = Kind::rootUnreadable;
    filekitcore::FSPath root;
    std::optional<std::int32_t> rootErrno;
    std::int64_t timeouts = 0;

    static SearchError rootUnreadable(filekitcore::FSPath root, std::optional<std::int32_t> errnoValue) {
        SearchError error;
        error.kind = Kind::rootUnreadable;
        error.root = std::move(root);
        error.rootErrno = errnoValue;
        return error;
    }
    static SearchError stalled(std::int64_t timeouts) {
        SearchError error;
        error.kind = Kind::stalled;
        error.timeouts = timeouts;
        return error;
    }

    std::optional<std::int32_t> errnoValue() const override {
        return kind == Kind::rootUnreadable ? rootErrno : std::nullopt;
    }
    std::string describe() const override;
    bool operator==(const SearchError&) const = default;

private:
    SearchError() = default;
};

}  // namespace zorvik::search

template <>
struct std::hash<zorvik::search::SearchHit> {
    std::size_t operator()(const zorvik::search::SearchHit& hit) const noexcept;
};
template <>
struct std::hash<zorvik::search::SearchProgress> {
    std::size_t operator()(const zorvik::search::SearchProgress& progress) const noexcept;
};
template <>
struct std::hash<zorvik::search::SkippedDirectory> {
    std::size_t operator()(const zorvik::search::SkippedDirectory& skipped) const noexcept;
};
template <>
struct std::hash<zorvik::search::SearchSummary> {
    std::size_t operator()(const zorvik::search::SearchSummary& summary) const noexcept;
};
template <>
struct std::hash<zorvik::search::SearchError> {
    std::size_t operator()(const zorvik::search::SearchError& error) const noexcept;
};
