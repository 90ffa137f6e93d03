#pragma once
// The one entry of planning: a list of sources, a target folder and an operation become a
// complete OperationPlan, with every conflict found before anything is written. Nothing on disk
// changes but the placeholders of a local target, which are removed again.

#include "FileKitCore/AnyError.h"
#include "FileKitCore/FileSystem.h"
#include "FileKitCore/Operations/Verdict.h"
#include "FileOps/Planning/ArchiveSourceKey.h"
#include "FileOps/Planning/ListedIdentity.h"
#include "FileOps/Planning/OperationPlan.h"

#include <expected>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace zorvik::fileops {

class ConflictLedger;

namespace Planner {

// Fails with PlanError, PlanCancelled, PreflightError, WalkError, LedgerError, the file system's
// own errors or a cancellation, each unchanged. Leaves the ledger and the decisions as they were.
std::expected<OperationPlan, filekitcore::AnyError> plan(
    const std::vector<filekitcore::FSPath>& sources, const filekitcore::FSPath& target, OperationKind operation,
    filekitcore::FileSystem& fs, std::string_view targetFSTypeName, const ConflictLedger& ledger,
    const std::unordered_map<filekitcore::Conflict, filekitcore::Verdict>& decisions,
    const std::unordered_set<ArchiveSourceKey>& excluding,
    const std::unordered_map<filekitcore::FSPath, ListedIdentity>& listed);

// The target's capabilities; when they cannot be read, nothing but atomic replacement on the
// local machine.
filekitcore::FSCapabilities targetCapabilities(const filekitcore::FSPath& target, filekitcore::FileSystem& fs);

// The path or one of its parents is in the set (byte-exact per component).
bool isExcluded(const filekitcore::FSPath& path, const std::unordered_set<ArchiveSourceKey>& keys);

}  // namespace Planner

}  // namespace zorvik::fileops
