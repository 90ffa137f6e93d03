#pragma once
// A one-shot relay: the first resume() hands a value to the waiter; later ones are dropped.
// Shared between the resuming parties and the one waiter, e.g. through std::make_shared.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <stop_token>
#include <utility>

namespace zorvik::filekitcore {

template <class T>
class OneShot {
public:
    OneShot() = default;
    OneShot(const OneShot&) = delete;
    OneShot& operator=(const OneShot&) = delete;

    // True for the first call, which stores the value and wakes the waiter; false (value dropped) after.
    bool resume(T value) {
        std::lock_guard lock(mutex_);
        if (resumed_) return false;
        resumed_ = true;
        value_.emplace(std::move(value));
        ready_.notify_all();
        return true;
    }

    bool isResumed() const {
        std::lock_guard lock(mutex_);
        return resumed_;
    }

    // Blocks until resumed and takes the value. There is one waiter: the value is handed over once.
    T wait() {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [&] { return value_.has_value(); });
        return take();
    }

    // As wait(), but gives up (none) when `stop` is requested first.
    std::optional<T> wait(std::stop_token stop) {
        std::unique_lock lock(mutex_);
        if (!ready_.wait(lock, stop, [&] { return value_.has_value(); })) return std::nullopt;
        return take();
    }

    // As wait(), but gives up (none) after `timeout` of real time. Only for bounded waits.
    template <class Rep, class Period>
    std::optional<T> waitFor(std::chrono::duration<Rep, Period> timeout) {
        std::unique_lock lock(mutex_);
        if (!ready_.wait_for(lock, timeout, [&] { return value_.has_value(); })) return std::nullopt;
        return take();
    }

private:
    T take() {
        T value = std::move(*value_);
        value_.reset();
        return value;
    }

    mutable std::mutex mutex_;
    std::condition_variable_any ready_;
    bool resumed_ = false;
    std::optional<T> value_;
};

}  // namespace zorvik::filekitcore
