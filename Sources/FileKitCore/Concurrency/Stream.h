#pragma once
// An asynchronous stream of values, consumed by blocking pulls.
//
//   auto [stream, continuation] = makeStream<int>();
//   producer thread:  continuation.yield(1); continuation.finish();
//   consumer thread:  while (auto item = stream.next(stop)) { if (!*item) break; use(**item); }
//
// next() returns a value, none at the normal end, or the failure the producer finished with (after
// the values buffered before it). Dropping the Stream, or a stop request while in next(), ends the
// stream for the consumer and terminates it with reason `cancelled`; from then on yield() reports
// `terminated`. Termination handlers run exactly once, outside the stream's lock. When the last
// copy of the continuation goes away without finishing, the stream finishes normally.
//
// Pull streams call a function on the consumer's thread for each next().

#include "FileKitCore/AnyError.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <utility>
#include <vector>

namespace zorvik::filekitcore {

enum class StreamBuffering { unbounded, newest };

struct Buffering {
    StreamBuffering kind = StreamBuffering::unbounded;
    std::size_t limit = 0;  // for `newest`: how many values are kept

    static Buffering unbounded() { return {}; }
    // Keeps only the newest `n` values not yet taken; older ones are dropped.
    static Buffering newest(std::size_t n) { return {StreamBuffering::newest, n}; }
    bool operator==(const Buffering&) const = default;
};

enum class YieldResult { enqueued, dropped, terminated };
enum class StreamTermination { finished, cancelled };

template <class T>
using StreamNext = std::expected<std::optional<T>, AnyError>;

template <class T>
class Stream;
template <class T>
class StreamContinuation;
template <class T>
std::pair<Stream<T>, StreamContinuation<T>> makeStream(Buffering buffering = Buffering::unbounded());

namespace detail {

template <class T>
class StreamSource {
public:
    virtual ~StreamSource() = default;  // destroying the source is the consumer's drop
    virtual StreamNext<T> next(std::stop_token stop) = 0;
};

template <class T>
class StreamChannel {
public:
    using TerminationHandler = std::function<void(StreamTermination)>;

    explicit StreamChannel(Buffering buffering) : buffering_(buffering) {}

    YieldResult yield(T value) {
        std::optional<T> discarded;  // destroyed after the lock is released
        YieldResult result = YieldResult::enqueued;
        {
            std::lock_guard lock(mutex_);
            if (finished_ || cancelled_) return YieldResult::terminated;
            if (buffering_.kind == StreamBuffering::newest) {
                if (buffering_.limit == 0) return YieldResult::dropped;
                if (buffer_.size() >= buffering_.limit) {
                    discarded.emplace(std::move(buffer_.front()));
                    buffer_.pop_front();
                    result = YieldResult::dropped;
                }
            }
            // The consumer waits only for an empty buffer: once it holds an element, the consumer
            // has been woken already and takes this one with it.
            const bool wasEmpty = buffer_.empty();
            buffer_.push_back(std::move(value));
            if (wasEmpty) ready_.notify_all();
        }
        return result;
    }

    void finish(std::optional<AnyError> failure) {
        std::vector<TerminationHandler> handlers;
        {
            std::lock_guard lock(mutex_);
            if (finished_ || cancelled_) return;
            finished_ = true;
            failure_ = std::move(failure);
            handlers.swap(handlers_);
            ready_.notify_all();
        }
        for (auto& h : handlers) h(StreamTermination::finished);
    }

    // The consumer is gone (dropped or stopped): nothing more will be taken.
    void cancel() {
        std::vector<TerminationHandler> handlers;
        std::deque<T> discarded;
        {
            std::lock_guard lock(mutex_);
            discarded.swap(buffer_);
            failure_.reset();
            if (finished_ || cancelled_) return;
            cancelled_ = true;
            handlers.swap(handlers_);
        }
        for (auto& h : handlers) h(StreamTermination::cancelled);
    }

    void onTermination(TerminationHandler handler) {
        std::optional<StreamTermination> reason;
        {
            std::lock_guard lock(mutex_);
            if (finished_) {
                reason = StreamTermination::finished;
            } else if (cancelled_) {
                reason = StreamTermination::cancelled;
            } else {
                handlers_.push_back(std::move(handler));
            }
        }
        if (reason) handler(*reason);
    }

    bool isTerminated() const {
        std::lock_guard lock(mutex_);
        return finished_ || cancelled_;
    }

    StreamNext<T> next(std::stop_token stop) {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, stop, [&] { return !buffer_.empty() || finished_ || cancelled_; });
        if (stop.stop_requested()) {
            lock.unlock();
            cancel();
            return std::optional<T>();
        }
        if (!buffer_.empty()) {
            std::optional<T> value(std::move(buffer_.front()));
            buffer_.pop_front();
            return value;
        }
        if (failure_) {
            AnyError error = std::move(*failure_);
            failure_.reset();
            return std::unexpected(std::move(error));
        }
        return std::optional<T>();
    }

private:
    const Buffering buffering_;
    mutable std::mutex mutex_;
    std::condition_variable_any ready_;
    std::deque<T> buffer_;
    std::optional<AnyError> failure_;
    bool finished_ = false;
    bool cancelled_ = false;
    std::vector<TerminationHandler> handlers_;
};

// Held by every copy of a continuation; the last copy's end finishes the stream.
template <class T>
struct StreamProducerLink {
    std::shared_ptr<StreamChannel<T>> channel;
    explicit StreamProducerLink(std::shared_ptr<StreamChannel<T>> c) : channel(std::move(c)) {}
    StreamProducerLink(const StreamProducerLink&) = delete;
    StreamProducerLink& operator=(const StreamProducerLink&) = delete;
    ~StreamProducerLink() { channel->finish(std::nullopt); }
};

template <class T>
class ChannelSource final : public StreamSource<T> {
public:
    explicit ChannelSource(std::shared_ptr<StreamChannel<T>> channel) : channel_(std::move(channel)) {}
    ~ChannelSource() override { channel_->cancel(); }
    StreamNext<T> next(std::stop_token stop) override { return channel_->next(std::move(stop)); }

private:
    std::shared_ptr<StreamChannel<T>> channel_;
};

template <class T>
class PullSource final : public StreamSource<T> {
public:
    using Pull = std::function<StreamNext<T>(std::stop_token)>;

    PullSource(Pull pull, std::function<void()> onCancel) : pull_(std::move(pull)), onCancel_(std::move(onCancel)) {}
    ~PullSource() override {
        if (pull_) fireCancel();
    }

    StreamNext<T> next(std::stop_token stop) override {
        if (!pull_) return std::optional<T>();
        if (stop.stop_requested()) {
            end();
            fireCancel();
            return std::optional<T>();
        }
        StreamNext<T> result = [&] {
            std::stop_callback onStop(stop, [this] { fireCancel(); });
            return pull_(stop);
        }();
        if (!result || !result->has_value()) end();
        if (stop.stop_requested()) {
            end();
            fireCancel();
        }
        return result;
    }

private:
    void end() { pull_ = nullptr; }
    void fireCancel() {
        if (!cancelFired_.exchange(true) && onCancel_) onCancel_();
    }

    Pull pull_;
    std::function<void()> onCancel_;
    std::atomic<bool> cancelFired_{false};
};

}  // namespace detail

// The consumer's handle. Move-only; use it from one thread at a time.
template <class T>
class Stream {
public:
    // An empty stream: next() returns none.
    Stream() = default;
    explicit Stream(std::unique_ptr<detail::StreamSource<T>> source) : source_(std::move(source)) {}
    Stream(Stream&&) noexcept = default;
    Stream& operator=(Stream&&) noexcept = default;

    // The next value; none at the end (also after a stop request, which cancels the stream);
    // the failure when the producer finished with one.
    StreamNext<T> next(std::stop_token stop = {}) {
        if (!source_) return std::optional<T>();
        return source_->next(std::move(stop));
    }

    static Stream finished();
    static Stream failed(AnyError error);

private:
    std::unique_ptr<detail::StreamSource<T>> source_;
};

// The producer's handle. Copyable and thread-safe.
template <class T>
class StreamContinuation {
public:
    YieldResult yield(T value) { return link_->channel->yield(std::move(value)); }
    void finish() { link_->channel->finish(std::nullopt); }
    void finish(AnyError error) { link_->channel->finish(std::move(error)); }
    // Runs `handler` once when the stream terminates, or at once when it already has.
    void onTermination(std::function<void(StreamTermination)> handler) {
        link_->channel->onTermination(std::move(handler));
    }
    bool isTerminated() const { return link_->channel->isTerminated(); }

private:
    explicit StreamContinuation(std::shared_ptr<detail::StreamProducerLink<T>> link) : link_(std::move(link)) {}
    template <class U>
    friend std::pair<Stream<U>, StreamContinuation<U>> makeStream(Buffering buffering);

    std::shared_ptr<detail::StreamProducerLink<T>> link_;
};

// A stream fed through a continuation, with the given buffering.
template <class T>
std::pair<Stream<T>, StreamContinuation<T>> makeStream(Buffering buffering) {
    auto channel = std::make_shared<detail::StreamChannel<T>>(buffering);
    Stream<T> stream(std::make_unique<detail::ChannelSource<T>>(channel));
    StreamContinuation<T> continuation(std::make_shared<detail::StreamProducerLink<T>>(std::move(channel)));
    return {std::move(stream), std::move(continuation)};
}

// A stream whose next() calls `pull` on the consumer's thread. It ends when `pull` returns none or
// a failure (delivered once); after the end, next() returns none without calling `pull`.
// `onCancel` runs once when the stream is cancelled before its end: on a stop request (also while
// `pull` runs, on the stopping thread) or when the consumer drops the stream.
template <class T>
Stream<T> makePullStream(std::function<StreamNext<T>(std::stop_token)> pull, std::function<void()> onCancel = {}) {
    return Stream<T>(std::make_unique<detail::PullSource<T>>(std::move(pull), std::move(onCancel)));
}

template <class T>
Stream<T> Stream<T>::finished() {
    return Stream<T>();
}

template <class T>
Stream<T> Stream<T>::failed(AnyError error) {
    auto [stream, continuation] = makeStream<T>();
    continuation.finish(std::move(error));
    return std::move(stream);
}

}  // namespace zorvik::filekitcore
