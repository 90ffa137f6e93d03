#pragma once
// The ledger, job and job ID that the running work records its hidden entries with. It travels
// in the TaskContext (bind it with TaskContext::Scope over boundIn(current())), so everything
// the work runs, sub-tasks included, finds it without passing it along.

#include "FileOps/Engine/JobID.h"

#include <memory>
#include <optional>

namespace zorvik::filekitcore {
class TaskContext;
}

namespace zorvik::fileops {

class LeftoverJob;
class LeftoverLedger;

struct LeftoverScope {
    std::shared_ptr<LeftoverLedger> ledger;
    std::shared_ptr<LeftoverJob> job;  // none outside the queue, or when the job wrote no header
    std::optional<JobID> jobID;        // none outside the queue

    // The scope of the calling thread's current task context, or none.
    static std::optional<LeftoverScope> current();
    // The context carrying this scope and, with a ledger, the trail that records the placeholders
    // of creates on volumes without exclusive rename or hard links (LeftoverPlaceholders).
    filekitcore::TaskContext boundIn(const filekitcore::TaskContext& context) const;
};

}  // namespace zorvik::fileops
