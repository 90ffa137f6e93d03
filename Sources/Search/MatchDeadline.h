#pragma once
// One piece of synchronous work (a regular-expression test, a rename plan) under a deadline.
//
// MatchDeadline::run starts the work on a new thread of its own ("zorvik.match", never a pool
// worker), sleeps on the injected clock until the deadline or the work's win, and hands back
// whichever side decided first. Work that loses is abandoned, not stopped: it runs on until it
// returns and its value is dropped; it may poll the abandonment probe to return early. A
// PendingMatches counts abandoned work that is still running, and run refuses new work while
// that count has reached the limit. A stop of the caller's TaskContext ends the wait as cancelled.

#include "FileKitCore/Concurrency/Clock.h"
#include "FileKitCore/Concurrency/OneShot.h"
#include "FileKitCore/Concurrency/TaskContext.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <type_traits>
#include <utility>

namespace zorvik::search {

// The abandoned, still-running matches of one user of MatchDeadline (one per user, for the life
// of the process).
class PendingMatches {
public:
    explicit PendingMatches(std::int64_t limit) : limit_(limit) {}
    PendingMatches(const PendingMatches&) = delete;
    PendingMatches& operator=(const PendingMatches&) = delete;

    std::int64_t limit() const { return limit_; }
    std::int64_t current() const {
        std::lock_guard lock(mutex_);
        return count_;
    }

private:
    friend class DeadlineTicket;
    void add(std::int64_t delta) {
        std::lock_guard lock(mutex_);
        count_ += delta;
    }

    const std::int64_t limit_;
    mutable std::mutex mutex_;
    std::int64_t count_ = 0;
};

// The meeting point of one call's caller, worker thread and timer. Every transition runs under the
// ticket's lock; where the count changes, the counter's lock is taken inside it.
class DeadlineTicket {
public:
    struct State {
        bool decided = false;    // one side won the race
        bool working = true;     // the work has not returned yet
        bool abandoned = false;  // nobody waits for the work's value any longer
        bool counted = false;    // this ticket holds 1 of the counter's count
        bool operator==(const State&) const = default;
    };

    explicit DeadlineTicket(std::shared_ptr<PendingMatches> pending) : pending_(std::move(pending)) {}
    DeadlineTicket(const DeadlineTicket&) = delete;
    DeadlineTicket& operator=(const DeadlineTicket&) = delete;

    // The worker, after the work returned: true when the work won the race.
    bool workDidFinish();
    // The timer, when its sleep ended at the deadline: true when the deadline won the race.
    bool deadlineDidExpire();
    // The caller, when its wait ended by cancellation without an outcome.
    void callerDidCancel();

    bool isAbandoned() const;
    State state() const;

private:
    void count(State& state);

    mutable std::mutex mutex_;
    State state_;
    const std::shared_ptr<PendingMatches> pending_;
};

namespace detail {
// Starts `body` on a new detached thread named "zorvik.match"; false when no thread could be made.
bool startMatchThread(std::function<void()> body);
}  // namespace detail

struct MatchDeadline {
    MatchDeadline() = delete;

    // True once the call was abandoned (deadline passed or caller cancelled); stays true.
    using AbandonmentProbe = std::function<bool()>;

    template <class T>
    struct Outcome {
        enum class Kind : std::uint8_t {
            finished,   // the work returned `value` before the deadline
            timedOut,   // the deadline passed first; the work was abandoned
            saturated,  // refused without starting anything: too many abandoned matches still run
            cancelled,  // the caller was stopped before the start or while waiting
        };
        Kind kind = Kind::cancelled;
        std::optional<T> value;  // finished only

        static Outcome finished(T v) { return {Kind::finished, std::move(v)}; }
        static Outcome of(Kind kind) { return {kind, std::nullopt}; }
        bool operator==(const Outcome&) const = default;
    };

    // Calls `work(probe)` at most once, on a thread of its own. Also refuses (saturated) when the
    // system cannot make another thread.
    template <class Work, class T = std::invoke_result_t<Work&, const AbandonmentProbe&>>
    static Outcome<T> run(filekitcore::ClockDuration timeout, filekitcore::Clock& clock,
                          const std::shared_ptr<PendingMatches>& pending, Work work) {
        using Result = Outcome<T>;
        const filekitcore::TaskContext context = filekitcore::TaskContext::current();
        if (context.stopRequested()) return Result::of(Result::Kind::cancelled);
        if (pending->current() >= pending->limit()) return Result::of(Result::Kind::saturated);

        auto ticket = std::make_shared<DeadlineTicket>(pending);
        auto channel = std::make_shared<filekitcore::OneShot<Result>>();
        std::stop_source wake;
        const bool started = detail::startMatchThread([ticket, channel, wake, work = std::move(work)]() mutable {
            const AbandonmentProbe probe = [ticket] { return ticket->isAbandoned(); };
            std::optional<T> value(work(probe));
            if (ticket->workDidFinish()) {
                channel->resume(Result::finished(std::move(*value)));
                wake.request_stop();
            }
        });
        if (!started) return Result::of(Result::Kind::saturated);

        bool expired = false;
        {
            std::stop_callback onCancel(context.stopToken(), [wake]() mutable { wake.request_stop(); });
            expired = clock.sleepUntil(clock.now() + timeout, wake.get_token());
        }
        if (expired) {
            if (ticket->deadlineDidExpire()) channel->resume(Result::of(Result::Kind::timedOut));
            return channel->wait();
        }
        if (auto outcome = channel->waitFor(std::chrono::milliseconds(0))) return std::move(*outcome);
        ticket->callerDidCancel();
        return Result::of(Result::Kind::cancelled);
    }
};

}  // namespace zorvik::search
