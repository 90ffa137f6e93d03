// Copying one row: the undo backup of an overwritten target, the clone choice, the write under
// a temporary name with its commit, the metered bytes and the identity of what was created.

#include "FileOps/Engine/ExecutionEngine.h"

#include "FileKitCore/FileSystem.h"
#include "FileOps/Engine/CommitEngine.h"
#include "FileOps/Planning/CloneDecision.h"
#include "FileOps/Undo/UndoPlanner.h"
#include "FileOps/Planning/OperationPlan.h"

#include <algorithm>
#include <mutex>

namespace zorvik::fileops {

using filekitcore::CommitMode;
using filekitcore::EntryState;
using filekitcore::FileSystem;
using filekitcore::FSPath;
using filekitcore::JournalEntry;

namespace {

// The most bytes any progress report of the write gave.
class Meter {
public:
    void raise(std::int64_t bytes) {
        std::lock_guard lock(lock_);
        value_ = std::max(value_, bytes);
    }
    std::int64_t value() const {
        std::lock_guard lock(lock_);
        return value_;
    }

private:
    mutable std::mutex lock_;
    std::int64_t value_ = 0;
};

// The last temporary the write reported as left behind.
class TempWitness {
public:
    void store(const FSPath& temp) {
        std::lock_guard lock(lock_);
        path_ = temp;
    }
    // Only a temporary on a server reaches the journal.
    std::optional<FSPath> remoteTemp() const {
        std::lock_guard lock(lock_);
        if (path_ && path_->isServer()) return path_;
        return std::nullopt;
    }

private:
    mutable std::mutex lock_;
    std::optional<FSPath> path_;
};

}  // namespace

ExecutionEngine::CopyResult ExecutionEngine::copyRow(const PlannedEntry& entry, CommitMode mode, FileSystem& fs,
                                                     UndoPolicy undo, const filekitcore::ProgressCallback& progress,
                                                     const VolumeAttribution& attributor,
                                                     filekitcore::Durability durability, bool mayClone,
                                                     const CommitCheck& beforeCommit) {
    auto attempt = UndoPlanner::BackupAttempt::notOffered();
    CommitEngine::KeepDisplaced keepDisplaced;
    if (mode == CommitMode::overwrite && undo.captures && !entry.source.path.isServer() && !entry.target.isServer()) {
        attempt = UndoPlanner::backUp(entry.target, fs);
        // Where nothing clones, the version the commit's exchange displaces is the backup.
        if (attempt.kind == UndoPlanner::BackupAttempt::Kind::notOffered && UndoPlanner::keepsDisplaced(entry.target, fs))
            keepDisplaced = UndoPlanner::keepingDisplaced(entry.target, fs, durability, attempt);
    }

    const bool clone = mayClone && CloneDecision::shouldClone(entry, fs);
    TempWitness witness;
    Meter meter;
    const filekitcore::ProgressCallback metered = [&](const filekitcore::CopyProgress& report) {
        meter.raise(report.bytesCopied);
        return progress ? progress(report) : true;
    };
    auto written = CommitEngine::writeFile(entry.source.path, entry.target, fs, mode, durability, clone, metered,
                                           beforeCommit, [&](const FSPath& temp) { witness.store(temp); },
                                           keepDisplaced);
    const std::optional<FSPath> backup = attempt.path;
    if (written) {
        auto created = identityOfCreated(entry, undo, backup, fs);
        JournalEntry row = plainResult(entry, EntryState::done());
        row.bytesTransferred = meter.value();
        const bool isMove = entry.action.form() == PlannedAction::Form::move;
        row.undo = isMove ? completedRowUndo(entry, undo, backup, std::nullopt, created)
                          : completedRowUndo(entry, undo, backup, created, std::nullopt);
        row.cloned = *written;
        row.replacedWithoutUndo = attempt.kind == UndoPlanner::BackupAttempt::Kind::failed;
        return {std::move(row), std::move(created)};
    }

    if (backup) UndoPlanner::discard(*backup, fs);
    if (written.error().is<ChangedSinceCompare>()) {
        JournalEntry row = plainResult(entry, EntryState::changedSinceCompare());
        row.bytesTransferred = meter.value();
        row.leftoverTemp = witness.remoteTemp();
        return {std::move(row), std::nullopt};
    }
    return {failure(written.error(), entry, meter.value(), fs, attributor, std::nullopt, witness.remoteTemp(), false),
            std::nullopt};
}

}  // namespace zorvik::fileops
