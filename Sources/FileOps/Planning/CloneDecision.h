#pragma once
// Which rows of a plan execution will make as clones (copy-on-write duplicates that write no
// data): for the byte totals of a job and for the engine's choice just before it copies a row.
// Reads only and never fails: every doubt means no clone.

#include "FileKitCore/Paths/FSPath.h"
#include "FileKitCore/Paths/FileItem.h"
#include "FileOps/Planning/OperationPlan.h"

#include <optional>
#include <unordered_set>

namespace zorvik::filekitcore {
class FileSystem;
}

namespace zorvik::fileops {

namespace CloneDecision {

// The rows of a copy or move that will be cloned: copyFile rows and overwriting moves of local
// regular files that are not dataless, where the source's folder and the nearest target folder
// that the plan does not create lie on one clone-capable local volume. Capabilities are asked
// once per distinct pair of those folders; source attributes come from the walk.
RowIndices plannedClones(const OperationPlan& plan, filekitcore::FileSystem& fs);

// One row, just before its copy: the pair test against the target's parent, then the source
// read again (a regular file without the dataless flag).
bool shouldClone(const PlannedEntry& row, filekitcore::FileSystem& fs);

// A source of this kind into an existing target folder.
bool shouldClone(const filekitcore::FSPath& source, const filekitcore::FSPath& existingTargetAncestor,
                 filekitcore::FileKind kind, bool isDataless, filekitcore::FileSystem& fs);

// Both paths local, and the capabilities between them probed, clone-capable and a local mount.
bool pairClones(const filekitcore::FSPath& source, const filekitcore::FSPath& folder, filekitcore::FileSystem& fs);

// The nearest folder above `target` that is not among the folders the plan creates.
std::optional<filekitcore::FSPath> nearestFolder(const filekitcore::FSPath& target,
                                                 const std::unordered_set<filekitcore::FSPath>& created);

}  // namespace CloneDecision

}  // namespace zorvik::fileops
