#pragma once
// Ends content reads that deliver nothing for a while. One watcher serves every read of a search
// run on one thread ("zorvik.readwait"): while reads are registered it sleeps on the clock until
// the earliest of their limits (the last chunk plus the limit); a read that has had no chunk by
// its limit is stopped through its own stop source and marked stalled. With nothing registered
// the thread waits without touching the clock. It ends with the watcher.

#include "FileKitCore/Concurrency/Clock.h"

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

namespace zorvik::search {

class ReadStallWatcher {
public:
    // One registered read; registered for its lifetime, which must end before the watcher's.
    class Watch {
    public:
        Watch(ReadStallWatcher& watcher, std::stop_source read);
        ~Watch();
        Watch(const Watch&) = delete;
        Watch& operator=(const Watch&) = delete;

        // The read delivered a chunk: its limit starts again from now.
        void chunkArrived();
        // Whether the watcher stopped the read (tells it apart from the caller's cancellation).
        bool stalled() const;

    private:
        friend class ReadStallWatcher;
        ReadStallWatcher& watcher_;
        std::stop_source read_;
        filekitcore::ClockInstant lastChunk_;  // guarded by the watcher's mutex
        bool stalled_ = false;                 // guarded by the watcher's mutex
    };

    ReadStallWatcher(filekitcore::Clock& clock, filekitcore::ClockDuration limit);
    ~ReadStallWatcher();
    ReadStallWatcher(const ReadStallWatcher&) = delete;
    ReadStallWatcher& operator=(const ReadStallWatcher&) = delete;

private:
    void add(Watch& watch);
    void remove(Watch& watch);
    void run(const std::stop_token& stop);

    filekitcore::Clock& clock_;
    const filekitcore::ClockDuration limit_;
    mutable std::mutex mutex_;
    std::condition_variable_any changed_;
    std::vector<Watch*> watches_;  // the reads not yet stalled
    std::stop_source sleep_;       // ends the current sleep on the clock; renewed for each sleep
    std::jthread thread_;
};

}  // namespace zorvik::search
