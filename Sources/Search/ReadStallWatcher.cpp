#include "Search/ReadStallWatcher.h"

#include <pthread.h>

#include <algorithm>

namespace zorvik::search {

using filekitcore::Clock;
using filekitcore::ClockDuration;
using filekitcore::ClockInstant;

ReadStallWatcher::Watch::Watch(ReadStallWatcher& watcher, std::stop_source read)
    : watcher_(watcher), read_(std::move(read)) {
    watcher_.add(*this);
}

ReadStallWatcher::Watch::~Watch() { watcher_.remove(*this); }

void ReadStallWatcher::Watch::chunkArrived() {
    const ClockInstant now = watcher_.clock_.now();
    std::lock_guard lock(watcher_.mutex_);
    lastChunk_ = now;
}

bool ReadStallWatcher::Watch::stalled() const {
    std::lock_guard lock(watcher_.mutex_);
    return stalled_;
}

ReadStallWatcher::ReadStallWatcher(Clock& clock, ClockDuration limit) : clock_(clock), limit_(limit) {
    thread_ = std::jthread([this](std::stop_token stop) { run(stop); });
    // Named from here, so that the thread carries its name from the moment the watcher exists.
    pthread_setname_np(thread_.native_handle(), "zorvik.readwait");
}

ReadStallWatcher::~ReadStallWatcher() {
    thread_.request_stop();
    {
        std::lock_guard lock(mutex_);
        sleep_.request_stop();
    }
    changed_.notify_all();
    thread_.join();
}

void ReadStallWatcher::add(Watch& watch) {
    const ClockInstant now = clock_.now();
    bool wasIdle = false;
    {
        std::lock_guard lock(mutex_);
        watch.lastChunk_ = now;
        wasIdle = watches_.empty();
        watches_.push_back(&watch);
    }
    // A busy watcher already sleeps towards a limit no later than this one's (every limit is the
    // same span after a chunk, and this read starts now); an idle one waits for this.
    if (wasIdle) changed_.notify_all();
}

void ReadStallWatcher::remove(Watch& watch) {
    std::lock_guard lock(mutex_);
    auto it = std::find(watches_.begin(), watches_.end(), &watch);
    if (it == watches_.end()) return;  // stalled, and taken out then
    *it = watches_.back();
    watches_.pop_back();
    // The last read gone: the sleep on the clock ends, so that an idle watcher holds no sleeper.
    if (watches_.empty()) sleep_.request_stop();
}

void ReadStallWatcher::run(const std::stop_token& stop) {
    std::unique_lock lock(mutex_);
    while (!stop.stop_requested()) {
        if (watches_.empty()) {
            changed_.wait(lock, stop, [&] { return !watches_.empty(); });
            continue;
        }
        ClockInstant deadline = watches_.front()->lastChunk_ + limit_;
        for (const Watch* watch : watches_) deadline = std::min(deadline, watch->lastChunk_ + limit_);
        sleep_ = std::stop_source();
        const std::stop_token wake = sleep_.get_token();
        lock.unlock();
        const bool reached = clock_.sleepUntil(deadline, wake);
        lock.lock();
        if (!reached) continue;
        const ClockInstant now = clock_.now();
        std::vector<std::stop_source> expired;
        for (std::size_t i = 0; i < watches_.size();) {
            Watch* watch = watches_[i];
            if (now - watch->lastChunk_ < limit_) {
                ++i;
                continue;
            }
            watch->stalled_ = true;
            expired.push_back(watch->read_);
            watches_[i] = watches_.back();
            watches_.pop_back();
        }
        if (expired.empty()) continue;
        // The reads' own stop callbacks run outside the lock.
        lock.unlock();
        for (std::stop_source& read : expired) read.request_stop();
        lock.lock();
    }
}

}  // namespace zorvik::search
