#pragma once
// The planning half of the operation runner: a request (a kind, the selected sources, a target
// folder) is planned in rounds until no conflict is open, asking the user in the conflict sheet
// between rounds, then passes the space question and the confirmation of a move between
// endpoints and becomes a planned operation. At most `maxRounds` plans per request.

#include "Commands/Jobs/PlannedOperation.h"
#include "Commands/Jobs/RunnerWorkspace.h"
#include "FileKitCore/Operations/Conflict.h"
#include "FileKitCore/Operations/Verdict.h"
#include "FileOps/Planning/ListedIdentity.h"

#include <functional>
#include <unordered_map>
#include <vector>

namespace zorvik::fileops {
struct PlanError;
struct PreflightError;
struct WalkError;
}  // namespace zorvik::fileops

namespace zorvik::commands::OperationRunner {

inline constexpr int maxRounds = 20;

using Decisions = std::unordered_map<filekitcore::Conflict, filekitcore::Verdict>;
using ListedIdentities = std::unordered_map<filekitcore::FSPath, fileops::ListedIdentity>;

// Plans on workers and asks through the store's presenter; `done` runs once on the main thread
// with the outcome, or with the error to pass on (ledger errors, too many rounds, and planner
// errors the outcome does not word). Nothing is called once the store is gone.
// `reportsReadFailures`: read and write failures of planning become failed outcomes, else errors.
void plan(const RunnerEnvironment& env, fileops::OperationKind kind, std::vector<filekitcore::FSPath> sources,
          filekitcore::FSPath targetParent, Decisions decisions, bool reportsReadFailures, ListedIdentities listed,
          std::function<void(PlanResult)> done);

// The user-facing form of planning's own errors.
PresentedError presented(const fileops::PlanError& error);
PresentedError presented(const fileops::PreflightError& error);
PresentedError presented(const fileops::WalkError& error);

}  // namespace zorvik::commands::OperationRunner
