#include "FileOps/Planning/PlanningProgress.h"

#include "FileKitCore/Concurrency/TaskContext.h"

#include <algorithm>

namespace zorvik::fileops {

PlanningProgress::PlanningProgress(std::function<void(std::int64_t)> report, std::int64_t step)
    : state_(std::make_shared<State>()) {
    state_->step = std::max<std::int64_t>(step, 1);
    state_->report = std::move(report);
}

void PlanningProgress::read(std::int64_t entries) {
    if (entries <= 0) return;
    const auto progress = filekitcore::TaskContext::current().value<PlanningProgress>();
    if (!progress) return;
    State& state = *progress->state_;
    const std::int64_t before = state.count.fetch_add(entries, std::memory_order_relaxed);
    const std::int64_t after = before + entries;
    if (state.report && after / state.step != before / state.step) state.report(after);
}

}  // namespace zorvik::fileops
