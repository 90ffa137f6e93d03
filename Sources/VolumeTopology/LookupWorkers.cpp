#include "VolumeTopology/LookupWorkers.h"

#include <pthread.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

namespace zorvik::volumetopology {

class LookupWorkers::Job {
public:
    explicit Job(std::function<void()> b) : body(std::move(b)) {}

    std::function<void()> body;
    std::mutex lock;  // guards abandoned only
    bool abandoned = false;
};

struct LookupWorkers::State {
    std::mutex lock;  // guards the fields below
    std::condition_variable readyChanged;
    std::size_t ready = 0;  // one signal per submitted job, taken by one wake-up each
    std::deque<std::shared_ptr<Job>> queue;
    std::size_t waiting = 0;
    std::size_t live = 0;
    std::size_t emptyWakeups = 0;
};

LookupWorkers::LookupWorkers() : state_(std::make_shared<State>()) {}
LookupWorkers::~LookupWorkers() = default;

std::shared_ptr<LookupWorkers::Job> LookupWorkers::submit(std::function<void()> body) {
    auto job = std::make_shared<Job>(std::move(body));
    bool startThread = false;
    {
        std::lock_guard lock(state_->lock);
        state_->queue.push_back(job);
        if (state_->waiting < state_->queue.size() && state_->live < maxThreads) {
            ++state_->live;
            startThread = true;
        }
        ++state_->ready;
    }
    state_->readyChanged.notify_one();
    if (startThread) {
        try {
            std::thread([state = state_] { runWorker(state); }).detach();
        } catch (const std::system_error&) {
            // No thread this time; the job waits for another one or for its caller to give up.
            std::lock_guard lock(state_->lock);
            --state_->live;
        }
    }
    return job;
}

void LookupWorkers::abandon(const std::shared_ptr<Job>& job) {
    if (!job) return;
    {
        std::lock_guard lock(job->lock);
        job->abandoned = true;
    }
    std::lock_guard lock(state_->lock);
    auto it = std::find(state_->queue.begin(), state_->queue.end(), job);
    if (it != state_->queue.end()) state_->queue.erase(it);
}

LookupWorkers::Counters LookupWorkers::counters() const {
    std::lock_guard lock(state_->lock);
    return Counters{state_->queue.size(), state_->waiting, state_->live, state_->emptyWakeups};
}

void LookupWorkers::runWorker(const std::shared_ptr<State>& state) {
    pthread_setname_np(pthread_self(), LookupWorkers::threadName);
    for (;;) {
        std::shared_ptr<Job> job;
        {
            std::unique_lock lock(state->lock);
            ++state->waiting;
            state->readyChanged.wait(lock, [&] { return state->ready > 0; });
            --state->ready;
            --state->waiting;
            if (state->queue.empty()) {
                ++state->emptyWakeups;
                continue;
            }
            job = std::move(state->queue.front());
            state->queue.pop_front();
        }
        bool abandoned = false;
        {
            std::lock_guard lock(job->lock);
            abandoned = job->abandoned;
        }
        if (!abandoned && job->body) job->body();
    }
}

}  // namespace zorvik::volumetopology
