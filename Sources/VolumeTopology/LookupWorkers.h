#pragma once
// The small pool of threads that run mount lookups.
//
// A lookup on a dead network mount may never return. Callers therefore never run the lookup
// themselves: they submit it here and wait for it with a time limit; a lookup whose caller gave
// up is abandoned. An abandoned job that no thread has taken is never run; a job already running
// keeps its thread for as long as the call hangs. At most maxThreads threads exist; they start
// on demand and never end, so a hung lookup costs one thread and nothing more. A child process
// forked from the program has none of its parent's threads: its pools start afresh.

#include <cstddef>
#include <functional>
#include <memory>

namespace zorvik::volumetopology {

class LookupWorkers {
public:
    class Job;

    static constexpr std::size_t maxThreads = 8;
    static constexpr const char* threadName = "zorvik.statfs";

    LookupWorkers();
    ~LookupWorkers();
    LookupWorkers(const LookupWorkers&) = delete;
    LookupWorkers& operator=(const LookupWorkers&) = delete;

    // Queues the body; starts a thread when the queued jobs outnumber the waiting threads and
    // fewer than maxThreads exist.
    std::shared_ptr<Job> submit(std::function<void()> body);
    // Marks the job abandoned and takes it out of the queue if it is still there.
    void abandon(const std::shared_ptr<Job>& job);

    // For observation: nothing in the program decides on these.
    struct Counters {
        std::size_t queued = 0;
        std::size_t waiting = 0;       // threads waiting for work
        std::size_t live = 0;          // threads started; never decreases
        std::size_t emptyWakeups = 0;  // wake-ups that found the queue empty
        bool operator==(const Counters&) const = default;
    };
    Counters counters() const;

private:
    struct State;
    struct ForkGuard;
    static void runWorker(const std::shared_ptr<State>& state);
    std::shared_ptr<State> state_;  // shared with the threads, which outlive the pool object
};

}  // namespace zorvik::volumetopology
