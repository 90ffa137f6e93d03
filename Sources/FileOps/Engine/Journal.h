#pragma once
// The record of one job: its plan and, per row, the entry that tells what became of it; the
// summary the user is told at the end, and the failed sources worth retrying. Plain values.

#include "FileKitCore/Operations/JournalEntry.h"
#include "FileOps/Planning/AttentionReason.h"
#include "FileOps/Planning/OperationPlan.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

namespace zorvik::fileops {

// A failed source and the folder it was to land in.
struct RetryRoot {
    filekitcore::FSPath source;
    filekitcore::FSPath targetParent;
    bool operator==(const RetryRoot&) const = default;
};

struct JobSummary {
    // What the rows of one group have in common.
    struct Cause {
        struct Failed {
            PlannedAction::Form form;
            std::optional<filekitcore::ErrorBucket> bucket;
            std::optional<std::int32_t> code;
            std::optional<filekitcore::EPERMCause> epermCause;
            std::optional<filekitcore::FailureCause> failureCause;
            bool operator==(const Failed&) const = default;
        };
        struct Skipped {
            std::optional<SkipReason> reason;
            bool operator==(const Skipped&) const = default;
        };
        struct NeedsAttention {
            AttentionReason reason;
            bool operator==(const NeedsAttention&) const = default;
        };
        struct ChangedSinceCompare {
            bool operator==(const ChangedSinceCompare&) const = default;
        };
        std::variant<Failed, Skipped, NeedsAttention, ChangedSinceCompare> value;
        bool operator==(const Cause&) const = default;
    };

    struct Group {
        Cause cause;
        std::vector<filekitcore::FSPath> sources;  // in row order
        std::vector<std::size_t> rows;             // parallel to sources
        std::size_t count() const { return sources.size(); }
        bool operator==(const Group&) const = default;
    };

    OperationKind operation = OperationKind::copy;
    std::size_t total = 0;
    std::size_t done = 0;
    std::size_t cancelled = 0;
    std::size_t unfinished = 0;
    std::int64_t bytesDone = 0;
    std::int64_t bytesMoved = 0;
    std::size_t cloned = 0;
    std::vector<Group> loud;   // failures, loud skips, questions, changes since a comparison
    std::vector<Group> quiet;  // skips the user chose
    std::vector<filekitcore::Conflict> unresolvedOperationConflicts;
    bool isSync = false;
    bool isZipPack = false;
    std::size_t replacedWithoutUndo = 0;

    std::size_t loudCount() const;
    std::size_t quietCount() const;
    bool operator==(const JobSummary&) const = default;
};

struct Journal {
    OperationPlan plan;
    std::vector<std::optional<filekitcore::JournalEntry>> results;  // one slot per plan row

    // A journal with every slot empty.
    explicit Journal(OperationPlan p) : plan(std::move(p)), results(plan.entries.size()) {}

    const std::vector<std::optional<filekitcore::JournalEntry>>& rows() const { return results; }
    // The entries that exist, in row order.
    std::vector<filekitcore::JournalEntry> entries() const;
    std::vector<filekitcore::JournalEntry> needsAttention() const;
    JobSummary summary() const;
    // The sources of failed rows, none inside another; empty for a rename job.
    std::vector<RetryRoot> retrySources() const;

    // Why a row in state needsAttention stopped, by its planned action.
    static AttentionReason attentionReason(const PlannedEntry& row, const filekitcore::JournalEntry& entry);
    // The roots without those whose source lies inside another root's source, in the given order.
    static std::vector<RetryRoot> minimalRoots(const std::vector<RetryRoot>& roots);
};

}  // namespace zorvik::fileops

template <>
struct std::hash<zorvik::fileops::RetryRoot> {
    std::size_t operator()(const zorvik::fileops::RetryRoot& root) const noexcept;
};
template <>
struct std::hash<zorvik::fileops::JobSummary::Cause> {
    std::size_t operator()(const zorvik::fileops::JobSummary::Cause& cause) const noexcept;
};
template <>
struct std::hash<zorvik::fileops::JobSummary::Group> {
    std::size_t operator()(const zorvik::fileops::JobSummary::Group& group) const noexcept;
};
template <>
struct std::hash<zorvik::fileops::JobSummary> {
    std::size_t operator()(const zorvik::fileops::JobSummary& summary) const noexcept;
};
