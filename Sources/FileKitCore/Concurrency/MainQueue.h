#pragma once
// The main thread's queue: work done elsewhere posts its results back through it. The application
// runs posted functions on its event loop; tests use ManualMainQueue and drain it by hand.

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>

namespace zorvik::filekitcore {

class MainQueue {
public:
    virtual ~MainQueue();
    // Thread-safe; `fn` runs later on the main thread, in posting order.
    virtual void post(std::function<void()> fn) = 0;
};

class ManualMainQueue final : public MainQueue {
public:
    ManualMainQueue();
    ~ManualMainQueue() override;

    void post(std::function<void()> fn) override;

    // Runs the oldest queued function, if any.
    bool runOne();
    // Runs queued functions until none is left, including those posted meanwhile; returns how many ran.
    std::size_t drain();
    std::size_t pendingCount() const;
    // Blocks until something is queued or `timeout` of real time passed; true when work is queued.
    bool waitForWork(std::chrono::milliseconds timeout);

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace zorvik::filekitcore
