#include "Highlighting/Service/HighlightThreadExecutor.h"

#include "Highlighting/Service/HighlightLimits.h"

#include <pthread.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <utility>

namespace zorvik::highlighting {

struct HighlightThreadExecutor::Core {
    std::mutex lock;
    std::condition_variable wake;
    std::deque<Unit> queue;
    bool started = false;
    bool stopped = false;
};

namespace {

// The process's count of highlight threads. Never destroyed: a thread still draining while the
// process exits must find it.
struct LiveThreads {
    std::mutex lock;
    std::condition_variable ended;
    std::size_t count = 0;
};

LiveThreads& liveThreadCount() {
    static LiveThreads* live = new LiveThreads;
    return *live;
}

// The core whose unit this thread runs right now.
thread_local const HighlightThreadExecutor::Core* currentCore = nullptr;

void drain(std::shared_ptr<HighlightThreadExecutor::Core> core) {
    pthread_setname_np(pthread_self(), HighlightThreadExecutor::threadName);
    for (;;) {
        HighlightThreadExecutor::Unit unit;
        {
            std::unique_lock guard(core->lock);
            core->wake.wait(guard, [&] { return !core->queue.empty() || core->stopped; });
            if (core->queue.empty()) break;
            unit = std::move(core->queue.front());
            core->queue.pop_front();
        }
        currentCore = core.get();
        unit();
        // What the unit captured goes before the next one runs, on this thread.
        unit = nullptr;
        currentCore = nullptr;
    }
}

void* threadMain(void* argument) {
    {
        std::unique_ptr<std::shared_ptr<HighlightThreadExecutor::Core>> core(
            static_cast<std::shared_ptr<HighlightThreadExecutor::Core>*>(argument));
        drain(std::move(*core));
    }
    LiveThreads& live = liveThreadCount();
    std::lock_guard guard(live.lock);
    --live.count;
    live.ended.notify_all();
    return nullptr;
}

// Starts a detached thread that drains `core`; false when the system refuses one.
bool startThread(const std::shared_ptr<HighlightThreadExecutor::Core>& core) {
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) return false;
    bool started = false;
    if (pthread_attr_setstacksize(&attributes, HighlightLimits::jobThreadStackBytes) == 0 &&
        pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED) == 0) {
        LiveThreads& live = liveThreadCount();
        {
            std::lock_guard guard(live.lock);
            ++live.count;
        }
        auto* argument = new std::shared_ptr<HighlightThreadExecutor::Core>(core);
        pthread_t thread;
        started = pthread_create(&thread, &attributes, threadMain, argument) == 0;
        if (!started) {
            delete argument;
            std::lock_guard guard(live.lock);
            --live.count;
            live.ended.notify_all();
        }
    }
    pthread_attr_destroy(&attributes);
    return started;
}

}  // namespace

HighlightThreadExecutor::HighlightThreadExecutor() : core_(std::make_shared<Core>()) {}

HighlightThreadExecutor::~HighlightThreadExecutor() {
    {
        std::lock_guard guard(core_->lock);
        core_->stopped = true;
    }
    core_->wake.notify_one();
}

void HighlightThreadExecutor::enqueue(Unit unit) {
    bool start = false;
    {
        std::lock_guard guard(core_->lock);
        core_->queue.push_back(std::move(unit));
        if (!core_->started) core_->started = start = true;
    }
    if (start && !startThread(core_)) {
        std::lock_guard guard(core_->lock);
        core_->started = false;
        return;
    }
    core_->wake.notify_one();
}

bool HighlightThreadExecutor::isCurrent() const { return currentCore == core_.get(); }

std::size_t HighlightThreadExecutor::liveThreads() {
    LiveThreads& live = liveThreadCount();
    std::lock_guard guard(live.lock);
    return live.count;
}

bool HighlightThreadExecutor::awaitThreadsEnded(std::chrono::steady_clock::time_point deadline) {
    LiveThreads& live = liveThreadCount();
    std::unique_lock guard(live.lock);
    return live.ended.wait_until(guard, deadline, [&] { return live.count == 0; });
}

}  // namespace zorvik::highlighting
