#pragma once
// Where a watcher's notices go: a stream of the watcher's own that keeps only the newest notice,
// or a continuation handed in by the owner (several watchers may feed one stream; the owner then
// finishes it).

#include "FileKitCore/Listing.h"
#include "FileKitCore/Concurrency/Stream.h"

#include <optional>
#include <utility>

namespace zorvik::localfs {

class WatchSink {
public:
    using Continuation = filekitcore::StreamContinuation<filekitcore::FSChange>;

    explicit WatchSink(std::optional<Continuation> output) : WatchSink(make(std::move(output))) {}

    filekitcore::Stream<filekitcore::FSChange>& changes() { return stream_; }
    const Continuation& continuation() const { return continuation_; }
    void yield(const filekitcore::FSPath& path) { continuation_.yield(filekitcore::FSChange::invalidated(path)); }
    // Finishes the stream when it is the watcher's own.
    void finishOwn() {
        if (owned_) continuation_.finish();
    }

private:
    struct Parts {
        filekitcore::Stream<filekitcore::FSChange> stream;
        Continuation continuation;
        bool owned;
    };
    static Parts make(std::optional<Continuation> output) {
        if (output) return {filekitcore::Stream<filekitcore::FSChange>(), std::move(*output), false};
        auto [stream, continuation] = filekitcore::makeStream<filekitcore::FSChange>(filekitcore::Buffering::newest(1));
        return {std::move(stream), std::move(continuation), true};
    }
    explicit WatchSink(Parts parts)
        : stream_(std::move(parts.stream)), continuation_(std::move(parts.continuation)), owned_(parts.owned) {}

    filekitcore::Stream<filekitcore::FSChange> stream_;
    Continuation continuation_;
    bool owned_;
};

}  // namespace zorvik::localfs
