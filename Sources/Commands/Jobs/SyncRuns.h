#pragma once
// Synchronisation of two compared folders: the sync plans of both directions run as one job,
// and each planned row comes back as one result once the job has ended.

#include "Commands/Compare/SyncPlan.h"
#include "Commands/Jobs/RunnerWorkspace.h"

#include <functional>
#include <optional>
#include <vector>

namespace zorvik::fileops {
struct Journal;
}

namespace zorvik::commands::OperationRunner {

// Main thread. `done` answers none when no job ran, an empty list when the ended job has no
// journal, otherwise one result per row of the submitted plan, in row order.
void runSync(const RunnerEnvironment& env, std::vector<SyncPlan> plans, filekitcore::FSPath leftRoot,
             filekitcore::FSPath rightRoot, std::function<void(std::optional<std::vector<SyncRowResult>>)> done);

// The plans joined into one synchronisation plan; two plans mark where the second direction starts.
fileops::OperationPlan combined(const std::vector<SyncPlan>& plans);

// One result per row of the journal's plan.
std::vector<SyncRowResult> outcomes(const fileops::Journal& journal);

}  // namespace zorvik::commands::OperationRunner
