#pragma once
// A pool of worker threads for blocking back-end work.
//
// Threads start when work arrives, up to maxThreads, and end after idling for a while. Each job
// runs with a TaskContext installed as the thread's current context: by default a child of the
// submitter's current context, so request values follow the work and a stop of the submitter's
// context reaches it.

#include "FileKitCore/Concurrency/TaskContext.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

namespace zorvik::filekitcore {

class WorkerPool {
public:
    static constexpr std::chrono::seconds defaultIdleTimeout{30};

    // `name` becomes the threads' name (cut to the 15 bytes Linux keeps).
    WorkerPool(std::string name, std::size_t maxThreads,
               std::chrono::milliseconds idleTimeout = defaultIdleTimeout);
    // Runs the jobs still queued, then joins every thread. Called from one of the pool's own jobs,
    // it joins the others, and the calling thread ends once its job has returned.
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // Runs `job` in a child of TaskContext::current().
    void submit(std::function<void()> job);
    // Runs `job` with `context` installed.
    void submit(TaskContext context, std::function<void()> job);

    const std::string& name() const;
    std::size_t maxThreads() const;
    // Threads alive right now.
    std::size_t threadCount() const;

    // The shared pool for general work, as large as the machine has hardware threads (at least
    // 4). It lives until the process ends and is never joined.
    static WorkerPool& general();
    // A pool that lives until the process ends. Its threads are never joined: one that idles out
    // detaches itself, so no finished thread is left unjoined.
    static WorkerPool& lifelong(std::string name, std::size_t maxThreads,
                                std::chrono::milliseconds idleTimeout = defaultIdleTimeout);

private:
    struct Impl;
    std::shared_ptr<Impl> impl_;
};

}  // namespace zorvik::filekitcore
