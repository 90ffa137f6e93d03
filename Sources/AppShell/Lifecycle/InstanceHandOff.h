#pragma once
// A process that lost the election hands its open requests to the running instance over the
// instance socket and ends; only when the running instance is gone (the instance lock is free
// again) and a request could not be delivered does it start up by itself with what is left.
//
// Runs before any GUI exists: the calling thread waits in run() for the answers, which come from
// one thread per request, and for the deadline, which sleeps on the injected clock. Qt-free.

#include "FileKitCore/Concurrency/Clock.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace zorvik::appshell {

class InstanceHandOff {
public:
    static constexpr std::chrono::seconds handOffDeadline{5};

    struct Environment {
        // Sends one request (an empty one only raises the window); none, or the errno. Blocking.
        std::function<std::optional<int>(const std::vector<std::string>& urls)> open;
        // Whether another process still holds the instance lock.
        std::function<bool()> peers;
        filekitcore::Clock* clock = nullptr;
    };

    struct Outcome {
        // 0 when handed over (or given up at the deadline); none when this process must start up
        // by itself with `undelivered`.
        std::optional<int> exitStatus;
        std::vector<std::vector<std::string>> undelivered;
    };

    explicit InstanceHandOff(Environment environment);
    ~InstanceHandOff();
    InstanceHandOff(const InstanceHandOff&) = delete;
    InstanceHandOff& operator=(const InstanceHandOff&) = delete;

    // One open request: all URLs of one delivery, in order. Before start() they wait.
    void receive(std::vector<std::string> urls);
    // Sends every request (an activation-only one when there is none) and arms the deadline; a
    // second call does nothing.
    void start();
    // Blocks until the hand-off has finished.
    Outcome run();

private:
    struct State;
    std::shared_ptr<State> state_;
    // Waits for the deadline on the environment's clock; stopped and joined with the hand-off, so
    // it never uses a clock that is gone.
    std::jthread deadline_;
};

}  // namespace zorvik::appshell
