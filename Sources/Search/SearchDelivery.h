#pragma once
// Bringing one search run to the main thread: the run's events are gathered on a worker and
// handed over in deliveries — hits in batches (a full batch, or whatever is pending at each tick
// of the batch interval), progress at once, and the run's end — each delivery waiting until the
// main thread has absorbed it, so at most one is on its way at a time.
//
// The run's worker owns an event pump (reads the engine's stream) and a ticker (sleeps the batch
// interval on the injected clock); both feed one queue of beats that the worker takes in order.
// Stopping the run's context closes the queue: beats already in it are still delivered, later
// ones are dropped; the worker then stops its pump and ticker, waits for them and ends. Nothing
// here ever waits for the main thread except a delivery, and MainThreadHop releases a waiting
// delivery when its owner goes, so no pipeline thread outlives the store that started it.

#include "FileKitCore/AnyError.h"
#include "FileKitCore/Concurrency/Clock.h"
#include "FileKitCore/Concurrency/Stream.h"
#include "FileKitCore/Concurrency/TaskContext.h"
#include "Search/SearchEvent.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <variant>
#include <vector>

namespace zorvik::filekitcore {
class MainQueue;
}

namespace zorvik::search {

// Why a run failed, as the search window tells it.
struct SearchFailure {
    enum class Kind : std::uint8_t {
        root,             // at its root, or with an error that carries at most an errno
        tooManyTimeouts,  // too many folder listings hung
    };
    Kind kind = Kind::root;
    std::optional<std::int32_t> errnoValue;  // root only
    std::int64_t timeouts = 0;               // tooManyTimeouts only

    static SearchFailure root(std::optional<std::int32_t> e) { return {Kind::root, e, 0}; }
    static SearchFailure tooManyTimeouts(std::int64_t n) { return {Kind::tooManyTimeouts, std::nullopt, n}; }
    // stalled → tooManyTimeouts; rootUnreadable → root with its errno; any other error → root with
    // the error's errno, if it carries one.
    static SearchFailure of(const filekitcore::AnyError& error);
    bool operator==(const SearchFailure&) const = default;
};

struct SearchDelivery {
    struct Exhausted {  // the stream ended without its summary
        bool operator==(const Exhausted&) const = default;
    };
    using Value = std::variant<std::vector<SearchHit>, SearchProgress, SearchSummary, SearchFailure, Exhausted>;
    // Hands one delivery to the main thread and waits until it is absorbed; false when nobody
    // takes deliveries any longer.
    using Deliver = std::function<bool(Value)>;

    static constexpr std::int64_t defaultBatchSize = 200;
    static constexpr std::chrono::milliseconds defaultBatchInterval{16};

    // Runs the pipeline on a worker under a fresh root context, which is returned: stopping it
    // stops the run without waiting for anything.
    static filekitcore::TaskContext start(filekitcore::Stream<SearchEvent> events, std::int64_t batchSize,
                                          filekitcore::ClockDuration batchInterval,
                                          std::shared_ptr<filekitcore::Clock> clock, Deliver deliver);
    // The pipeline on the calling thread, in its current context. A batch size below 1 delivers
    // every hit alone.
    static void consume(filekitcore::Stream<SearchEvent> events, std::int64_t batchSize,
                        filekitcore::ClockDuration batchInterval, filekitcore::Clock& clock, const Deliver& deliver);
};

// A delivery's way to the main thread: post, then wait until the posted function has run.
// close() (on the main thread, when the owner goes) answers every waiting and later hop with false.
class MainThreadHop {
public:
    explicit MainThreadHop(filekitcore::MainQueue& queue) : queue_(queue) {}
    MainThreadHop(const MainThreadHop&) = delete;
    MainThreadHop& operator=(const MainThreadHop&) = delete;

    // From a worker: runs `absorb` on the main thread and returns its answer, or false when closed first.
    bool hop(std::function<bool()> absorb);
    void close();

private:
    struct Waiter;
    filekitcore::MainQueue& queue_;
    std::mutex mutex_;
    bool closed_ = false;
    std::vector<std::shared_ptr<Waiter>> waiting_;
};

}  // namespace zorvik::search
