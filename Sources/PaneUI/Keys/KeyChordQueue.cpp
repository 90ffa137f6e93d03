#include "PaneUI/Keys/KeyChordQueue.h"

#include <deque>
#include <utility>

namespace zorvik::paneui {

struct KeyChordQueue::State {
    std::deque<Job> waiting;
    bool running = false;
    bool pumping = false;

    // Starts waiting jobs while none is running. A job that finishes at once is followed in the
    // same loop rather than by recursion, so a long run of quick keys cannot exhaust the stack.
    static void pump(const std::shared_ptr<State>& state) {
        if (state->pumping) return;
        state->pumping = true;
        while (!state->running && !state->waiting.empty()) {
            Job job = std::move(state->waiting.front());
            state->waiting.pop_front();
            state->running = true;
            auto finished = std::make_shared<bool>(false);
            job([state, finished] {
                if (std::exchange(*finished, true)) return;
                state->running = false;
                pump(state);
            });
        }
        state->pumping = false;
    }
};

KeyChordQueue::KeyChordQueue() : state_(std::make_shared<State>()) {}
KeyChordQueue::~KeyChordQueue() = default;

void KeyChordQueue::enqueue(Job job) {
    state_->waiting.push_back(std::move(job));
    State::pump(state_);
}

bool KeyChordQueue::isIdle() const { return !state_->running; }

std::size_t KeyChordQueue::waitingCount() const { return state_->waiting.size(); }

}  // namespace zorvik::paneui
