#pragma once
// The two gates of the connection manager, both used on the main thread only.
//
// ProfileGate lets one writer of profiles and saved passwords work at a time, first come first
// served: leave() hands the gate straight to the oldest waiter, so no newcomer overtakes it.
//
// ReplyGate lets the first reply to one password prompt through: every party that may end the
// wait calls finish(); the first reply reaches the waiter, the registered tasks are stopped, and
// later replies are dropped.

#include "FileKitCore/Concurrency/TaskContext.h"

#include <cstddef>
#include <deque>
#include <functional>
#include <vector>

namespace zorvik::remotefs {

struct AskpassReply;

class ProfileGate {
public:
    // Runs `entered` now when the gate is free, else once every earlier holder has left.
    // Every enter is matched by exactly one leave().
    void enter(std::function<void()> entered);
    void leave();

    bool isBusy() const { return busy_; }
    std::size_t waiting() const { return waiters_.size(); }

private:
    bool busy_ = false;
    std::deque<std::function<void()>> waiters_;
};

class ReplyGate {
public:
    using Waiter = std::function<void(AskpassReply)>;

    // The gate waits from its creation on; `waiter` receives the first reply.
    explicit ReplyGate(Waiter waiter);

    // A task that may produce the reply; stopped at once when the gate has finished.
    void add(filekitcore::TaskContext task);
    // The first call hands `reply` to the waiter and stops every registered task; later calls
    // do nothing.
    void finish(AskpassReply reply);

    bool isFinished() const { return !waiter_; }

private:
    Waiter waiter_;
    std::vector<filekitcore::TaskContext> tasks_;
};

}  // namespace zorvik::remotefs
