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
#include <utility>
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

// The conflicts of a planning pass by the source they are about, without those of the operation
// as a whole (sourceIncomplete, metadataLoss); a source's conflicts in the order found.
class ConflictMap {
public:
    ConflictMap() = default;
    // The conflicts of a grouping such as `grouped` makes.
    ConflictMap(const std::unordered_map<filekitcore::FSPath, std::vector<filekitcore::Conflict>>& groups);  // NOLINT
    // The conflicts in a list the caller keeps, which must outlive the map and may grow meanwhile:
    // what is appended later is not found. Nothing is copied.
    static ConflictMap over(const std::vector<filekitcore::Conflict>& conflicts);

    using Slot = std::pair<std::size_t, std::size_t>;  // (hash of the source, position)

    // The positions of one source's conflicts, in the order found, read off the index in place.
    class Positions {
    public:
        class Iterator {
        public:
            std::size_t operator*() const { return at_->second; }
            Iterator& operator++() {
                ++at_;
                skip();
                return *this;
            }
            bool operator==(const Iterator& other) const { return at_ == other.at_; }

        private:
            friend class Positions;
            Iterator(const Positions& of, const Slot* at) : of_(&of), at_(at) { skip(); }
            // Past the conflicts of other sources whose hash is the same.
            void skip();

            const Positions* of_;
            const Slot* at_;
        };

        Iterator begin() const { return {*this, first_}; }
        Iterator end() const { return {*this, end_}; }
        bool empty() const { return begin() == end(); }

    private:
        friend class ConflictMap;
        Positions(const ConflictMap& map, const filekitcore::FSPath& source, const Slot* first, const Slot* end)
            : map_(&map), source_(&source), first_(first), end_(end) {}

        const ConflictMap* map_;
        const filekitcore::FSPath* source_;  // the caller's, which must outlive the positions
        const Slot* first_;
        const Slot* end_;
    };

    // The positions of the conflicts about the source, in the order found; `at` reads them.
    Positions of(const filekitcore::FSPath& source) const;
    const filekitcore::Conflict& at(std::size_t position) const { return list()[position]; }

private:
    const std::vector<filekitcore::Conflict>& list() const { return borrowed_ ? *borrowed_ : owned_; }
    void index();

    std::vector<filekitcore::Conflict> owned_;
    const std::vector<filekitcore::Conflict>* borrowed_ = nullptr;
    std::vector<Slot> bySource_;  // sorted
};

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
