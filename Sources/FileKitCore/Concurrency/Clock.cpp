#include "FileKitCore/Concurrency/Clock.h"

#include <algorithm>
#include <condition_variable>
#include <ctime>
#include <limits>
#include <mutex>
#include <vector>

namespace zorvik::filekitcore {

namespace {

std::chrono::nanoseconds saturatingAdd(std::chrono::nanoseconds a, std::chrono::nanoseconds b) {
    std::chrono::nanoseconds::rep sum = 0;
    if (__builtin_add_overflow(a.count(), b.count(), &sum)) {
        return b.count() > 0 ? std::chrono::nanoseconds::max() : std::chrono::nanoseconds::min();
    }
    return std::chrono::nanoseconds(sum);
}

std::chrono::nanoseconds saturatingSub(std::chrono::nanoseconds a, std::chrono::nanoseconds b) {
    std::chrono::nanoseconds::rep diff = 0;
    if (__builtin_sub_overflow(a.count(), b.count(), &diff)) {
        return b.count() < 0 ? std::chrono::nanoseconds::max() : std::chrono::nanoseconds::min();
    }
    return std::chrono::nanoseconds(diff);
}

// Real waits are cut into slices so that time spent suspended (which CLOCK_BOOTTIME counts and
// the condition variable's monotonic clock does not) delays a wake-up by at most one slice.
constexpr std::chrono::seconds kMaxWaitSlice{1};

}  // namespace

ClockInstant ClockInstant::operator+(ClockDuration d) const { return {saturatingAdd(sinceEpoch, d)}; }
ClockInstant ClockInstant::operator-(ClockDuration d) const { return {saturatingSub(sinceEpoch, d)}; }

// MARK: ContinuousClock

ClockInstant ContinuousClock::now() const {
    timespec ts{};
    clock_gettime(CLOCK_BOOTTIME, &ts);
    return {std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec)};
}

bool ContinuousClock::sleepUntil(ClockInstant deadline, std::stop_token stop) {
    std::mutex mutex;
    std::condition_variable_any cv;
    std::unique_lock lock(mutex);
    for (;;) {
        if (stop.stop_requested()) return false;
        const ClockInstant current = now();
        if (current >= deadline) return true;
        const auto slice = std::min<ClockDuration>(deadline - current, kMaxWaitSlice);
        cv.wait_for(lock, stop, slice, [] { return false; });
    }
}

ContinuousClock& ContinuousClock::shared() {
    // Never destroyed: a pool's thread may still read the clock while the process ends (a name
    // lookup of a connection in flight at exit), after the static objects were torn down.
    static ContinuousClock* const clock = new ContinuousClock;
    return *clock;
}

// MARK: ManualClock

struct ManualClock::State {
    mutable std::mutex mutex;
    std::condition_variable_any timeChanged;  // wakes sleepers
    std::condition_variable sleepersChanged;  // wakes advance() and waitForSleepers()
    ClockInstant now;
    // The threads in sleepUntil: each one's deadline and stop token (both live in its frame).
    struct Sleeper {
        const ClockInstant* deadline;
        const std::stop_token* stop;
        bool operator==(const Sleeper&) const = default;
    };
    std::vector<Sleeper> sleepers;

    // Sleepers whose stop was requested are on their way out: they sleep no longer.
    std::size_t activeSleepers() const {
        return static_cast<std::size_t>(
            std::count_if(sleepers.begin(), sleepers.end(), [](const Sleeper& s) { return !s.stop->stop_requested(); }));
    }
    bool anySleeperDue() const {
        return std::any_of(sleepers.begin(), sleepers.end(), [&](const Sleeper& s) { return *s.deadline <= now; });
    }
    // Called with the lock held, after `now` moved: wakes the due sleepers and waits until they left.
    void releaseDueSleepers(std::unique_lock<std::mutex>& lock) {
        timeChanged.notify_all();
        sleepersChanged.wait(lock, [&] { return !anySleeperDue(); });
    }
};

ManualClock::ManualClock(ClockInstant start) : state_(std::make_shared<State>()) { state_->now = start; }
ManualClock::~ManualClock() = default;

ClockInstant ManualClock::now() const {
    std::lock_guard lock(state_->mutex);
    return state_->now;
}

bool ManualClock::sleepUntil(ClockInstant deadline, std::stop_token stop) {
    const std::shared_ptr<State> keep = state_;
    State& s = *keep;
    std::unique_lock lock(s.mutex);
    if (stop.stop_requested()) return false;
    if (s.now >= deadline) return true;
    const State::Sleeper self{&deadline, &stop};
    s.sleepers.push_back(self);
    s.sleepersChanged.notify_all();
    const bool reached = s.timeChanged.wait(lock, stop, [&] { return s.now >= deadline; });
    s.sleepers.erase(std::find(s.sleepers.begin(), s.sleepers.end(), self));
    s.sleepersChanged.notify_all();
    return reached;
}

void ManualClock::advance(ClockDuration d) {
    std::unique_lock lock(state_->mutex);
    state_->now += d;
    state_->releaseDueSleepers(lock);
}

void ManualClock::set(ClockInstant instant) {
    std::unique_lock lock(state_->mutex);
    state_->now = instant;
    state_->releaseDueSleepers(lock);
}

std::size_t ManualClock::sleeperCount() const {
    std::lock_guard lock(state_->mutex);
    return state_->sleepers.size();
}

void ManualClock::waitForSleepers(std::size_t n) {
    std::unique_lock lock(state_->mutex);
    state_->sleepersChanged.wait(lock, [&] { return state_->activeSleepers() >= n; });
}

bool ManualClock::waitForSleepers(std::size_t n, std::chrono::milliseconds timeout) {
    std::unique_lock lock(state_->mutex);
    return state_->sleepersChanged.wait_for(lock, timeout, [&] { return state_->activeSleepers() >= n; });
}

bool ManualClock::waitForSleeperUntil(ClockInstant deadline, std::chrono::milliseconds timeout) {
    std::unique_lock lock(state_->mutex);
    return state_->sleepersChanged.wait_for(lock, timeout, [&] {
        return std::any_of(state_->sleepers.begin(), state_->sleepers.end(), [&](const State::Sleeper& s) {
            return *s.deadline == deadline && !s.stop->stop_requested();
        });
    });
}

}  // namespace zorvik::filekitcore
