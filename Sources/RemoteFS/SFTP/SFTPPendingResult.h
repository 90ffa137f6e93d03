#pragma once
// The result of a request submitted without blocking: completed once by the session's reader
// (or by the session's end, a deadline or a cancellation), taken once by wait().

#include "FileKitCore/AnyError.h"
#include "FileKitCore/Concurrency/OneShot.h"

#include <expected>
#include <functional>
#include <memory>
#include <stop_token>

namespace zorvik::remotefs {

template <class T>
class SFTPPendingResult {
public:
    using Result = std::expected<T, filekitcore::AnyError>;

    struct State {
        filekitcore::OneShot<Result> relay;
        std::function<void()> cancel;  // fails the request with the cancellation error
    };

    explicit SFTPPendingResult(std::shared_ptr<State> state) : state_(std::move(state)) {}

    bool isReady() const { return state_->relay.isResumed(); }

    // Blocks until the result is there. A stop request cancels the request first; the result
    // is then the cancellation error, or the reply when it came first.
    Result wait(std::stop_token stop = {}) {
        if (auto result = state_->relay.wait(stop)) return std::move(*result);
        if (state_->cancel) state_->cancel();
        return state_->relay.wait();
    }

private:
    std::shared_ptr<State> state_;
};

}  // namespace zorvik::remotefs
