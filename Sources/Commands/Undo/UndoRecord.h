#pragma once
// What one finished command leaves for undo: the rows it planned with the step that reverses
// each, the jobs it consisted of, the search hits it took out of result lists, and the backups
// that must be set aside rather than deleted when the record goes. Plain values.

#include "Commands/Pane/SearchHit.h"
#include "Commands/Pane/SearchResultsID.h"
#include "FileKitCore/Operations/UndoStep.h"
#include "FileKitCore/Operations/UndoTier.h"
#include "FileKitCore/Paths/FSPath.h"
#include "FileKitCore/Uuid.h"
#include "FileOps/Engine/JobID.h"
#include "FileOps/Planning/OperationPlan.h"

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace zorvik::fileops {
struct Journal;
}

namespace zorvik::commands {

struct UndoRow {
    std::optional<fileops::PlannedAction::Form> form;  // none in single-step records
    filekitcore::FSPath source;
    filekitcore::FSPath target;
    std::optional<filekitcore::UndoStep> step;  // none: the row left nothing to undo

    bool operator==(const UndoRow&) const = default;
};

using PrunedHits = std::unordered_map<SearchResultsID, std::vector<SearchHit>>;

struct UndoRecord {
    filekitcore::Uuid id = filekitcore::Uuid::random();
    std::string title;
    filekitcore::UndoTier tier = filekitcore::UndoTier::full;
    std::vector<UndoRow> rows;  // in plan order, job after job
    std::vector<fileops::JobID> jobs;  // oldest first
    std::optional<filekitcore::Uuid> groupID;
    PrunedHits prunedHits;
    // Backups to be set aside, not deleted, when the record's backups are discarded.
    std::unordered_set<filekitcore::FSPath> retainedBackups;

    // The record of a finished job; none for tier `none` or when no row has a step.
    static std::optional<UndoRecord> fromJournal(const fileops::Journal& journal, std::string title,
                                                 filekitcore::UndoTier tier, std::optional<fileops::JobID> job,
                                                 std::optional<filekitcore::Uuid> groupID, PrunedHits prunedHits);
    // A record carrying only the rows whose step names a backup, so that those backups can be
    // discarded; none when the job made no backup.
    static std::optional<UndoRecord> backupsWithoutEntry(const fileops::Journal& journal);
    // A record of one step (an inline rename, a new folder, a new file).
    static UndoRecord single(std::string title, filekitcore::UndoStep step);

    // This record with `other` merged in after it: its id and group, the weaker tier, the rows
    // and jobs of both, hits of `other` whose entry is not yet listed, both sets of retained backups.
    UndoRecord appending(const UndoRecord& other, std::string title) const;

    // The backup of every row's step, in row order (twice when two rows name it).
    std::vector<filekitcore::FSPath> backupPaths() const;
    // The number of top-level entries: the stepped rows with a visible target name at the
    // shallowest depth among them.
    std::int64_t undoneEntryCount() const;

    bool operator==(const UndoRecord&) const = default;
};

}  // namespace zorvik::commands

template <>
struct std::hash<zorvik::commands::UndoRow> {
    std::size_t operator()(const zorvik::commands::UndoRow& row) const noexcept;
};
template <>
struct std::hash<zorvik::commands::UndoRecord> {
    std::size_t operator()(const zorvik::commands::UndoRecord& record) const noexcept;
};
