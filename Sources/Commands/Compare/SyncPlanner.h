#pragma once
// Turns the rows of a comparison, each with the direction chosen for it, into at most two copy
// plans (into the right folder, into the left folder) and the preview of what they will do. A
// sync never deletes: entries found on the target side only are left as they are. Pure: reads
// no file system, keeps nothing between calls, reports no errors; rows it cannot synchronise
// are counted. Any thread.

#include "Commands/Compare/CompareModel.h"
#include "Commands/Compare/SyncPlan.h"
#include "Commands/Compare/SyncPreview.h"
#include "FileKitCore/TimestampRule.h"

#include <set>
#include <vector>

namespace zorvik::commands {

struct SyncPlanner {
    SyncPlanner() = delete;

    using Sides = std::set<CompareSide>;

    // `rows`: all rows of the comparison in store order; rows outside the sync carry no
    // direction (their folders still name and create parents). `canReplace`: the sides whose
    // file system replaces atomically. `protectedSides`: sides not to be written.
    // The left-to-right plan first; a plan only for a direction with at least one piece.
    static std::vector<SyncPlan> directedPlans(const std::vector<CompareRow>& rows,
                                               const filekitcore::FSPath& leftRoot,
                                               const filekitcore::FSPath& rightRoot, const Sides& canReplace,
                                               const CompareOptions& options, const Sides& protectedSides);
    static std::vector<fileops::OperationPlan> plans(const std::vector<CompareRow>& rows,
                                                     const filekitcore::FSPath& leftRoot,
                                                     const filekitcore::FSPath& rightRoot, const Sides& canReplace,
                                                     const CompareOptions& options, const Sides& protectedSides);
    // The same selection counted; undo tiers and the bytes through this machine stay absent.
    static SyncPreview preview(const std::vector<CompareRow>& rows, const filekitcore::TimestampRule& rule,
                               const Sides& canReplace, const CompareOptions& options, const Sides& protectedSides,
                               const Sides& archiveSides);
};

}  // namespace zorvik::commands
