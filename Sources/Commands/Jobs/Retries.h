#pragma once
// Failed rows of an ended job taken up again: planned afresh, one operation per target folder,
// and submitted as new jobs.

#include "Commands/Jobs/PlannedOperation.h"
#include "Commands/Jobs/RunnerWorkspace.h"
#include "Commands/WriteProtection.h"

#include <expected>
#include <functional>
#include <optional>
#include <unordered_set>
#include <vector>

namespace zorvik::commands::OperationRunner {


// `retry` when the parent of an item's target, or for every kind but copy of its source, is a
// write-protected folder. Blocks: the folders may be resolved on disk.
std::optional<WriteProtection> retryRefusal(fileops::OperationKind kind, const std::vector<AttentionItem>& items,
                                            const std::unordered_set<filekitcore::FSPath>& protectedFolders);

// Main thread. Asks the open questions of an ended job in the conflict sheet and plans the rows
// the user marks to be retried, one operation per target folder. Nothing for a running,
// untracked, synchronisation or packing job, or when a write-protected tab refuses.
void answerOpenQuestions(const RunnerEnvironment& env, fileops::JobID job,
                         std::function<void(std::expected<std::vector<fileops::JobID>, filekitcore::AnyError>)> done);

// Main thread. Synchronisation and packing jobs, and jobs without a journal, give `nothing`; a
// retry that would write into a write-protected tab's folder is refused in the status line.
// `done` carries the errors planning passes on.
void retryFailed(const RunnerEnvironment& env, fileops::JobID job,
                 std::function<void(std::expected<RetryOutcome, filekitcore::AnyError>)> done);

}  // namespace zorvik::commands::OperationRunner
