#pragma once
// A batch rename as an ordinary job: its steps become a plan of rename rows.

#include "FileKitCore/Paths/FSPath.h"
#include "FileKitCore/Paths/FileItem.h"
#include "FileOps/Planning/OperationPlan.h"

#include <cstddef>
#include <vector>

namespace zorvik::fileops::RenameJob {

struct Step {
    filekitcore::FSPath from;
    filekitcore::FSPath to;
    filekitcore::FileItem item;  // the entry as listed when the batch was planned
    bool isIntermediate = false;  // `to` is an intermediate name a later step renames out of
    bool operator==(const Step&) const = default;
};

// One renameEntry row per step, in order.
OperationPlan plan(const std::vector<Step>& steps);
// The same, taking the steps' paths and items over.
OperationPlan plan(std::vector<Step>&& steps);
// The steps that do not go into an intermediate name.
std::size_t visibleCount(const std::vector<Step>& steps);

}  // namespace zorvik::fileops::RenameJob
