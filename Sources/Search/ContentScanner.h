#pragma once
// Decides whether a candidate file's content satisfies the query's content test: reads it
// through the search's file system, classifies it as text or binary from its first 4096 bytes,
// decodes it and tests it. Regular-expression tests run under the match deadline; a file that
// delivers nothing for SearchEngine::defaultListTimeout on the clock counts as unreadable (a
// small file read directly on a local disk is not watched: such a read ends by itself).

#include "FileKitCore/Concurrency/Clock.h"
#include "FileKitCore/FileSystem.h"
#include "Search/ContentMatcher.h"
#include "Search/SearchEvent.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace zorvik::filekitcore {
class FileSystem;
}

namespace zorvik::search {

class PendingMatches;
class ReadStallWatcher;

enum class ContentSkipReason : std::uint8_t {
    tooLarge,        // above the cap, by its listed size or by the bytes read
    dataless,        // its content is held by a file provider; not opened
    binary,          // classified as binary, or not decodable as text
    unreadable,      // reading failed, ended short, stalled, or the scan was cancelled
    regexTimedOut,   // the regular expression did not finish within the deadline
    regexSuspended,  // refused: too many timed-out tests still run
};

struct ContentOutcome {
    enum class Kind : std::uint8_t { skipped, match, noMatch };
    Kind kind = Kind::noMatch;
    std::optional<ContentSkipReason> reason;  // skipped only

    static ContentOutcome skipped(ContentSkipReason why) { return {Kind::skipped, why}; }
    static ContentOutcome match() { return {Kind::match, std::nullopt}; }
    static ContentOutcome noMatch() { return {Kind::noMatch, std::nullopt}; }
    bool operator==(const ContentOutcome&) const = default;
};

struct ContentScanner {
    ContentScanner() = delete;

    // The bytes from which a file is classified; also the smallest content cap other than 0.
    static constexpr std::size_t classificationWindow = 4096;
    // The most that is reserved up front for a file's content.
    static constexpr std::int64_t reservationLimit = 32 * 1024 * 1024;
    // Files listed at most this large are read on the scanning thread where the file system can
    // (filekitcore::DirectReading); larger ones, and files elsewhere, through readContents.
    static constexpr std::int64_t directReadLimit = 1024 * 1024;

    // The counter of abandoned regular-expression tests that every search of the process shares.
    static const std::shared_ptr<PendingMatches>& sharedPending();

    // A replacement for the matcher's own test, given the decoded text.
    using Test = std::function<bool(const std::string&)>;

    // Runs in the caller's task (TaskContext::current()); never fails.
    static ContentOutcome scan(const SearchHit& hit, const ContentMatcher& matcher, std::optional<std::int64_t> cap,
                               filekitcore::ClockDuration regexMatchTimeout, filekitcore::Clock& clock,
                               const std::shared_ptr<PendingMatches>& pending, const Test& match,
                               filekitcore::FileSystem& fileSystem);
    // The same, with the read watched by `watcher` (a watcher on the same clock whose limit is
    // SearchEngine::defaultListTimeout) instead of a watcher of its own.
    static ContentOutcome scan(const SearchHit& hit, const ContentMatcher& matcher, std::optional<std::int64_t> cap,
                               filekitcore::ClockDuration regexMatchTimeout, filekitcore::Clock& clock,
                               const std::shared_ptr<PendingMatches>& pending, const Test& match,
                               filekitcore::FileSystem& fileSystem, ReadStallWatcher& watcher);
    // The test of the file `item` of the open folder `folder`, read through the folder on the
    // calling thread and unwatched (a read of a local disk ends by itself). With `examined`, `item`
    // is taken to hold the file's name and kind alone: the file is examined once open, its item put
    // in `*examined`, and read whatever its size. Without, a file listed above directReadLimit is
    // not read here. None where the file is not read so: test it with scan.
    static std::optional<ContentOutcome> scanIn(filekitcore::DirectListing::Folder& folder,
                                                const filekitcore::FileItem& item, const ContentMatcher& matcher,
                                                std::optional<std::int64_t> cap,
                                                filekitcore::ClockDuration regexMatchTimeout, filekitcore::Clock& clock,
                                                const std::shared_ptr<PendingMatches>& pending, const Test& match,
                                                std::optional<filekitcore::FileItem>* examined = nullptr);
};

}  // namespace zorvik::search

template <>
struct std::hash<zorvik::search::ContentOutcome> {
    std::size_t operator()(const zorvik::search::ContentOutcome& outcome) const noexcept {
        return static_cast<std::size_t>(outcome.kind) * 16 + (outcome.reason ? 1 + static_cast<std::size_t>(*outcome.reason) : 0);
    }
};
