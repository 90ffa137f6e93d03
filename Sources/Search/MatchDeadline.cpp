#include "Search/MatchDeadline.h"

#include <pthread.h>

#include <system_error>
#include <thread>

namespace zorvik::search {

void DeadlineTicket::count(State& state) {
    if (state.working && !state.counted) {
        state.counted = true;
        pending_->add(1);
    }
}

bool DeadlineTicket::workDidFinish() {
    std::lock_guard lock(mutex_);
    state_.working = false;
    if (state_.counted) {
        state_.counted = false;
        pending_->add(-1);
    }
    if (state_.decided) return false;
    state_.decided = true;
    return true;
}

bool DeadlineTicket::deadlineDidExpire() {
    std::lock_guard lock(mutex_);
    if (state_.decided) return false;
    state_.decided = true;
    state_.abandoned = true;
    count(state_);
    return true;
}

void DeadlineTicket::callerDidCancel() {
    std::lock_guard lock(mutex_);
    state_.decided = true;
    state_.abandoned = true;
    count(state_);
}

bool DeadlineTicket::isAbandoned() const {
    std::lock_guard lock(mutex_);
    return state_.abandoned;
}

DeadlineTicket::State DeadlineTicket::state() const {
    std::lock_guard lock(mutex_);
    return state_;
}

bool detail::startMatchThread(std::function<void()> body) {
    try {
        std::thread([body = std::move(body)] {
            pthread_setname_np(pthread_self(), "zorvik.match");
            body();
        }).detach();
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

}  // namespace zorvik::search
