#include "RemoteFS/Connections/ConnectionGates.h"

#include "RemoteFS/Askpass/AskpassPrompt.h"

#include <utility>

namespace zorvik::remotefs {

void ProfileGate::enter(std::function<void()> entered) {
    if (busy_) {
        waiters_.push_back(std::move(entered));
        return;
    }
    busy_ = true;
    entered();
}

void ProfileGate::leave() {
    if (waiters_.empty()) {
        busy_ = false;
        return;
    }
    auto next = std::move(waiters_.front());
    waiters_.pop_front();
    next();
}

ReplyGate::ReplyGate(Waiter waiter) : waiter_(std::move(waiter)) {}

void ReplyGate::add(filekitcore::TaskContext task) {
    if (!waiter_) {
        task.requestStop();
        return;
    }
    tasks_.push_back(std::move(task));
}

void ReplyGate::finish(AskpassReply reply) {
    if (!waiter_) return;
    Waiter waiter = std::exchange(waiter_, nullptr);
    for (const auto& task : std::exchange(tasks_, {})) task.requestStop();
    waiter(std::move(reply));
}

}  // namespace zorvik::remotefs
