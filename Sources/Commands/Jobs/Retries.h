#pragma once
// Failed rows of an ended job taken up again: planned afresh, one operation per target folder,
// and submitted as new jobs.

#include "Commands/Jobs/PlannedOperation.h"
#include "Commands/Jobs/RunnerWorkspace.h"

#include <expected>
#include <functional>

namespace zorvik::commands::OperationRunner {

// Main thread. Synchronisation and packing jobs, and jobs without a journal, give `nothing`; a
// retry that would write into a write-protected tab's folder is refused in the status line.
// `done` carries the errors planning passes on.
void retryFailed(const RunnerEnvironment& env, fileops::JobID job,
                 std::function<void(std::expected<RetryOutcome, filekitcore::AnyError>)> done);

}  // namespace zorvik::commands::OperationRunner
