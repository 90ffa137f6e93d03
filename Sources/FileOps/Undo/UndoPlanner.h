#pragma once
// Decides, before a job runs, how completely it can be reversed.

#include "FileKitCore/Operations/UndoTier.h"

namespace zorvik::filekitcore {
struct FSCapabilities;
}

namespace zorvik::fileops {

struct OperationPlan;

// Whether jobs capture what undo needs (set-aside copies, identities).
struct UndoPolicy {
    bool captures;
};


namespace UndoPlanner {

// Trash and rename: full; delete: none. Copy and move: none without capture, and a move
// with a row across endpoints is none; full when no row overwrites; otherwise a job that
// replaces entries is conditional where set-aside copies are possible (probed cloning,
// or for a copy any row on a server), else none. Pure; never fails.
filekitcore::UndoTier tier(const OperationPlan& plan, const filekitcore::FSCapabilities& capabilities, UndoPolicy policy);

}  // namespace UndoPlanner

}  // namespace zorvik::fileops
