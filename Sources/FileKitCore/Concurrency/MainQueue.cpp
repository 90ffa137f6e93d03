#include "FileKitCore/Concurrency/MainQueue.h"

#include <condition_variable>
#include <deque>
#include <mutex>

namespace zorvik::filekitcore {

MainQueue::~MainQueue() = default;

struct ManualMainQueue::State {
    mutable std::mutex mutex;
    std::condition_variable posted;
    std::deque<std::function<void()>> queue;
};

ManualMainQueue::ManualMainQueue() : state_(std::make_unique<State>()) {}
ManualMainQueue::~ManualMainQueue() = default;

void ManualMainQueue::post(std::function<void()> fn) {
    std::lock_guard lock(state_->mutex);
    state_->queue.push_back(std::move(fn));
    state_->posted.notify_all();
}

bool ManualMainQueue::runOne() {
    std::function<void()> fn;
    {
        std::lock_guard lock(state_->mutex);
        if (state_->queue.empty()) return false;
        fn = std::move(state_->queue.front());
        state_->queue.pop_front();
    }
    fn();
    return true;
}

std::size_t ManualMainQueue::drain() {
    std::size_t count = 0;
    while (runOne()) ++count;
    return count;
}

std::size_t ManualMainQueue::pendingCount() const {
    std::lock_guard lock(state_->mutex);
    return state_->queue.size();
}

bool ManualMainQueue::waitForWork(std::chrono::milliseconds timeout) {
    std::unique_lock lock(state_->mutex);
    return state_->posted.wait_for(lock, timeout, [&] { return !state_->queue.empty(); });
}

}  // namespace zorvik::filekitcore
