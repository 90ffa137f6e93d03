#include "FileOps/Engine/RenameJob.h"

#include <algorithm>
#include <utility>

namespace zorvik::fileops {

OperationPlan RenameJob::plan(const std::vector<Step>& steps) {
    OperationPlan plan;
    plan.operation = OperationKind::rename;
    plan.report.availableBytes = 0;
    plan.entries.reserve(steps.size());
    for (const auto& step : steps)
        plan.entries.push_back({WalkedEntry{step.item, step.from, {}, 0}, step.to,
                                PlannedAction::renameEntry(step.isIntermediate), std::nullopt});
    return plan;
}

OperationPlan RenameJob::plan(std::vector<Step>&& steps) {
    OperationPlan plan;
    plan.operation = OperationKind::rename;
    plan.report.availableBytes = 0;
    plan.entries.reserve(steps.size());
    for (auto& step : steps)
        plan.entries.push_back({WalkedEntry{std::move(step.item), std::move(step.from), {}, 0}, std::move(step.to),
                                PlannedAction::renameEntry(step.isIntermediate), std::nullopt});
    steps.clear();
    return plan;
}

std::size_t RenameJob::visibleCount(const std::vector<Step>& steps) {
    return static_cast<std::size_t>(std::ranges::count(steps, false, &Step::isIntermediate));
}

}  // namespace zorvik::fileops
