#pragma once
// Reads one highlight stream for a view and hands its events to the main thread: the stream is
// read on a small pool of its own ("zorvik.hlfeed", at most 8 threads), never on the general
// pool, and each event reaches `receive` through the main queue, in the stream's order. When the
// stream has ended (with or without an ending event), `ended` is told once, after the last event.
//
// Releasing the feed (destroying it, or release()) drops the stream, so the job behind it stops
// at its next check, and from then on neither `receive` nor `ended` runs, not even for events
// already queued. Make and release a feed on the main thread.

#include "Highlighting/Service/HighlightEvent.h"

#include "FileKitCore/Concurrency/Stream.h"

#include <functional>
#include <memory>

namespace zorvik::filekitcore {
class MainQueue;
class WorkerPool;
}  // namespace zorvik::filekitcore

namespace zorvik::highlighting {

class HighlightFeed {
public:
    using Receive = std::function<void(const HighlightEvent&)>;

    // `mainQueue` must outlive the reading of the stream.
    HighlightFeed(filekitcore::Stream<HighlightEvent> stream, filekitcore::MainQueue& mainQueue, Receive receive,
                  std::function<void()> ended = {});
    ~HighlightFeed();
    HighlightFeed(const HighlightFeed&) = delete;
    HighlightFeed& operator=(const HighlightFeed&) = delete;

    void release();

    // The readers' pool; it lives until the process ends.
    static filekitcore::WorkerPool& pool();
    static constexpr std::size_t maxReaders = 8;

    struct State;

private:
    std::shared_ptr<State> state_;
};

}  // namespace zorvik::highlighting
