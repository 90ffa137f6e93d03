#pragma once
// Running work under a time limit.
//
// withDeadline runs blocking work on a thread of its own ("zorvik.deadline") and blocks the caller
// until the work returns or the limit passes on the clock, whichever comes first. Work that loses
// the race is abandoned, not stopped: it runs on until it returns by itself and its late result is
// dropped. withAsyncDeadline runs work that takes a TaskContext on the general worker pool and, on
// timeout, requests a stop on that context (the work stops where it checks for it).
//
// The work runs detached from the caller: it does not see the caller's current TaskContext, and a
// stop of the caller's context does not shorten the wait.
//
// At most maxAbandonedDeadlineThreads abandoned threads may be running at a time; while that many
// are, withDeadline fails at once with ETIMEDOUT instead of starting another one.

#include "FileKitCore/AnyError.h"
#include "FileKitCore/Concurrency/Clock.h"
#include "FileKitCore/Concurrency/OneShot.h"
#include "FileKitCore/Concurrency/TaskContext.h"
#include "FileKitCore/Concurrency/WorkerPool.h"

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>

namespace zorvik::filekitcore {

// What the work produced: its value or its error.
template <class T>
using DeadlineOutcome = std::expected<T, AnyError>;

// value: the work finished in time (with its outcome). No value: the time limit passed first.
template <class T>
struct DeadlineResult {
    std::optional<DeadlineOutcome<T>> value;

    static DeadlineResult timeout() { return {}; }
    static DeadlineResult of(DeadlineOutcome<T> outcome) { return {std::move(outcome)}; }
    bool timedOut() const { return !value.has_value(); }
};

inline constexpr std::size_t maxAbandonedDeadlineThreads = 64;

// Threads of withDeadline whose caller gave up on them and that still run their work.
std::size_t abandonedDeadlineThreadCount();
// Blocks until at most `count` such threads are left, or `timeout` of real time passed (false then).
bool waitForAbandonedDeadlineThreads(std::size_t count, std::chrono::milliseconds timeout);

// The meeting point of one call's waiting caller, timer and work. The first finish() sets the
// outcome and runs the cleanup registered by then; after that the continuation is resumed with the
// outcome, exactly once: by that finish(), or by install() when it comes after the finish is done.
template <class T>
class DeadlineGate {
public:
    using Result = DeadlineResult<T>;
    using Continuation = std::function<void(Result)>;

    void install(Continuation continuation) {
        std::optional<Result> ready;
        {
            std::lock_guard lock(lock_);
            if (!finished_ || delivering_) {
                continuation_ = std::move(continuation);  // the finisher resumes it after its cleanup
                return;
            }
            ready = std::exchange(outcome_, std::nullopt);
        }
        if (ready) continuation(std::move(*ready));
    }

    // Registers what the winner must do to stop the loser. True when the gate had already
    // finished: nothing is stored and the caller must run the cleanup itself, at once.
    bool onFinish(std::function<void()> cleanup) {
        std::lock_guard lock(lock_);
        if (finished_) return true;
        cleanup_ = std::move(cleanup);
        return false;
    }

    // True when this call set the outcome; a later call drops its result.
    bool finish(Result result) {
        std::function<void()> cleanup;
        {
            std::lock_guard lock(lock_);
            if (finished_) return false;
            finished_ = true;
            delivering_ = true;
            outcome_.emplace(std::move(result));
            cleanup = std::exchange(cleanup_, nullptr);
        }
        if (cleanup) cleanup();
        Continuation continuation;
        std::optional<Result> ready;
        {
            std::lock_guard lock(lock_);
            delivering_ = false;
            if (continuation_) {
                continuation = std::exchange(continuation_, nullptr);
                ready = std::exchange(outcome_, std::nullopt);
            }
        }
        if (continuation) continuation(std::move(*ready));
        return true;
    }

    bool isFinished() const {
        std::lock_guard lock(lock_);
        return finished_;
    }

private:
    mutable std::mutex lock_;
    Continuation continuation_;
    std::function<void()> cleanup_;
    bool finished_ = false;
    bool delivering_ = false;         // finished, cleanup still running
    std::optional<Result> outcome_;  // until handed to the continuation
};

namespace detail {

template <class R>
struct DeadlineValue {
    using type = R;
    static DeadlineOutcome<R> wrap(R&& value) { return DeadlineOutcome<R>(std::move(value)); }
};
template <class V>
struct DeadlineValue<std::expected<V, AnyError>> {
    using type = V;
    static DeadlineOutcome<V> wrap(std::expected<V, AnyError>&& outcome) { return std::move(outcome); }
};

template <class F, class... A>
using DeadlineValueOf = DeadlineValue<std::remove_cvref_t<std::invoke_result_t<F&, A...>>>;

// False (and a log line) when the cap of abandoned threads is reached.
bool mayStartDeadlineThread();
void noteDeadlineThreadAbandoned();
void noteAbandonedDeadlineThreadEnded();
// Starts a detached thread named "zorvik.deadline"; the errno when it cannot be started.
std::optional<int> startDeadlineThread(std::function<void()> body);

}  // namespace detail

template <class F>
auto withDeadline(ClockDuration limit, F&& work, Clock& clock)
    -> DeadlineResult<typename detail::DeadlineValueOf<std::decay_t<F>>::type> {
    using Value = detail::DeadlineValueOf<std::decay_t<F>>;
    using R = typename Value::type;
    using Result = DeadlineResult<R>;

    if (!detail::mayStartDeadlineThread()) return Result::of(std::unexpected(AnyError(PosixError(ETIMEDOUT))));

    const ClockInstant deadline = clock.now() + limit;
    auto gate = std::make_shared<DeadlineGate<R>>();
    auto relay = std::make_shared<OneShot<Result>>();
    gate->install([relay](Result r) { relay->resume(std::move(r)); });

    // The caller is the timer; the winner's cleanup ends its sleep.
    std::stop_source timerStop;
    if (gate->onFinish([timerStop]() mutable { timerStop.request_stop(); })) timerStop.request_stop();

    auto body = [gate, work = std::decay_t<F>(std::forward<F>(work))]() mutable {
        auto outcome = Value::wrap(std::invoke(work));
        // Losing means the timer won and counted this thread as abandoned.
        if (!gate->finish(Result::of(std::move(outcome)))) detail::noteAbandonedDeadlineThreadEnded();
    };
    if (auto error = detail::startDeadlineThread(std::move(body))) {
        gate->finish(Result::of(std::unexpected(AnyError(PosixError(*error)))));
    }

    if (clock.sleepUntil(deadline, timerStop.get_token())) {
        detail::noteDeadlineThreadAbandoned();
        if (!gate->finish(Result::timeout())) detail::noteAbandonedDeadlineThreadEnded();
    }
    return relay->wait();
}

template <class F>
auto withDeadline(ClockDuration limit, F&& work) {
    return withDeadline(limit, std::forward<F>(work), ContinuousClock::shared());
}

template <class F>
auto withAsyncDeadline(ClockDuration limit, F&& work, Clock& clock)
    -> DeadlineResult<typename detail::DeadlineValueOf<std::decay_t<F>, TaskContext>::type> {
    using Value = detail::DeadlineValueOf<std::decay_t<F>, TaskContext>;
    using R = typename Value::type;
    using Result = DeadlineResult<R>;

    const ClockInstant deadline = clock.now() + limit;
    auto gate = std::make_shared<DeadlineGate<R>>();
    auto relay = std::make_shared<OneShot<Result>>();
    gate->install([relay](Result r) { relay->resume(std::move(r)); });

    const TaskContext workContext = TaskContext::makeRoot();
    std::stop_source timerStop;
    auto cleanup = [workContext, timerStop]() mutable {
        workContext.requestStop();
        timerStop.request_stop();
    };
    if (gate->onFinish(cleanup)) cleanup();

    WorkerPool::general().submit(workContext, [gate, workContext, work = std::decay_t<F>(std::forward<F>(work))]() mutable {
        gate->finish(Result::of(Value::wrap(std::invoke(work, workContext))));
    });

    if (clock.sleepUntil(deadline, timerStop.get_token())) gate->finish(Result::timeout());
    return relay->wait();
}

template <class F>
auto withAsyncDeadline(ClockDuration limit, F&& work) {
    return withAsyncDeadline(limit, std::forward<F>(work), ContinuousClock::shared());
}

}  // namespace zorvik::filekitcore
