#include "RemoteFS/Connections/ConnectAttemptClock.h"

#include <utility>

namespace zorvik::remotefs {

using filekitcore::ClockDuration;
using filekitcore::ClockInstant;

ConnectAttemptClock::ConnectAttemptClock(filekitcore::Clock& base) : base_(base), start_(base.now()) {}

ClockDuration ConnectAttemptClock::baseElapsed() const { return base_.now() - start_; }

ClockDuration ConnectAttemptClock::attemptTime() const {
    const ClockDuration elapsed = baseElapsed();
    const ClockDuration frozen = pausedAt_ ? elapsed - *pausedAt_ : ClockDuration{0};
    return elapsed - pausedTotal_ - frozen;
}

ClockInstant ConnectAttemptClock::now() const {
    std::lock_guard guard(lock_);
    return ClockInstant{attemptTime()};
}

bool ConnectAttemptClock::isPaused() const {
    std::lock_guard guard(lock_);
    return pauses_ > 0;
}

std::uint64_t ConnectAttemptClock::generation() const {
    std::lock_guard guard(lock_);
    return generation_;
}

std::map<std::uint64_t, std::stop_source> ConnectAttemptClock::takeSleepers() {
    return std::exchange(sleepers_, {});
}

void ConnectAttemptClock::pause() {
    std::map<std::uint64_t, std::stop_source> woken;
    {
        std::lock_guard guard(lock_);
        if (++pauses_ != 1) return;
        pausedAt_ = baseElapsed();
        ++generation_;
        woken = takeSleepers();
    }
    changed_.notify_all();
    for (auto& [id, sleeper] : woken) sleeper.request_stop();
}

void ConnectAttemptClock::resume() {
    std::map<std::uint64_t, std::stop_source> woken;
    {
        std::lock_guard guard(lock_);
        if (pauses_ <= 0) return;
        if (--pauses_ != 0 || !pausedAt_) return;
        pausedTotal_ += baseElapsed() - *pausedAt_;
        pausedAt_.reset();
        ++generation_;
        woken = takeSleepers();
    }
    changed_.notify_all();
    for (auto& [id, sleeper] : woken) sleeper.request_stop();
}

void ConnectAttemptClock::waitForChange(std::uint64_t after, std::stop_token stop) {
    std::unique_lock guard(lock_);
    changed_.wait(guard, stop, [&] { return generation_ != after; });
}

bool ConnectAttemptClock::sleepUntil(ClockInstant deadline, std::stop_token stop) {
    for (;;) {
        if (stop.stop_requested()) return false;
        std::stop_source wake;
        std::uint64_t sleeper = 0;
        std::uint64_t generation = 0;
        ClockInstant baseDeadline;
        bool paused = false;
        {
            // Reading the state and registering happen in one section: a stop or restart after
            // it finds this sleeper and wakes it.
            std::lock_guard guard(lock_);
            if (deadline.sinceEpoch - attemptTime() <= ClockDuration{0}) return true;
            generation = generation_;
            paused = pauses_ > 0;
            if (!paused) {
                // Attempt time reaches the deadline when the base clock has run it plus every
                // pause so far.
                baseDeadline = start_ + deadline.sinceEpoch + pausedTotal_;
                sleeper = nextSleeper_++;
                sleepers_.emplace(sleeper, wake);
            }
        }
        if (paused) {
            waitForChange(generation, stop);
            continue;
        }
        {
            std::stop_callback forward(stop, [wake]() mutable { wake.request_stop(); });
            base_.sleepUntil(baseDeadline, wake.get_token());
        }
        std::lock_guard guard(lock_);
        sleepers_.erase(sleeper);
    }
}

}  // namespace zorvik::remotefs
