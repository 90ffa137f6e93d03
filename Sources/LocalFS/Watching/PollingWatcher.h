#pragma once
// Watches a folder by reading it at a fixed interval and comparing a fingerprint of its entries
// (names, sizes, modification times) with the previous one. Reports only that the folder changed.
//
// The first fingerprint is taken at start; a folder that is missing then is reported at once. A
// folder that disappears is reported once, and once more when it comes back.

#include "FileKitCore/Concurrency/Clock.h"
#include "FileKitCore/Paths/FSPath.h"
#include "LocalFS/Watching/WatchSink.h"

#include <cstdint>
#include <memory>
#include <optional>

namespace zorvik::localfs {

class PollingWatcher {
public:
    struct Options {
        // The clock the interval is slept on; the continuous clock when none.
        filekitcore::Clock* clock = nullptr;
        // Notices go here instead of to changes().
        std::optional<WatchSink::Continuation> output;
        // Whether a folder missing at start is reported at once.
        bool reportsMissingAtStart = true;
    };

    PollingWatcher(filekitcore::FSPath path, filekitcore::ClockDuration interval);
    PollingWatcher(filekitcore::FSPath path, filekitcore::ClockDuration interval, Options options);
    // Stops. Waits for the polling thread unless it is reading the folder, which may block on a
    // stalled mount: then the thread is left to end by itself.
    ~PollingWatcher();
    PollingWatcher(const PollingWatcher&) = delete;
    PollingWatcher& operator=(const PollingWatcher&) = delete;

    // Starts polling on a thread of its own; returns at once. Does nothing when already started
    // or stopped.
    void start();
    // Ends polling and finishes changes(); any number of times, from any thread.
    void stop();

    const filekitcore::FSPath& path() const { return path_; }
    filekitcore::ClockDuration interval() const { return interval_; }
    filekitcore::Stream<filekitcore::FSChange>& changes() { return sink_.changes(); }

private:
    struct State;
    static std::optional<std::int64_t> fingerprint(const filekitcore::FSPath& path);
    static void run(std::shared_ptr<State> state);

    filekitcore::FSPath path_;
    filekitcore::ClockDuration interval_;
    WatchSink sink_;
    std::shared_ptr<State> state_;
};

}  // namespace zorvik::localfs
