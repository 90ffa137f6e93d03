#pragma once
// The clock of one connect attempt: it stands still while the attempt waits for the user, so
// that every deadline measured on it moves back by the time a prompt was open.
//
// Instants count from the clock's creation. pause() and resume() nest and may come from any
// thread. A sleeper never polls: while the clock runs it sleeps on the base clock for the time
// that remains, and every stop or restart of the clock wakes it to recompute.

#include "FileKitCore/Concurrency/Clock.h"

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <stop_token>

namespace zorvik::remotefs {

class ConnectAttemptClock final : public filekitcore::Clock {
public:
    // `base` (the manager's clock) must outlive this clock.
    explicit ConnectAttemptClock(filekitcore::Clock& base);
    ConnectAttemptClock(const ConnectAttemptClock&) = delete;
    ConnectAttemptClock& operator=(const ConnectAttemptClock&) = delete;

    // Attempt time since creation, paused intervals left out.
    filekitcore::ClockInstant now() const override;
    bool sleepUntil(filekitcore::ClockInstant deadline, std::stop_token stop) override;

    // Stops the clock; nested calls only count.
    void pause();
    // Undoes one pause(); one without a matching pause() is ignored.
    void resume();

    bool isPaused() const;
    // Counts the stops and restarts of the clock.
    std::uint64_t generation() const;
    // Returns once the generation differs from `after` (at once when it already does) or `stop`
    // is requested.
    void waitForChange(std::uint64_t after, std::stop_token stop);

private:
    filekitcore::ClockDuration baseElapsed() const;
    filekitcore::ClockDuration attemptTime() const;  // with lock_ held
    // Takes the registered sleepers out; with lock_ held, after the generation moved.
    std::map<std::uint64_t, std::stop_source> takeSleepers();

    filekitcore::Clock& base_;
    const filekitcore::ClockInstant start_;

    mutable std::mutex lock_;
    std::condition_variable_any changed_;
    std::int64_t pauses_ = 0;
    std::optional<filekitcore::ClockDuration> pausedAt_;
    filekitcore::ClockDuration pausedTotal_{0};
    std::uint64_t generation_ = 0;
    // Sleepers on the base clock, woken by stopping their source when the generation moves.
    std::map<std::uint64_t, std::stop_source> sleepers_;
    std::uint64_t nextSleeper_ = 0;
};

}  // namespace zorvik::remotefs
