#pragma once
// The strictly ordered queue of a view's key handling. A key press becomes a job; a job runs only
// after every job queued before it has finished, and a job that waits (for a question, a listing,
// the start of an operation) holds back the keys typed after it until it calls its completion.
// Nothing is dropped, merged or cancelled. Main thread only.
//
// A view usually has a queue of its own; a container may hand one queue to several of its views,
// whose keys are then handled in one order.

#include "Commands/Keymap/KeyChord.h"

#include <cstddef>
#include <functional>
#include <memory>

namespace zorvik::paneui {

// Answers whether it took the chord, once, possibly after waiting.
using KeyChordReply = std::function<void(bool taken)>;
// A view's chord handler, installed by its owner.
using KeyChordHandler = std::function<void(const commands::KeyChord& chord, KeyChordReply reply)>;

class KeyChordQueue {
public:
    // Ends a job; calling it again does nothing.
    using Done = std::function<void()>;
    using Job = std::function<void(Done done)>;

    KeyChordQueue();
    ~KeyChordQueue();
    KeyChordQueue(const KeyChordQueue&) = delete;
    KeyChordQueue& operator=(const KeyChordQueue&) = delete;

    // Runs `job` at once when no job is running or waiting, else after the last one has finished.
    // A job queued from inside a running job waits for it as well. Jobs still waiting when the
    // queue goes away run all the same, as the running job finishes.
    void enqueue(Job job);

    // No job is running.
    bool isIdle() const;
    // Jobs queued but not started yet.
    std::size_t waitingCount() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace zorvik::paneui
