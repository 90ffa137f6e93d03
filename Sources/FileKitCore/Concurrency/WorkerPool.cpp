#include "FileKitCore/Concurrency/WorkerPool.h"

#include "Platform/Log.h"

#include <pthread.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace zorvik::filekitcore {

namespace {
const platform::Log& poolLog() {
    static const platform::Log log("quintaris.zorvik.filekitcore", "workers");
    return log;
}
}  // namespace

// Each thread holds the pool's state, so a pool destroyed from inside one of its own jobs (the job
// held the last reference to the pool's owner) leaves that thread a state to finish its loop on.
struct WorkerPool::Impl : std::enable_shared_from_this<WorkerPool::Impl> {
    struct Job {
        TaskContext context;
        std::function<void()> run;
    };

    std::string name;
    std::size_t maxThreads;
    std::chrono::milliseconds idleTimeout;

    mutable std::mutex mutex;
    std::condition_variable workArrived;
    std::deque<Job> queue;
    std::map<std::thread::id, std::thread> threads;  // alive
    std::vector<std::thread> retired;                 // idled out, still to be joined
    std::size_t idle = 0;
    bool stopping = false;
    bool lifelong = false;  // never destroyed: an idled-out thread detaches itself, nobody joins it

    void enqueue(Job job) {
        std::vector<std::thread> toJoin;
        {
            std::lock_guard lock(mutex);
            queue.push_back(std::move(job));
            toJoin.swap(retired);
            if (!stopping && queue.size() > idle && threads.size() < maxThreads) spawnLocked();
        }
        workArrived.notify_one();
        for (auto& t : toJoin) t.join();
    }

    void spawnLocked() {
        try {
            std::thread t([self = shared_from_this()] { self->workerLoop(); });
            const auto id = t.get_id();
            threads.emplace(id, std::move(t));
        } catch (const std::system_error& e) {
            // The queued job runs once a running thread is free.
            poolLog().error("Arbeitsthread für {} konnte nicht starten: {}", platform::Public(name),
                            platform::Public(e.what()));
        }
    }

    void workerLoop() {
        const std::string threadName = name.substr(0, 15);
        pthread_setname_np(pthread_self(), threadName.c_str());

        std::unique_lock lock(mutex);
        for (;;) {
            if (!queue.empty()) {
                Job job = std::move(queue.front());
                queue.pop_front();
                lock.unlock();
                {
                    TaskContext::Scope scope(std::move(job.context));
                    job.run();
                }
                job = {};  // the job's captures die outside the lock
                lock.lock();
                continue;
            }
            if (stopping) return;
            ++idle;
            const bool woken = workArrived.wait_for(lock, idleTimeout, [&] { return !queue.empty() || stopping; });
            --idle;
            if (!woken) {
                auto node = threads.extract(std::this_thread::get_id());
                if (lifelong) {
                    // Joining at exit would race with threads idling out meanwhile, and a finished
                    // thread nobody joins counts as leaked.
                    node.mapped().detach();
                } else {
                    retired.push_back(std::move(node.mapped()));
                }
                return;
            }
        }
    }
};

WorkerPool::WorkerPool(std::string name, std::size_t maxThreads, std::chrono::milliseconds idleTimeout)
    : impl_(std::make_shared<Impl>()) {
    impl_->name = std::move(name);
    impl_->maxThreads = std::max<std::size_t>(maxThreads, 1);
    impl_->idleTimeout = idleTimeout;
}

WorkerPool::~WorkerPool() {
    std::vector<std::thread> toJoin;
    {
        std::lock_guard lock(impl_->mutex);
        impl_->stopping = true;
        for (auto& [id, t] : impl_->threads) toJoin.push_back(std::move(t));
        impl_->threads.clear();
        for (auto& t : impl_->retired) toJoin.push_back(std::move(t));
        impl_->retired.clear();
    }
    impl_->workArrived.notify_all();
    for (auto& t : toJoin) {
        // Destroyed from one of its own jobs: that thread cannot wait for itself. It runs what is
        // still queued and ends on its own.
        if (t.get_id() == std::this_thread::get_id()) {
            t.detach();
        } else {
            t.join();
        }
    }
}

void WorkerPool::submit(std::function<void()> job) { submit(TaskContext::current().child(), std::move(job)); }

void WorkerPool::submit(TaskContext context, std::function<void()> job) {
    impl_->enqueue({std::move(context), std::move(job)});
}

const std::string& WorkerPool::name() const { return impl_->name; }
std::size_t WorkerPool::maxThreads() const { return impl_->maxThreads; }

std::size_t WorkerPool::threadCount() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->threads.size();
}

namespace {

struct LifelongPools {
    std::mutex mutex;
    std::vector<WorkerPool*> pools;
};

LifelongPools& lifelongPools() {
    static auto* all = new LifelongPools();
    return *all;
}

}  // namespace

WorkerPool& WorkerPool::lifelong(std::string name, std::size_t maxThreads, std::chrono::milliseconds idleTimeout) {
    auto* pool = new WorkerPool(std::move(name), maxThreads, idleTimeout);
    pool->impl_->lifelong = true;
    auto& all = lifelongPools();
    std::lock_guard lock(all.mutex);
    all.pools.push_back(pool);
    return *pool;
}

WorkerPool& WorkerPool::general() {
    static WorkerPool& pool = lifelong("zorvik.general", std::max<std::size_t>(std::thread::hardware_concurrency(), 4));
    return pool;
}

}  // namespace zorvik::filekitcore
