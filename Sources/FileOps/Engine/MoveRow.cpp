// Moving one row: a rename where the volume allows it, else a copy and the removal of a source
// that is found unchanged. A move that stops between the halves keeps both and says how to undo it.

#include "FileOps/Engine/ExecutionEngine.h"

#include "FileKitCore/FileSystem.h"
#include "FileOps/Planning/OperationPlan.h"

#include <cerrno>

namespace zorvik::fileops {

using filekitcore::AnyError;
using filekitcore::CommitMode;
using filekitcore::EntryIdentity;
using filekitcore::EntryState;
using filekitcore::FileSystem;
using filekitcore::JournalEntry;
using filekitcore::UndoStep;
using filekitcore::WriteError;

std::optional<UndoStep> ExecutionEngine::halfMoveStep(const JournalEntry& copyRow, const PlannedEntry& entry,
                                                      const std::optional<EntryIdentity>& copyIdentity,
                                                      FileSystem& fs) {
    if (!copyRow.undo) return std::nullopt;
    if (std::holds_alternative<UndoStep::MoveBack>(copyRow.undo->value))
        return UndoStep::revertHalfMove(entry.target, entry.source.path, copyIdentity,
                                        identity(entry.source.path, fs), std::nullopt);
    if (const auto* restore = std::get_if<UndoStep::RestoreBackup>(&copyRow.undo->value))
        return UndoStep::revertHalfMove(restore->over, entry.source.path, copyIdentity,
                                        identity(entry.source.path, fs), restore->backup);
    return std::nullopt;
}

JournalEntry ExecutionEngine::carryingReplacedWithoutUndo(JournalEntry failureRow, const JournalEntry& copyRow) {
    if (copyRow.replacedWithoutUndo) failureRow.replacedWithoutUndo = true;
    return failureRow;
}

JournalEntry ExecutionEngine::move(const PlannedEntry& entry, CommitMode mode, FileSystem& fs, UndoPolicy undo,
                                   const filekitcore::ProgressCallback& progress, const VolumeAttribution& attributor,
                                   filekitcore::Durability durability) {
    if (mode == CommitMode::create) {
        auto renamed = fs.relocate(entry.source.path, entry.target);
        if (renamed) {
            JournalEntry row = plainResult(entry, EntryState::done());
            row.undo = completedRowUndo(entry, undo, std::nullopt, std::nullopt, landedIdentity(entry, undo, fs));
            return row;
        }
        const auto* write = renamed.error().as<WriteError>();
        // A folder planned as one rename (the planning found it on the target's device) has
        // no rows for what it holds to copy: another mount of that device fails it as it is.
        if (write == nullptr || write->kind != WriteError::Kind::posix || write->code != EXDEV ||
            entry.source.item.kind == filekitcore::FileKind::directory)
            return failure(renamed.error(), entry, 0, fs, attributor);
    } else if (sourceDeviates(entry, fs)) {
        return plainResult(entry, EntryState::needsAttention());
    }

    const bool sameEndpoint = entry.source.path.endpoint() == entry.target.endpoint();
    const CommitCheck probe = sameEndpoint ? CommitCheck{} : originProbe(entry, fs);
    auto [copied, copyIdentity] = copyRow(entry, mode, fs, undo, progress, attributor, durability, true, probe);
    if (copied.state != EntryState::done()) return copied;

    auto halfMove = [&] {
        JournalEntry row = plainResult(entry, EntryState::needsAttention());
        row.bytesTransferred = copied.bytesTransferred;
        row.undo = halfMoveStep(copied, entry, copyIdentity, fs);
        row.cloned = copied.cloned;
        row.replacedWithoutUndo = copied.replacedWithoutUndo;
        return row;
    };
    if (sourceDeviates(entry, fs)) return halfMove();
    // Every local source must still be the entry that was copied: a file put in its place with
    // equal size and time would otherwise be removed while the target holds the old content.
    if (entry.source.path.isLocal()) {
        if (!sameEndpoint && !sourceKeepsItsIdentity(entry, fs)) return halfMove();
        if (sameEndpoint && sourceWasReplaced(entry, fs)) return halfMove();
    }

    auto removed = fs.removeFile(entry.source.path);
    if (removed) return copied;
    AnyError error = removed.error();
    if (error.errnoValue() == ENOENT) {
        if (!sourceSurvived(entry, fs)) return copied;
        const auto* write = error.as<WriteError>();
        error = WriteError::posix(ENOENT, write != nullptr ? write->path : entry.source.path);
    }
    auto row = failure(error, entry, copied.bytesTransferred, fs, attributor,
                       halfMoveStep(copied, entry, copyIdentity, fs), std::nullopt, copied.cloned);
    return carryingReplacedWithoutUndo(std::move(row), copied);
}

}  // namespace zorvik::fileops
