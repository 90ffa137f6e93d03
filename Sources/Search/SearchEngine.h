#pragma once
// The file search engine: a query becomes a running search whose hits, progress and closing
// summary arrive through a stream, and the time limits that the folder comparison and the
// batch-rename preview share.
//
// A search runs on a worker of its own under a fresh root context (nothing of the caller's is
// inherited); the stream's buffer is unbounded, so the search never waits for its consumer.
// Dropping or stopping the stream stops the search. A completed search ends its stream after
// the `end` event (a SearchSummary); a stopped one ends normally without it; a failed one ends
// with its error (SearchQueryError, SearchError).

#include "FileKitCore/Concurrency/Clock.h"
#include "FileKitCore/Concurrency/Stream.h"
#include "Search/SearchEvent.h"

#include <chrono>
#include <cstdint>
#include <memory>

namespace zorvik::filekitcore {
class FileSystem;
class FlatEntryListing;
}  // namespace zorvik::filekitcore

namespace zorvik::search {

struct SearchQuery;

struct SearchEngine {
    SearchEngine() = delete;

    // How long one folder listing may take before it counts as not answering.
    static constexpr std::chrono::seconds defaultListTimeout{5};
    // How long one regular-expression test of a file's text may take.
    static constexpr std::chrono::seconds defaultRegexMatchTimeout{2};
    // Abandoned regular-expression tests still running at which new ones are refused.
    static constexpr std::int64_t maxPendingRegexTimeouts = 4;

    // Walks the tree below the query's root folder by folder. Requests to servers go through the
    // background lane. All three durations are measured on `clock`.
    static filekitcore::Stream<SearchEvent> run(const SearchQuery& query,
                                                std::shared_ptr<filekitcore::FileSystem> fileSystem,
                                                filekitcore::ClockDuration progressInterval,
                                                filekitcore::ClockDuration listTimeout,
                                                filekitcore::ClockDuration regexMatchTimeout,
                                                std::shared_ptr<filekitcore::Clock> clock);

    // Filters one listing of the whole subtree (archives): no content test, no progress.
    static filekitcore::Stream<SearchEvent> run(const SearchQuery& query,
                                                std::shared_ptr<filekitcore::FlatEntryListing> flat);

    // The machine's continuous clock, for the walking variant.
    static std::shared_ptr<filekitcore::Clock> continuousClock();
};

}  // namespace zorvik::search
