#pragma once

#include "FileKitCore/Concurrency/Clock.h"
#include "FileKitCore/Concurrency/MainQueue.h"

#include <chrono>
#include <functional>

namespace zorvik::testsupport {

// Runs the queue's posted work until `done` holds, moving `clock` (when given) on by `step` each
// turn for the timers and polls that wait on it. It gives up after a generous bound of real
// time, not after a count of turns: on a busy machine the worker threads take longer while the
// turns stay as quick.
inline bool pumpQueueUntil(filekitcore::ManualMainQueue& queue, const std::function<bool()>& done,
                           filekitcore::ManualClock* clock = nullptr,
                           std::chrono::milliseconds step = std::chrono::milliseconds(250)) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < until) {
        queue.drain();
        if (done()) return true;
        if (clock != nullptr) clock->advance(step);
        queue.waitForWork(std::chrono::milliseconds(5));
    }
    queue.drain();
    return done();
}

}  // namespace zorvik::testsupport
