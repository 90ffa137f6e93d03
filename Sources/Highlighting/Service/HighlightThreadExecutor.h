#pragma once
// A serial executor on one dedicated thread, "zorvik.hilite", with a 16 MiB stack. The thread is
// started by the first unit of work and runs the units one at a time, in the order they were
// enqueued. The thread holds the queue, not the executor: when the executor is destroyed, the
// units already queued still run, and then the thread ends by itself. Every highlighter has one,
// and so has the grammar worker.
//
// Threads of executors already destroyed may still be draining their queues; the application's
// quit (and a test) waits for them with awaitThreadsEnded().

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>

namespace zorvik::highlighting {

class HighlightThreadExecutor {
public:
    using Unit = std::move_only_function<void()>;

    static constexpr const char* threadName = "zorvik.hilite";

    HighlightThreadExecutor();
    ~HighlightThreadExecutor();
    HighlightThreadExecutor(const HighlightThreadExecutor&) = delete;
    HighlightThreadExecutor& operator=(const HighlightThreadExecutor&) = delete;

    // Appends a unit to the queue; starts the thread on first use. Blocks only on a short lock.
    // Callable from any thread, also from a unit on this executor. Should the system refuse a new
    // thread, the units wait in the queue and the next enqueue() tries again.
    void enqueue(Unit unit);

    // True on this executor's thread, while it runs one of the executor's units.
    bool isCurrent() const;

    // Highlight threads of the whole process that have not ended yet.
    static std::size_t liveThreads();
    // Blocks until no highlight thread is left, or until `deadline` (false then).
    static bool awaitThreadsEnded(std::chrono::steady_clock::time_point deadline);

    // The queue and its state, shared with the thread.
    struct Core;

private:
    std::shared_ptr<Core> core_;
};

}  // namespace zorvik::highlighting
