#pragma once
// Everything one transfer planning pass learns: its rows, the conflicts it found, the source
// folders a move removes at the end, and the holds (which source claimed which target path in
// this pass). Holds let the pass see two sources landing on one name, or on names that differ
// only by letter case or Unicode composition, before anything exists on disk. Owned by one pass
// on one thread; no I/O, no lock.

#include "FileKitCore/Operations/Conflict.h"
#include "FileKitCore/Paths/EntryIdentity.h"
#include "FileKitCore/Paths/FSPath.h"
#include "FileOps/Planning/OperationPlan.h"

#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace zorvik::fileops::Planner {

struct Accumulator {
    struct FoldedHolder {
        filekitcore::FSPath path;   // the first target held under the key
        filekitcore::FSPath owner;  // its source
        bool operator==(const FoldedHolder&) const = default;
    };

    std::vector<PlannedEntry> rows;  // pre-order: a folder's row before its contents
    std::vector<filekitcore::Conflict> conflicts;  // each once, in the order found
    std::unordered_set<filekitcore::Conflict> seenConflicts;
    std::vector<WalkedEntry> movedDirectories;  // a move's source folders, removed at the end
    std::unordered_map<filekitcore::FSPath, filekitcore::FSPath> holders;  // held target → source
    std::unordered_map<std::string, FoldedHolder> foldedHolders;          // fold key → first holder
    std::vector<filekitcore::FSPath> unreleasedProbes;  // placeholders that could not be removed
    // The placeholders this pass created, with the identity each had when made; only an entry
    // that still has that identity is ever removed again.
    std::unordered_map<filekitcore::FSPath, std::optional<filekitcore::EntryIdentity>> placeholders;

    // Claims the target for the source; false, changing nothing, when any source holds it.
    bool hold(const filekitcore::FSPath& target, const filekitcore::FSPath& source);
    void releaseHold(const filekitcore::FSPath& target);
    // The source holding exactly this path, else the first holder of a name in the same folder
    // equal to it after composition and case folding, else none.
    std::optional<filekitcore::FSPath> holder(const filekitcore::FSPath& target) const;
    // Takes over the report's conflicts not seen yet, leaving out those of the operation as a
    // whole (metadataLoss, sourceIncomplete). Byte counts are ignored.
    void add(const PreflightReport& report);
    // Seeds the conflicts with those of the preflight that ran before planning.
    void seed(std::vector<filekitcore::Conflict> preflightConflicts);
};

// The parent folder's text, NUL and the folded name; none for a path without a name (a root).
std::optional<std::string> foldKey(const filekitcore::FSPath& target);

}  // namespace zorvik::fileops::Planner
