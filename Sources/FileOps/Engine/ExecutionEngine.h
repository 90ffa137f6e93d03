#pragma once
// Carries out one planned row of a job through a FileSystem and answers the row's journal
// entry. Nothing here throws or retries: success, skips, questions for the user, failures and
// cancellation all come back as the entry. Stateless; rows of one job run it concurrently.

#include "FileKitCore/FileSystem.h"
#include "FileKitCore/Operations/JournalEntry.h"
#include "FileKitCore/Operations/Writing.h"
#include "FileKitCore/Paths/EntryIdentity.h"
#include "FileOps/Planning/RoutingVolumeAttributor.h"
#include "FileOps/Undo/UndoPlanner.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>

namespace zorvik::filekitcore {
struct ErrnoContext;
class ArchiveExtractFinding;
}  // namespace zorvik::filekitcore

namespace zorvik::fileops {

struct PlannedEntry;
struct EntryExpectation;
class ArchiveRowExecutor;
class ZipPackRowExecutor;

// The check before a commit found that a compared entry changed since the comparison.
struct ChangedSinceCompare final : filekitcore::ErrorOf<ChangedSinceCompare> {
    std::string describe() const override { return "changed since the comparison"; }
    bool operator==(const ChangedSinceCompare&) const { return true; }
};

namespace ExecutionEngine {

// Runs between writing a temporary and committing it; an error stops the commit.
using CommitCheck = std::function<filekitcore::FSResult<void>(const filekitcore::FSPath& temp)>;

struct CopyResult {
    filekitcore::JournalEntry row;
    std::optional<filekitcore::EntryIdentity> identity;  // of the created entry; none after a failure
};

// MARK: Rows

// One row of a plan. `archive` and `zipPack` are the job's executors for rows out of an archive
// and for ZIP packing; without the first, a row whose source lies in an archive fails with ENOTSUP.
filekitcore::JournalEntry execute(const PlannedEntry& entry, filekitcore::FileSystem& fs, UndoPolicy undo,
                                  const filekitcore::ProgressCallback& progress = {},
                                  const VolumeAttribution& attributor = {},
                                  filekitcore::Durability durability = filekitcore::Durability::standard,
                                  ArchiveRowExecutor* archive = nullptr, ZipPackRowExecutor* zipPack = nullptr);

// MARK: Swaps of two names

// Rows `first`, `second` and `third` are a swap of two names of one folder as a batch rename
// plans it: the first entry into an intermediate name, the second entry into the first's name,
// then the first entry out of the intermediate name into the second's.
bool isPairSwap(const PlannedEntry& first, const PlannedEntry& second, const PlannedEntry& third);
// Carries out such a swap as one exchange of the two entries, with no moment at which either
// name is missing or an entry lies under the intermediate name: the three rows' entries, as the
// three renames would have left them. None when nothing moved and the rows are to run one by one
// as planned: an entry is not the one listed, the volume cannot exchange, or the exchange was
// refused; the rows then meet and report what stopped it. When the exchange fails in a way that
// leaves open whether it happened, both names are examined again: swapped counts as done,
// unchanged as nothing moved, anything else fails the first row.
std::optional<std::array<filekitcore::JournalEntry, 3>> exchangePair(const PlannedEntry& first,
                                                                     const PlannedEntry& second,
                                                                     const PlannedEntry& third,
                                                                     filekitcore::FileSystem& fs, UndoPolicy undo,
                                                                     const VolumeAttribution& attributor);

// copyRow without the identity.
filekitcore::JournalEntry copy(const PlannedEntry& entry, filekitcore::CommitMode mode, filekitcore::FileSystem& fs,
                               UndoPolicy undo, const filekitcore::ProgressCallback& progress,
                               const VolumeAttribution& attributor, filekitcore::Durability durability, bool mayClone,
                               const CommitCheck& beforeCommit);

// Backs up an overwritten target where undo wants it, clones or copies the source under a
// temporary name, commits it and answers the row with the created entry's identity.
CopyResult copyRow(const PlannedEntry& entry, filekitcore::CommitMode mode, filekitcore::FileSystem& fs,
                   UndoPolicy undo, const filekitcore::ProgressCallback& progress, const VolumeAttribution& attributor,
                   filekitcore::Durability durability, bool mayClone, const CommitCheck& beforeCommit);

// A move row: a rename where one is possible, else a copy followed by the source's removal once
// the source is found unchanged.
filekitcore::JournalEntry move(const PlannedEntry& entry, filekitcore::CommitMode mode, filekitcore::FileSystem& fs,
                               UndoPolicy undo, const filekitcore::ProgressCallback& progress,
                               const VolumeAttribution& attributor, filekitcore::Durability durability);

// The undo step of a completed row.
std::optional<filekitcore::UndoStep> completedRowUndo(const PlannedEntry& entry, UndoPolicy policy,
                                                      const std::optional<filekitcore::FSPath>& backup,
                                                      const std::optional<filekitcore::EntryIdentity>& identity,
                                                      const std::optional<filekitcore::EntryIdentity>& landed);

// A result with the row's paths and the state, every other field neutral.
filekitcore::JournalEntry plainResult(const PlannedEntry& entry, filekitcore::EntryState state);

// MARK: Checks since a comparison

// None when the row may start (always for a row without expectation), else the entry ending it.
std::optional<filekitcore::JournalEntry> changedBeforeStart(const PlannedEntry& entry, filekitcore::FileSystem& fs,
                                                            const VolumeAttribution& attributor);
// The check run before a copy commits; none for a row without expectation. Fails with
// ChangedSinceCompare when anything deviates.
CommitCheck sinceCompareCheck(const PlannedEntry& entry, filekitcore::FileSystem& fs);
filekitcore::FSResult<bool> deviatesSinceCompare(const PlannedEntry& entry, const EntryExpectation& expectation,
                                                 filekitcore::FileSystem& fs);

// MARK: Failures and identities

// The one place where an error becomes a row's entry: cancelled, failed with the classified
// bucket of its errno, or failed without bucket for an error that carries no errno.
filekitcore::JournalEntry failure(const filekitcore::AnyError& error, const PlannedEntry& entry, std::int64_t bytes,
                                  filekitcore::FileSystem& fs, const VolumeAttribution& attributor,
                                  std::optional<filekitcore::UndoStep> undo = std::nullopt,
                                  std::optional<filekitcore::FSPath> leftoverTemp = std::nullopt, bool cloned = false);
// The identity of what a copy or move created at the target, for undo; none when not wanted or unreadable.
std::optional<filekitcore::EntryIdentity> identityOfCreated(const PlannedEntry& entry, UndoPolicy policy,
                                                            const std::optional<filekitcore::FSPath>& backup,
                                                            filekitcore::FileSystem& fs);

// MARK: Probes

std::optional<filekitcore::EntryIdentity> identity(const filekitcore::FSPath& path, filekitcore::FileSystem& fs);
std::optional<filekitcore::EntryIdentity> landedIdentity(const PlannedEntry& entry, UndoPolicy policy,
                                                         filekitcore::FileSystem& fs);
// Kind, logical size or modification time differ from the walked item (an unreadable source does not deviate).
bool sourceDeviates(const PlannedEntry& entry, filekitcore::FileSystem& fs);
// The source still carries the walked file ID.
bool sourceKeepsItsIdentity(const PlannedEntry& entry, filekitcore::FileSystem& fs);
// The source is there but carries another file ID than the walked one.
bool sourceWasReplaced(const PlannedEntry& entry, filekitcore::FileSystem& fs);
bool sourceSurvived(const PlannedEntry& entry, filekitcore::FileSystem& fs);
// The item at a path; none when nothing is there (ENOENT, ENOTDIR).
filekitcore::FSResult<std::optional<filekitcore::FileItem>> currentState(const filekitcore::FSPath& path,
                                                                        filekitcore::FileSystem& fs);
filekitcore::FSResult<bool> foldersAboveDeviate(const EntryExpectation& expectation, filekitcore::FileSystem& fs);
// Refuses the commit (EINVAL at the target) when the temporary's name shows beside the source:
// source and target folders are one place reached through two endpoints.
CommitCheck originProbe(const PlannedEntry& entry, filekitcore::FileSystem& fs);
filekitcore::ErrnoContext context(std::int32_t errnoValue, const filekitcore::FSPath& path, const PlannedEntry& entry,
                                  filekitcore::FileSystem& fs, const VolumeAttribution& attributor);

// MARK: Encrypted archive entries

// The finding a failed read of an encrypted entry is reported with: wrongPassword, or
// wrongPasswordOrDamaged for an entry that failed its integrity check; none for other errors.
std::optional<filekitcore::ArchiveExtractFinding> encryptedEntryFinding(const filekitcore::AnyError& error);
// Whether the error is a wrong passphrase or a failed integrity check (also inside a temporary
// left behind on a server).
bool isPasswordFailure(const filekitcore::AnyError& error);

// MARK: Half moves

std::optional<filekitcore::UndoStep> halfMoveStep(const filekitcore::JournalEntry& copyRow, const PlannedEntry& entry,
                                                  const std::optional<filekitcore::EntryIdentity>& copyIdentity,
                                                  filekitcore::FileSystem& fs);
filekitcore::JournalEntry carryingReplacedWithoutUndo(filekitcore::JournalEntry failureRow,
                                                      const filekitcore::JournalEntry& copyRow);

}  // namespace ExecutionEngine

}  // namespace zorvik::fileops
