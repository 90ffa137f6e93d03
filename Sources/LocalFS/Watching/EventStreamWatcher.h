#pragma once
// Watches a folder through kernel file events and reports, on a stream of its own, that the
// folder's listing may have changed. What counts: anything about the folder itself or its direct
// entries; entries created, removed or renamed inside a direct subfolder (that changes the
// subfolder's modification time, which the listing shows); lost events; volumes mounted or
// unmounted at or below the folder. Everything deeper is never even watched, so busy subtrees
// cost nothing.
//
// Notices are coalesced: the first relevant change after a quiet spell is reported at once, later
// ones once per `latency`. A folder that is missing at start is reported at once and then polled,
// as is a folder that is deleted or moved away while watched. Each direct subfolder takes one
// kernel watch; beyond `subfolderWatchLimit` of them, or when the system's watch limit is reached,
// a poll every 2 s stands in for the subfolders without a watch.

#include "FileKitCore/Concurrency/Clock.h"
#include "FileKitCore/Concurrency/WatchArming.h"
#include "FileKitCore/Paths/FSPath.h"
#include "LocalFS/Watching/WatchSink.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

namespace zorvik::localfs {

class EventStreamWatcher {
public:
    static constexpr filekitcore::ClockDuration defaultLatency = std::chrono::milliseconds(50);
    static constexpr std::size_t defaultSubfolderWatchLimit = 1024;
    static constexpr filekitcore::ClockDuration fallbackPollInterval = std::chrono::seconds(2);

    struct Options {
        // The clock of the coalescing latency and of a fallback poll; the continuous clock when none.
        filekitcore::Clock* clock = nullptr;
        // Notices go here instead of to changes().
        std::optional<WatchSink::Continuation> output;
        std::size_t subfolderWatchLimit = defaultSubfolderWatchLimit;
        // Armed once the watches are set. When the caller's listing had not begun to read by
        // then, `since` is not looked back to: the listing sees what came before.
        std::shared_ptr<filekitcore::WatchArming::Ticket> arming = nullptr;
    };

    // `since`: an identifier from currentEventID(), taken before the caller listed the folder.
    // When the folder changed after that moment, one notice follows as soon as the watch is set
    // (examining every entry's change time).
    EventStreamWatcher(filekitcore::FSPath path, filekitcore::ClockDuration latency,
                       std::optional<std::uint64_t> since);
    EventStreamWatcher(filekitcore::FSPath path, filekitcore::ClockDuration latency,
                       std::optional<std::uint64_t> since, Options options);
    // Stops and waits for the watcher's thread.
    ~EventStreamWatcher();
    EventStreamWatcher(const EventStreamWatcher&) = delete;
    EventStreamWatcher& operator=(const EventStreamWatcher&) = delete;

    // Both return at once; the work runs on the watcher's thread. start() does nothing when
    // already started or stopped; stop() may be called any number of times, from any thread, and
    // finishes changes().
    void start();
    void stop();

    const filekitcore::FSPath& path() const { return path_; }
    filekitcore::Stream<filekitcore::FSChange>& changes() { return sink_.changes(); }

    // Blocks until the watches are set (or polling took over), at most `guard` of real time.
    bool waitUntilArmed(std::chrono::milliseconds guard) const;
    // Reading rounds completed so far; each round reads what the kernel queued and decides on
    // at most one notice.
    std::uint64_t roundsCompleted() const;
    bool waitForRounds(std::uint64_t rounds, std::chrono::milliseconds guard) const;
    // Whether a poll runs, for the whole folder or for the subfolders without a watch.
    bool isPolling() const;

    // A point in time that `since` understands: nanoseconds of the coarse real-time clock, the
    // clock that file change times are taken from.
    static std::uint64_t currentEventID();

    // The relevance filter. `origin` tells which watch reported the event.
    enum class EventOrigin { folder, subfolder, other };
    struct WatchEvent {
        EventOrigin origin = EventOrigin::other;
        std::uint32_t mask = 0;
    };
    static bool concernsWatchedDirectory(const WatchEvent& event);

private:
    struct State;
    class Runner;

    filekitcore::FSPath path_;
    WatchSink sink_;
    std::shared_ptr<State> state_;
};

}  // namespace zorvik::localfs
