#pragma once
// How far a planning has got, for whoever shows it while it runs: carried by the planning's task
// context, counted by the walker as it reads entries, and reported on the planning's own thread
// every `step` entries.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

namespace zorvik::fileops {

class PlanningProgress {
public:
    // `report` gets the number of entries read so far; it runs on the planning's thread.
    explicit PlanningProgress(std::function<void(std::int64_t)> report, std::int64_t step = 500);

    // Counts entries read by the calling thread's planning, when its context carries a progress.
    static void read(std::int64_t entries);

    std::int64_t count() const { return state_->count.load(std::memory_order_relaxed); }

private:
    struct State {
        std::atomic<std::int64_t> count{0};
        std::int64_t step = 500;
        std::function<void(std::int64_t)> report;
    };
    std::shared_ptr<State> state_;
};

}  // namespace zorvik::fileops
