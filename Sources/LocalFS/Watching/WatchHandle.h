#pragma once
// The stop side of one watch stream, shared by the stream's termination and the task that sets
// the watch up. Once terminated, a watcher that is added is stopped at once instead of kept.

#include <functional>
#include <mutex>
#include <vector>

namespace zorvik::localfs {

class WatchHandle {
public:
    using Stop = std::function<void()>;

    // Keeps `stop` and returns true; when the handle has terminated, runs `stop` at once and
    // returns false.
    bool add(Stop stop);
    // Marks the handle terminated and runs every kept stop, in the order they were added, outside
    // the lock. A second call finds nothing to stop.
    void terminate();
    bool isTerminated() const;

private:
    mutable std::mutex mutex_;
    std::vector<Stop> stops_;
    bool terminated_ = false;
};

}  // namespace zorvik::localfs
