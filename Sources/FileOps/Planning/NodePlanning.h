#pragma once
// Turns the walked entries of a copy or move into plan rows in pre-order: known verdicts are
// applied to each entry's conflicts, names are settled, and folders are created, merged into
// an existing folder (after a preflight of that folder) or left out with their contents.

#include "FileKitCore/AnyError.h"
#include "FileKitCore/Operations/Conflict.h"
#include "FileKitCore/Paths/FileItem.h"

#include <expected>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

namespace zorvik::filekitcore {
class FSPath;
class Verdict;
}  // namespace zorvik::filekitcore

namespace zorvik::fileops {

struct WalkedEntry;
struct PlannedAction;
enum class OperationKind : std::uint8_t;

namespace Planner {

struct Context;
struct Accumulator;
struct RowPlan;

using ConflictMap = std::unordered_map<filekitcore::FSPath, std::vector<filekitcore::Conflict>>;

struct NameOutcome {
    std::optional<filekitcore::Conflict> ask;  // the conflict left for the user; none: resolved
    bool operator==(const NameOutcome&) const = default;
};

// Plans every block of one level into `target`; the first failing block ends the level.
// `insideMerge`: the level is the content of a folder merged into an existing one. A folder of
// it that exists in the target too merges as well, unless a decision for exactly that conflict
// says otherwise; the verdict for the whole kind does not apply there.
std::expected<void, filekitcore::AnyError> planLevel(std::span<const WalkedEntry> entries,
                                                     const filekitcore::FSPath& target, const ConflictMap& conflicts,
                                                     const Context& context, Accumulator& accumulator,
                                                     bool insideMerge = false);
// The same, moving each entry into its row instead of copying it: the entries are left
// moved-from, whatever the outcome.
std::expected<void, filekitcore::AnyError> planLevelTaking(std::span<WalkedEntry> entries,
                                                           const filekitcore::FSPath& target,
                                                           const ConflictMap& conflicts, const Context& context,
                                                           Accumulator& accumulator, bool insideMerge = false);

// Moves the entry and its descendants into their rows.
std::expected<void, filekitcore::AnyError> planNode(WalkedEntry& entry, std::span<WalkedEntry> descendants,
                                                    const filekitcore::FSPath& parentTarget, bool probeable,
                                                    const ConflictMap& conflicts, const Context& context,
                                                    Accumulator& accumulator, bool insideMerge = false);

// Applies a verdict to the row; the conflict when it stays open, none when settled. A cancel
// verdict fails with PlanCancelled.
std::expected<std::optional<filekitcore::Conflict>, filekitcore::AnyError> apply(
    const filekitcore::Verdict& verdict, const filekitcore::Conflict& conflict, const WalkedEntry& entry,
    const filekitcore::FSPath& parentTarget, RowPlan& row, const Context& context);

PlannedAction defaultAction(filekitcore::FileKind kind, OperationKind operation);

std::expected<NameOutcome, filekitcore::AnyError> resolveName(const WalkedEntry& entry,
                                                              const filekitcore::FSPath& parent, bool probeable,
                                                              RowPlan& row, const Context& context,
                                                              Accumulator& accumulator);

// An overwriting copy or move where the target replaces atomically; else a skip.
void plannedOverwrite(RowPlan& row, const Context& context);

// Whether the source's modification time is strictly newer than the target's; false when the
// target cannot be read. Fails only when cancelled.
std::expected<bool, filekitcore::AnyError> sourceIsStrictlyNewer(const WalkedEntry& entry,
                                                                 const filekitcore::FSPath& target,
                                                                 const Context& context);

}  // namespace Planner

}  // namespace zorvik::fileops
