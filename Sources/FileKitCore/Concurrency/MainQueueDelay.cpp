#include "FileKitCore/Concurrency/MainQueueDelay.h"

#include "FileKitCore/Concurrency/MainQueue.h"
#include "FileKitCore/Concurrency/TaskContext.h"
#include "FileKitCore/Concurrency/WorkerPool.h"

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <stop_token>
#include <unordered_map>
#include <utility>

namespace zorvik::filekitcore {

struct MainQueueDelay::Entry {
    Clock* clock = nullptr;
    MainQueue* main = nullptr;
    ClockInstant deadline;
    std::function<void()> fn;  // touched only by the posted runner, on the main thread
    std::atomic<bool> cancelled{false};
    std::atomic<bool> ran{false};
    bool waiting = true;  // still in its waiter's list; guarded by the registry's mutex
};

namespace {

using Entry = MainQueueDelay::Entry;

// The thread that sleeps for one clock, and the delays it waits for, earliest first.
struct Waiter {
    Clock* clock = nullptr;
    std::multimap<ClockInstant, std::shared_ptr<Entry>> entries;
    std::stop_source wake;       // ends the current sleep early
    ClockInstant sleepingTowards;
    bool inClock = false;        // between entering sleepUntil and the last look at the clock
};

struct Registry {
    std::mutex mutex;
    std::condition_variable changed;  // a waiter posted, left the clock or ended
    std::unordered_map<Clock*, std::shared_ptr<Waiter>> waiters;
};

Registry& registry() {
    static auto* shared = new Registry();
    return *shared;
}

WorkerPool& waitingPool() {
    static WorkerPool& pool = WorkerPool::lifelong("zorvik.delay", 4, std::chrono::seconds(10));
    return pool;
}

void runPosted(const std::shared_ptr<Entry>& entry) {
    if (entry->cancelled.load()) {
        entry->fn = nullptr;
        return;
    }
    entry->ran.store(true);
    auto fn = std::exchange(entry->fn, nullptr);
    if (fn) fn();
}

void waitLoop(const std::shared_ptr<Waiter>& waiter) {
    Registry& r = registry();
    std::unique_lock lock(r.mutex);
    for (;;) {
        if (waiter->entries.empty()) {
            const auto found = r.waiters.find(waiter->clock);
            if (found != r.waiters.end() && found->second == waiter) r.waiters.erase(found);
            r.changed.notify_all();
            return;
        }
        waiter->sleepingTowards = waiter->entries.begin()->first;
        waiter->wake = std::stop_source();
        waiter->inClock = true;
        const std::stop_token token = waiter->wake.get_token();
        const ClockInstant target = waiter->sleepingTowards;
        lock.unlock();
        waiter->clock->sleepUntil(target, token);
        const ClockInstant now = waiter->clock->now();
        lock.lock();
        waiter->inClock = false;
        while (!waiter->entries.empty() && waiter->entries.begin()->first <= now) {
            std::shared_ptr<Entry> entry = std::move(waiter->entries.begin()->second);
            waiter->entries.erase(waiter->entries.begin());
            entry->waiting = false;
            entry->main->post([entry] { runPosted(entry); });
        }
        r.changed.notify_all();
    }
}

}  // namespace

MainQueueDelay::Handle::Handle(std::shared_ptr<Entry> entry) : entry_(std::move(entry)) {}
MainQueueDelay::Handle::~Handle() { cancel(); }
MainQueueDelay::Handle::Handle(Handle&& other) noexcept : entry_(std::move(other.entry_)) {}

MainQueueDelay::Handle& MainQueueDelay::Handle::operator=(Handle&& other) noexcept {
    if (this != &other) {
        cancel();
        entry_ = std::move(other.entry_);
    }
    return *this;
}

bool MainQueueDelay::Handle::isPending() const {
    return entry_ && !entry_->cancelled.load() && !entry_->ran.load();
}

void MainQueueDelay::Handle::cancel() {
    if (!entry_) return;
    const std::shared_ptr<Entry> entry = std::exchange(entry_, nullptr);
    if (entry->ran.load()) return;
    entry->cancelled.store(true);
    Registry& r = registry();
    std::unique_lock lock(r.mutex);
    if (!entry->waiting) return;  // posted already: the runner sees the flag
    entry->waiting = false;
    const auto found = r.waiters.find(entry->clock);
    if (found == r.waiters.end()) return;
    const std::shared_ptr<Waiter> waiter = found->second;
    auto [first, last] = waiter->entries.equal_range(entry->deadline);
    for (auto it = first; it != last; ++it) {
        if (it->second == entry) {
            waiter->entries.erase(it);
            break;
        }
    }
    // The last delay of the clock: the clock may go away once this returns, so the waiter
    // must have left it.
    if (waiter->entries.empty() && waiter->inClock) {
        waiter->wake.request_stop();
        r.changed.wait(lock, [&] { return !waiter->inClock; });
    }
}

MainQueueDelay::Handle MainQueueDelay::schedule(Clock& clock, ClockDuration duration, MainQueue& main,
                                                std::function<void()> fn) {
    auto entry = std::make_shared<Entry>();
    entry->clock = &clock;
    entry->main = &main;
    entry->deadline = clock.now() + duration;
    entry->fn = std::move(fn);

    Registry& r = registry();
    std::shared_ptr<Waiter> start;
    {
        std::lock_guard lock(r.mutex);
        auto& waiter = r.waiters[&clock];
        if (!waiter) {
            waiter = std::make_shared<Waiter>();
            waiter->clock = &clock;
            start = waiter;
        }
        waiter->entries.emplace(entry->deadline, entry);
        if (waiter->inClock && entry->deadline < waiter->sleepingTowards) waiter->wake.request_stop();
    }
    if (start) waitingPool().submit(TaskContext::makeRoot(), [start] { waitLoop(start); });
    return Handle(std::move(entry));
}

bool MainQueueDelay::settle(Clock& clock, std::chrono::milliseconds timeout) {
    Registry& r = registry();
    std::unique_lock lock(r.mutex);
    return r.changed.wait_for(lock, timeout, [&] {
        const auto found = r.waiters.find(&clock);
        if (found == r.waiters.end() || found->second->entries.empty()) return true;
        return clock.now() < found->second->entries.begin()->first;
    });
}

}  // namespace zorvik::filekitcore
