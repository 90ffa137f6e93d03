#pragma once
// Running a function on the main thread after a delay measured on an injectable clock.
//
// schedule() notes the deadline (the clock's now() plus the duration) at once. One waiting
// thread per clock, from a small shared pool, sleeps towards the earliest deadline of that clock
// and, when it is reached, posts the function to its main queue; delays due together are posted
// in deadline order, equal deadlines in the order they were scheduled. The handle cancels: a
// cancelled delay never runs, even when its function was already posted and waits in the queue.
//
// The clock and the main queue must outlive every delay scheduled on them until it ran or was
// cancelled; once cancel() returns, no waiting thread touches the clock for that delay again.

#include "FileKitCore/Concurrency/Clock.h"

#include <chrono>
#include <functional>
#include <memory>

namespace zorvik::filekitcore {

class MainQueue;

class MainQueueDelay {
public:
    struct Entry;

    // The scheduled delay. Dropping the handle cancels it, as cancel() does.
    class Handle {
    public:
        Handle() = default;
        ~Handle();
        Handle(Handle&& other) noexcept;
        Handle& operator=(Handle&& other) noexcept;
        Handle(const Handle&) = delete;
        Handle& operator=(const Handle&) = delete;

        // Thread-safe and idempotent. Does nothing once the function has run.
        void cancel();
        // Scheduled, neither run nor cancelled.
        bool isPending() const;

    private:
        friend class MainQueueDelay;
        explicit Handle(std::shared_ptr<Entry> entry);
        std::shared_ptr<Entry> entry_;
    };

    MainQueueDelay() = delete;

    // `fn` runs on the main thread (through `main`) once `duration` passed on `clock`.
    [[nodiscard]] static Handle schedule(Clock& clock, ClockDuration duration, MainQueue& main,
                                         std::function<void()> fn);

    // Blocks until every delay on `clock` that is due by its now() was posted to its queue, or
    // `timeout` of real time passed (false then). For tests that move a manual clock.
    static bool settle(Clock& clock, std::chrono::milliseconds timeout);
};

}  // namespace zorvik::filekitcore
