#pragma once
// The walk of one search: the folder tree below the query's root, depth first and without
// recursion, through any file system. Every folder is listed under a time limit on the shared
// listing pool while the walk's own thread keeps the time; where the file system lists the root's
// volume on the calling thread (filekitcore::DirectListing: a local disk, whose listings end by
// themselves), the walk lists each folder itself instead, through the open folder above it. Every
// visible entry is tested against the name, size and date criteria; candidate files of a content
// search are tested on the scan pool, at most four at a time: those of a folder open on the walk's
// thread go together, by the literal test, and the walk tests them itself when the pool is full or
// has not begun them by the end. Hits, throttled progress and the closing summary go to `emit`,
// always from the walk's thread, one at a time.

#include "FileKitCore/AnyError.h"
#include "FileKitCore/Concurrency/Clock.h"
#include "FileKitCore/Listing.h"
#include "FileKitCore/Paths/FSPath.h"
#include "FileKitCore/Paths/FileItem.h"
#include "Search/ContentScanner.h"
#include "Search/SearchEvent.h"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace zorvik::filekitcore {
class FileSystem;
class NamePattern;
}  // namespace zorvik::filekitcore

namespace zorvik::search {

class PendingListings;
class PendingMatches;
struct SearchQuery;

// One listed folder on the walk's stack.
struct WalkFrame {
    filekitcore::FSPath path;
    std::vector<std::string> relativePath;  // names below the root; empty for the root
    std::int64_t depth = 0;                 // 0 for the root
    std::vector<filekitcore::FileItem> children;  // in listing order, unusable names dropped
    std::size_t index = 0;                  // the next child to examine

    bool operator==(const WalkFrame&) const = default;
};

// How listing one folder ended.
struct ListOutcome {
    struct Listed {
        WalkFrame frame;
        std::int64_t skippedCount = 0;  // what the backend left out plus the dropped names
        bool operator==(const Listed&) const = default;
    };
    struct Skipped {
        std::optional<std::int32_t> errnoValue;
        SkippedDirectory::Reason reason = SkippedDirectory::Reason::unreadable;  // unreadable, truncated, timedOut
        bool operator==(const Skipped&) const = default;
    };
    struct Cancelled {
        bool operator==(const Cancelled&) const = default;
    };
    std::variant<Listed, Skipped, Cancelled> value;

    static ListOutcome listed(WalkFrame frame, std::int64_t skippedCount) { return {Listed{std::move(frame), skippedCount}}; }
    static ListOutcome skipped(std::optional<std::int32_t> e, SkippedDirectory::Reason reason) {
        return {Skipped{e, reason}};
    }
    static ListOutcome cancelled() { return {Cancelled{}}; }
    bool operator==(const ListOutcome&) const = default;
};

struct SearchWalker {
    SearchWalker() = delete;

    using Frame = WalkFrame;
    using ListOutcome = search::ListOutcome;

    using Emit = std::function<void(SearchEvent)>;

    // The pool every timed listing of the process runs on. A hung listing keeps its thread; the
    // cap is above the stall limit, so that a run can see enough of its own listings hang.
    static constexpr std::size_t listingThreads = 32;
    // Timed-out listings still hanging above which a run stops as stalled.
    static constexpr std::int64_t stallLimit = 16;
    // Content tests of one run in flight at once.
    static constexpr std::int64_t maxContentTestsInFlight = 4;

    // Lists `path` on the listing pool, in a child of the calling thread's context (so with its
    // request lane), while the calling thread sleeps on `clock` until the listing delivers or
    // `timeout` passes. A listing that loses keeps running; it holds one of `pending` until it
    // returns. A stop of the calling context ends the wait with `cancelled`. Never fails.
    static ListOutcome performListing(const filekitcore::FSPath& path, std::vector<std::string> relativePath,
                                      std::int64_t depth, const std::shared_ptr<filekitcore::FileSystem>& via,
                                      filekitcore::ClockDuration timeout, filekitcore::Clock& clock,
                                      const std::shared_ptr<PendingListings>& pending,
                                      const filekitcore::ListingOptions& options = {});
    // Reads the folder to its end on the calling thread, in its current context.
    static ListOutcome readListing(const filekitcore::FSPath& path, std::vector<std::string> relativePath,
                                   std::int64_t depth, filekitcore::FileSystem& via,
                                   const filekitcore::ListingOptions& options = {});

    // Walks below `query.root` (already validated) in the calling thread's context. Returns after
    // the `end` event, or silently when cancelled; fails with SearchError::rootUnreadable or
    // SearchError::stalled, or with a CancellationError while the root is examined.
    static std::expected<void, filekitcore::AnyError> run(const SearchQuery& query,
                                                          const std::shared_ptr<filekitcore::FileSystem>& via,
                                                          filekitcore::ClockDuration progressInterval,
                                                          filekitcore::ClockDuration listTimeout,
                                                          filekitcore::ClockDuration regexMatchTimeout,
                                                          filekitcore::Clock& clock,
                                                          const std::shared_ptr<PendingMatches>& pendingMatches,
                                                          const ContentScanner::Test& match, const Emit& emit);

    // Whether the walk uses more of an entry than its name and kind: for a folder, which it may
    // enter, and for a name that matches `pattern`; every other entry is no hit whatever else it is.
    static filekitcore::ListingOptions::EntryFilter examinedEntries(std::shared_ptr<const filekitcore::NamePattern> pattern);

    // The name, size and date test of one entry.
    static bool matchesCriteria(const filekitcore::FileItem& item, const filekitcore::NamePattern& pattern,
                                const SearchQuery& query);
};

}  // namespace zorvik::search
