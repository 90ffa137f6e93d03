#include "Highlighting/Service/HighlightFeed.h"

#include "FileKitCore/Concurrency/MainQueue.h"
#include "FileKitCore/Concurrency/WorkerPool.h"

#include <chrono>
#include <stop_token>
#include <utility>

namespace zorvik::highlighting {

struct HighlightFeed::State {
    filekitcore::MainQueue* mainQueue = nullptr;
    std::stop_source stop;
    // Main thread only: the callbacks run on it, and the feed is released on it.
    bool released = false;
    Receive receive;
    std::function<void()> ended;
};

filekitcore::WorkerPool& HighlightFeed::pool() {
    // Its few readers stay once started: a reader that idled out would wait unjoined until the
    // pool starts another one, possibly until the process ends.
    static auto* readers = new filekitcore::WorkerPool("zorvik.hlfeed", maxReaders, std::chrono::hours(24));
    return *readers;
}

HighlightFeed::HighlightFeed(filekitcore::Stream<HighlightEvent> stream, filekitcore::MainQueue& mainQueue,
                             Receive receive, std::function<void()> ended)
    : state_(std::make_shared<State>()) {
    state_->mainQueue = &mainQueue;
    state_->receive = std::move(receive);
    state_->ended = std::move(ended);
    auto held = std::make_shared<filekitcore::Stream<HighlightEvent>>(std::move(stream));
    pool().submit([state = state_, held] {
        // The stream goes with this unit, also when the feed was released meanwhile.
        filekitcore::Stream<HighlightEvent> reading = std::move(*held);
        const std::stop_token stop = state->stop.get_token();
        for (;;) {
            auto next = reading.next(stop);
            if (!next || !next->has_value() || stop.stop_requested()) break;
            state->mainQueue->post([state, event = std::move(**next)] {
                if (!state->released && state->receive) state->receive(event);
            });
        }
        if (stop.stop_requested()) return;
        state->mainQueue->post([state] {
            if (!state->released && state->ended) state->ended();
        });
    });
}

HighlightFeed::~HighlightFeed() { release(); }

void HighlightFeed::release() {
    if (state_->released) return;
    state_->released = true;
    state_->receive = nullptr;
    state_->ended = nullptr;
    state_->stop.request_stop();
}

}  // namespace zorvik::highlighting
