#pragma once
// The fixed inputs of one transfer or delete planning call, the working state of the row being
// planned, and the small helpers every planning step relies on: the verdict look-up for a
// conflict, conflicts grouped by source, and walked entries split into blocks and rebased.

#include "FileKitCore/Operations/Conflict.h"
#include "FileKitCore/Operations/Verdict.h"
#include "FileKitCore/Paths/FSPath.h"
#include "FileOps/Planning/ConflictLedger.h"
#include "FileOps/Planning/OperationPlan.h"
#include "FileOps/Planning/ProbeMode.h"
#include "FileOps/Planning/TreeWalker.h"

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

namespace zorvik::filekitcore {
class FileSystem;
}

namespace zorvik::fileops {

class LeftoverReservations;

namespace Planner {

struct Context {
    filekitcore::FileSystem& fs;  // every read, probe and listing of planning goes through it
    std::string targetFSTypeName;  // the target volume's file-system type; naming rules depend on it
    OperationKind operation;
    ConflictLedger ledger;  // verdicts for whole conflict kinds
    std::unordered_map<filekitcore::Conflict, filekitcore::Verdict> decisions;  // verdicts for single conflicts
    bool atomicReplace = false;  // without it a chosen replacement becomes a skip (overwriteUnsupported)
    ProbeMode probeMode = ProbeMode::lookUpOnly;
    bool identicalCountsAsSameFile = false;
    // The leftover ledger's record of probe entries made in the target folder; none when none is kept.
    std::shared_ptr<LeftoverReservations> reservations;
};

// The working state of one row while it is planned.
struct RowPlan {
    std::string name;                          // the row's target name
    PlannedAction action;                      // what the row does when nothing overrides it
    std::optional<PlannedAction> terminal;     // an action that ends the row's planning
    bool merge = false;                        // a merge verdict reuses the existing target folder
    std::optional<filekitcore::Conflict> autoRenameFor;  // the conflict whose verdict asked for a new name
    bool renamed = false;                      // a verdict changed the name
};

// The answer to a conflict: a decision for exactly that conflict (which must be offered for its
// kind, else notOffered), otherwise the ledger's verdict for the kind, otherwise none.
std::expected<std::optional<filekitcore::Verdict>, LedgerError> verdict(const filekitcore::Conflict& conflict,
                                                                        const Context& context);

// The conflicts by source path, in their order, without those of the operation as a whole
// (sourceIncomplete, metadataLoss).
std::unordered_map<filekitcore::FSPath, std::vector<filekitcore::Conflict>> grouped(
    const std::vector<filekitcore::Conflict>& conflicts);

// One head entry and the entries below it, as a view into the walked list.
struct EntryBlock {
    const WalkedEntry* head;
    std::span<const WalkedEntry> rest;
};

// Splits walked entries (in walk order) into blocks: the first entry is a head whatever its
// depth; each head's rest runs up to the next entry with at most `depth` relative names.
std::vector<EntryBlock> blocks(std::span<const WalkedEntry> entries, std::size_t depth);

// The entries with the first relative name dropped and the depth set to the names left.
std::vector<WalkedEntry> rebased(std::span<const WalkedEntry> entries);

}  // namespace Planner

}  // namespace zorvik::fileops
