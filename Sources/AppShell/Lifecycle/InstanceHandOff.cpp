#include "AppShell/Lifecycle/InstanceHandOff.h"

#include "Platform/Log.h"

#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <stop_token>
#include <thread>

namespace zorvik::appshell {

namespace {

const platform::Log instanceLog("quintaris.zorvik.app", "instance");

}  // namespace

struct InstanceHandOff::State {
    struct Request {
        std::vector<std::string> urls;
        bool delivered = false;
    };
    struct Event {
        enum class Kind { answered, deadline } kind;
        std::optional<std::size_t> index;
        std::optional<int> error;
    };

    Environment environment;
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<Event> events;
    std::stop_source deadlineStop;

    // Touched by the thread in run() only (and by receive/start before it).
    std::vector<Request> requests;
    bool started = false;
    bool finished = false;
    std::size_t outstanding = 0;
    std::optional<Outcome> outcome;

    void post(Event event) {
        {
            std::lock_guard lock(mutex);
            events.push_back(event);
        }
        changed.notify_all();
    }

    void send(std::optional<std::size_t> index, const std::shared_ptr<State>& self) {
        ++outstanding;
        std::vector<std::string> urls = index ? requests[*index].urls : std::vector<std::string>{};
        std::thread([self, index, urls = std::move(urls)] {
            const auto error = self->environment.open(urls);
            self->post({Event::Kind::answered, index, error});
        }).detach();
    }

    void finish(Outcome result) {
        finished = true;
        deadlineStop.request_stop();
        outcome = std::move(result);
    }

    void answered(std::optional<int> error, std::optional<std::size_t> index) {
        if (finished) return;
        --outstanding;
        if (error) {
            instanceLog.error("Weitergabe gescheitert: POSIX {} {}", platform::Public(*error),
                              platform::Private(std::string(std::strerror(*error))));
            if (!environment.peers()) {
                Outcome fallback;
                for (const auto& request : requests)
                    if (!request.delivered) fallback.undelivered.push_back(request.urls);
                return finish(std::move(fallback));
            }
        } else if (index) {
            requests[*index].delivered = true;
        }
        if (outstanding == 0) finish(Outcome{0, {}});
    }
};

InstanceHandOff::InstanceHandOff(Environment environment) : state_(std::make_shared<State>()) {
    state_->environment = std::move(environment);
}

InstanceHandOff::~InstanceHandOff() {
    state_->deadlineStop.request_stop();
    if (deadline_.joinable()) deadline_.join();
}

void InstanceHandOff::receive(std::vector<std::string> urls) {
    auto& s = *state_;
    if (s.finished) {
        instanceLog.info("Weitergabe beendet, {} URL(s) nur protokolliert", platform::Public(urls.size()));
        return;
    }
    s.requests.push_back({std::move(urls), false});
    if (s.started) s.send(s.requests.size() - 1, state_);
}

void InstanceHandOff::start() {
    auto& s = *state_;
    if (s.started) return;
    s.started = true;
    deadline_ = std::jthread([state = state_, token = s.deadlineStop.get_token()] {
        if (state->environment.clock->sleepFor(handOffDeadline, token))
            state->post({State::Event::Kind::deadline, std::nullopt, std::nullopt});
    });
    if (s.requests.empty()) return s.send(std::nullopt, state_);
    for (std::size_t i = 0; i < s.requests.size(); ++i) s.send(i, state_);
}

InstanceHandOff::Outcome InstanceHandOff::run() {
    auto& s = *state_;
    start();
    while (!s.finished) {
        State::Event event;
        {
            std::unique_lock lock(s.mutex);
            s.changed.wait(lock, [&] { return !s.events.empty(); });
            event = s.events.front();
            s.events.pop_front();
        }
        if (event.kind == State::Event::Kind::deadline) {
            if (!s.finished) s.finish(Outcome{0, {}});
        } else {
            s.answered(event.error, event.index);
        }
    }
    return *s.outcome;
}

}  // namespace zorvik::appshell
