#pragma once
// Internal to the operation runner: blocking work on a worker, answers back on the main thread,
// and nothing at all once the store is gone.

#include "Commands/Jobs/RunnerWorkspace.h"
#include "FileKitCore/Concurrency/MainQueue.h"
#include "FileKitCore/Concurrency/TaskContext.h"
#include "FileKitCore/Concurrency/WorkerPool.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

namespace zorvik::commands {
enum class WriteProtection : std::uint8_t;
}

namespace zorvik::commands::runner_detail {

// The write-protection gate for the window's active and other pane: true without a refusal;
// otherwise the refusal goes to the status line and the answer is false.
bool permitWrite(RunnerWorkspace& store, std::optional<WriteProtection> refusal);

// Server requests made for a job run in the job lane.
inline filekitcore::TaskContext jobContext() {
    return filekitcore::TaskContext::current().withLane(filekitcore::RemoteRequestLane::job);
}
// The same for the planning of a request, in the environment's planning context where it has one.
inline filekitcore::TaskContext jobContext(const RunnerEnvironment& env) {
    return (env.planning ? *env.planning : filekitcore::TaskContext::current()).withLane(filekitcore::RemoteRequestLane::job);
}
// The request's planning was stopped from its queue row.
inline bool planningStopped(const RunnerEnvironment& env) { return env.planning && env.planning->stopRequested(); }

// Runs `work` on a worker in `context`, then `then(store, result)` on the main thread unless the
// store is gone by then.
template <class Work, class Then>
void offMain(const RunnerEnvironment& env, filekitcore::TaskContext context, Work work, Then then) {
    env.workers->submit(std::move(context), [main = env.main, weak = env.store, work = std::move(work),
                                             then = std::move(then)]() mutable {
        auto result = work();
        main->post([weak, then = std::move(then), result = std::move(result)]() mutable {
            if (auto store = weak.lock()) then(*store, std::move(result));
        });
    });
}

// A main-thread callback that runs `fn(store, args...)` only while the store exists.
template <class... Args, class Fn>
auto whileAlive(const RunnerEnvironment& env, Fn fn) {
    return [weak = env.store, fn = std::move(fn)](Args... args) mutable {
        if (auto store = weak.lock()) fn(*store, std::move(args)...);
    };
}

}  // namespace zorvik::commands::runner_detail
