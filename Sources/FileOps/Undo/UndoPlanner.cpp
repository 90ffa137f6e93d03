#include "FileOps/Undo/UndoPlanner.h"

#include "FileKitCore/FileSystem.h"

#include "FileOps/Planning/OperationPlan.h"

#include <algorithm>

namespace zorvik::fileops {

using filekitcore::UndoTier;

namespace {

bool overwrites(const PlannedEntry& row) {
    return row.action.mode() == CommitMode::overwrite;
}

}  // namespace

UndoTier UndoPlanner::tier(const OperationPlan& plan, const filekitcore::FSCapabilities& capabilities, UndoPolicy policy) {
    switch (plan.operation) {
        case OperationKind::trash:
        case OperationKind::rename:
            return UndoTier::full;
        case OperationKind::delete_:
            return UndoTier::none;
        case OperationKind::copy:
        case OperationKind::move:
            break;
    }
    const bool isMove = plan.operation == OperationKind::move;
    const auto& rows = plan.entries;
    if (!policy.captures) return UndoTier::none;
    if (isMove && std::ranges::any_of(rows, [](const PlannedEntry& r) {
            return r.source.path.endpoint() != r.target.endpoint();
        }))
        return UndoTier::none;
    if (std::ranges::none_of(rows, overwrites)) return UndoTier::full;

    const bool canSetAside = capabilities.probed && capabilities.clone;
    if (isMove) return canSetAside ? UndoTier::conditional : UndoTier::none;
    const bool onServer = std::ranges::any_of(rows, [](const PlannedEntry& r) {
        return r.source.path.isServer() || r.target.isServer();
    });
    return onServer || canSetAside ? UndoTier::conditional : UndoTier::none;
}

}  // namespace zorvik::fileops
