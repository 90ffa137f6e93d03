#pragma once
// How the file table gets from the rows it shows to new rows: a small batch of removals and
// insertions that keeps the order of the rows both lists share, or nothing when a full reload is
// cheaper.

#include "Commands/FSLocation.h"
#include "Commands/Pane/Rows/RowSnapshot.h"

#include <cstddef>
#include <optional>
#include <set>
#include <span>
#include <variant>

namespace zorvik::paneui {

struct RowDifference {
    std::set<std::size_t> removals;    // positions in the old list
    std::set<std::size_t> insertions;  // positions in the new list

    bool operator==(const RowDifference&) const = default;
};

struct StructuralDecision {
    struct BatchUpdates {
        std::set<std::size_t> removals;
        std::set<std::size_t> insertions;
        bool operator==(const BatchUpdates&) const = default;
    };
    struct FullReloadWithoutDiff {
        bool operator==(const FullReloadWithoutDiff&) const = default;
    };
    struct FullReloadAfterDiff {
        bool operator==(const FullReloadAfterDiff&) const = default;
    };
    std::variant<BatchUpdates, FullReloadWithoutDiff, FullReloadAfterDiff> value;

    bool operator==(const StructuralDecision&) const = default;
};

// A greedy walk over the two identity lists; none when more than `limit` edits are needed.
std::optional<RowDifference> orderPreservingDifference(std::span<const commands::CursorRow> old,
                                                       std::span<const commands::CursorRow> fresh,
                                                       std::size_t limit);

// A difference only for a small, count-balanced change under an unchanged arrangement: the old
// list is not empty and the counts differ by at most half the new count. `decision` tells how
// the change is to be applied; `computed` is set when a difference was computed. The identities
// both lists share at their start and at their end are passed over before the walk, so a small
// change in a long list costs one pass of comparisons.
std::optional<RowDifference> structuralDifference(std::span<const commands::CursorRow> old,
                                                  std::span<const commands::CursorRow> fresh, bool sameArrangement,
                                                  StructuralDecision& decision, bool& computed);
// The same over the rows' identities, without a copy of the lists.
std::optional<RowDifference> structuralDifference(std::span<const commands::RowSnapshot> old,
                                                  std::span<const commands::RowSnapshot> fresh, bool sameArrangement,
                                                  StructuralDecision& decision, bool& computed);

}  // namespace zorvik::paneui
