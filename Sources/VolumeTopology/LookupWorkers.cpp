#include "VolumeTopology/LookupWorkers.h"

#include <pthread.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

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

// Every pool's state, so that a fork leaves the child with pools it can use: the locks are taken
// around the fork, and in the child the counts of the parent's threads (which the child does not
// have) are cleared, so that the next job starts a thread of its own.
struct LookupWorkers::ForkGuard {
    std::mutex lock;  // guards pools and held
    std::vector<std::weak_ptr<State>> pools;
    std::vector<std::shared_ptr<State>> held;  // locked across a fork

    static ForkGuard& shared() {
        static auto* guard = [] {
            auto* made = new ForkGuard;  // lives until the process ends
            ::pthread_atfork(&ForkGuard::prepare, &ForkGuard::parent, &ForkGuard::child);
            return made;
        }();
        return *guard;
    }
    void add(const std::shared_ptr<State>& state) {
        std::lock_guard hold(lock);
        std::erase_if(pools, [](const std::weak_ptr<State>& p) { return p.expired(); });
        pools.push_back(state);
    }
    static void prepare() {
        ForkGuard& g = shared();
        g.lock.lock();
        for (auto& weak : g.pools) {
            if (auto state = weak.lock()) g.held.push_back(std::move(state));
        }
        for (auto& state : g.held) state->lock.lock();
    }
    static void parent() {
        ForkGuard& g = shared();
        for (auto& state : g.held) state->lock.unlock();
        g.held.clear();
        g.lock.unlock();
    }
    static void child() {
        ForkGuard& g = shared();
        for (auto& state : g.held) {
            state->live = 0;
            state->waiting = 0;
            state->ready = state->queue.size();
            // Waiters of the parent are gone; the variable starts without them.
            new (&state->readyChanged) std::condition_variable();
            state->lock.unlock();
        }
        g.held.clear();
        g.lock.unlock();
    }
};

LookupWorkers::LookupWorkers() : state_(std::make_shared<State>()) { ForkGuard::shared().add(state_); }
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
