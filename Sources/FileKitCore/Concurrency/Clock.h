#pragma once
// Monotonic time on an injectable clock.
//
// Production code sleeps on ContinuousClock::shared(); tests hand in a ManualClock and move
// time forward by hand, so that nothing waits for real time to pass.

#include <chrono>
#include <compare>
#include <cstddef>
#include <memory>
#include <stop_token>

namespace zorvik::filekitcore {

using ClockDuration = std::chrono::nanoseconds;

// A point on a clock's monotonic time line. Instants of different clocks do not compare.
// Adding a duration saturates instead of overflowing, so "now + ClockDuration::max()" means "never".
struct ClockInstant {
    std::chrono::nanoseconds sinceEpoch{0};

    friend auto operator<=>(const ClockInstant&, const ClockInstant&) = default;
    friend bool operator==(const ClockInstant&, const ClockInstant&) = default;

    ClockInstant operator+(ClockDuration d) const;
    ClockInstant operator-(ClockDuration d) const;
    ClockDuration operator-(ClockInstant other) const { return sinceEpoch - other.sinceEpoch; }
    ClockInstant& operator+=(ClockDuration d) { return *this = *this + d; }
    ClockInstant& operator-=(ClockDuration d) { return *this = *this - d; }
};

class Clock {
public:
    virtual ~Clock() = default;
    virtual ClockInstant now() const = 0;
    // Blocks until `deadline` is reached (true) or `stop` is requested (false). A stop that is
    // already requested wins, even over a deadline in the past.
    virtual bool sleepUntil(ClockInstant deadline, std::stop_token stop) = 0;
    bool sleepFor(ClockDuration d, std::stop_token stop) { return sleepUntil(now() + d, std::move(stop)); }
};

// The machine's monotonic clock that keeps counting while the machine is suspended (CLOCK_BOOTTIME).
class ContinuousClock final : public Clock {
public:
    ClockInstant now() const override;
    bool sleepUntil(ClockInstant deadline, std::stop_token stop) override;
    static ContinuousClock& shared();
};

// A clock that only moves when told to. Sleepers wake when advance() or set() passes their
// deadline; advance() and set() return only after every sleeper they woke has left sleepUntil.
class ManualClock final : public Clock {
public:
    explicit ManualClock(ClockInstant start = {});
    ~ManualClock() override;
    ManualClock(const ManualClock&) = delete;
    ManualClock& operator=(const ManualClock&) = delete;

    ClockInstant now() const override;
    bool sleepUntil(ClockInstant deadline, std::stop_token stop) override;

    void advance(ClockDuration d);
    void set(ClockInstant instant);
    // Threads currently blocked in sleepUntil.
    std::size_t sleeperCount() const;
    // Blocks until at least `n` threads sleep on this clock; a sleeper whose stop was requested
    // does not count (see waitForSleeperUntil).
    void waitForSleepers(std::size_t n);
    // The same, giving up after `timeout` of real time (false then); a guard for tests.
    bool waitForSleepers(std::size_t n, std::chrono::milliseconds timeout);
    // Blocks until some thread sleeps towards exactly `deadline`, giving up after `timeout` of
    // real time (false then): tells apart which of several waits a thread has reached. A sleeper
    // whose stop was requested is on its way out and does not count, even while its thread has
    // not yet left sleepUntil.
    bool waitForSleeperUntil(ClockInstant deadline, std::chrono::milliseconds timeout);

private:
    struct State;
    // Shared with sleepers, so that a sleeper woken while the clock goes away still finds it.
    std::shared_ptr<State> state_;
};

}  // namespace zorvik::filekitcore
