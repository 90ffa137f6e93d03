#pragma once
// Decides, before a job runs, how completely it can be reversed.

#include "FileKitCore/Operations/UndoTier.h"
#include "FileKitCore/Operations/Writing.h"
#include "FileKitCore/Paths/FSPath.h"
#include "FileOps/Engine/CommitEngine.h"
#include "FileOps/Leftovers/LedgerLine.h"
#include "FileOps/Leftovers/VolumeKey.h"

#include <optional>
#include <string>

namespace zorvik::filekitcore {
struct FSCapabilities;
class FileSystem;
}

namespace zorvik::fileops {

struct OperationPlan;

// Whether jobs capture what undo needs (set-aside copies, identities).
struct UndoPolicy {
    bool captures;

    static constexpr UndoPolicy capture() { return {true}; }
    static constexpr UndoPolicy none() { return {false}; }
    bool operator==(const UndoPolicy&) const = default;
};


namespace UndoPlanner {

// Trash and rename: full; delete: none. Copy and move: none without capture, and a move
// with a row across endpoints is none; full when no row overwrites; otherwise a job that
// replaces entries is conditional where set-aside copies are possible (a probed volume that
// clones or exchanges two names, or for a copy any row on a server), else none. Pure; never fails.
filekitcore::UndoTier tier(const OperationPlan& plan, const filekitcore::FSCapabilities& capabilities, UndoPolicy policy);

// What became of the backup of a file about to be overwritten.
struct BackupAttempt {
    enum class Kind { made, notOffered, failed };
    Kind kind = Kind::notOffered;
    std::optional<filekitcore::FSPath> path;  // `made` only

    static BackupAttempt made(filekitcore::FSPath backup) { return {Kind::made, std::move(backup)}; }
    static BackupAttempt notOffered() { return {Kind::notOffered, std::nullopt}; }
    static BackupAttempt failed() { return {Kind::failed, std::nullopt}; }
    bool operator==(const BackupAttempt&) const = default;
};

// ".zorv-undo-" + 16 hex digits of a random UUID + ".tmp", beside the file (in the root when it
// has no parent).
filekitcore::FSPath backupName(const filekitcore::FSPath& file);

// Copies the file beside itself under a backup name, recorded in the current leftover scope's
// ledger first. Offered only on probed volumes that can clone; never fails (a failed copy
// leaves nothing and answers `failed`).
BackupAttempt backUp(const filekitcore::FSPath& file, filekitcore::FileSystem& fs);

// Whether an overwrite of `file` keeps the version it displaces as the backup: a probed volume
// that cannot clone but exchanges two names atomically, so that the commit's exchange leaves the
// previous version whole under the temporary name.
bool keepsDisplaced(const filekitcore::FSPath& file, filekitcore::FileSystem& fs);

// The finished temporary of an overwrite of `file`, moved to a backup name for the exchange that
// leaves the previous version there. A line with the temporary's identity is written first: a
// launch that ends before the exchange leaves the new text under the name, which the next launch
// removes; one that ends after it leaves the previous version, which is no longer that entry, and
// the next launch shows it. Where the job's BackupNames recorded the name ahead (flushed, keeping
// whatever lies there), that line is appended to the same file without a flush of its own, and
// the backup's record follows the exchange; elsewhere it is the backup's record, flushed.
struct StagedBackup {
    filekitcore::FSPath path;
    std::optional<EntryRecord> record;
    // Where the job recorded the name ahead: its place, whose file also says the new text there
    // is no backup; the record is made once the exchange has put the previous version there.
    std::optional<VolumeKey> ahead;
    std::optional<std::string> reference;  // the file's name
};
// None when the temporary could not be moved (nothing is left then: commit as without).
std::optional<StagedBackup> stageForExchange(const filekitcore::FSPath& temp, const filekitcore::FSPath& file,
                                             filekitcore::FileSystem& fs, filekitcore::Durability durability);
// The exchange happened: the staged name holds the previous version, now the backup.
BackupAttempt keptDisplaced(const StagedBackup& staged, filekitcore::FileSystem& fs);
// The exchange did not happen: the new text goes back to the temporary name, the record goes.
void unstage(const StagedBackup& staged, const filekitcore::FSPath& temp, filekitcore::FileSystem& fs,
             filekitcore::Durability durability);

// Whether the volume can spare the space of `file` besides what it holds: keeping the version an
// overwrite displaces holds that space, which a plain commit would free for the job's next write.
// True when either is unknown.
bool roomToKeep(const filekitcore::FSPath& file, filekitcore::FileSystem& fs);

// The steps by which an overwrite of `file` keeps the version it displaces as its backup, for
// a commit that exchanges (CommitEngine::KeepDisplaced); what became of it lands in `attempt`,
// which must outlive the commit. A version that cannot be kept (no room to keep it, no record
// of it, no exchange) goes as a plain commit would have removed it, and the attempt says `failed`.
CommitEngine::KeepDisplaced keepingDisplaced(const filekitcore::FSPath& file, filekitcore::FileSystem& fs,
                                             filekitcore::Durability durability, BackupAttempt& attempt);

// Removes a backup and its ledger record; a backup that cannot be removed keeps its record.
void discard(const filekitcore::FSPath& backup, filekitcore::FileSystem& fs);

}  // namespace UndoPlanner

}  // namespace zorvik::fileops
