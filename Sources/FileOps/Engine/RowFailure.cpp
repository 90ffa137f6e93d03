// How an error becomes a row's journal entry, and the identity of what a row created.

#include "FileOps/Engine/ExecutionEngine.h"

#include "FileKitCore/FileSystem.h"
#include "FileKitCore/Operations/ErrnoClassifier.h"
#include "FileKitCore/Operations/OutcomeUnknown.h"
#include "FileOps/FileOpsLog.h"
#include "FileOps/Planning/OperationPlan.h"
#include "Platform/Log.h"

namespace zorvik::fileops {

using filekitcore::AnyError;
using filekitcore::EntryIdentity;
using filekitcore::EntryState;
using filekitcore::FileSystem;
using filekitcore::FSPath;
using filekitcore::JournalEntry;
using filekitcore::WriteError;

JournalEntry ExecutionEngine::failure(const AnyError& error, const PlannedEntry& entry, std::int64_t bytes,
                                      FileSystem& fs, const VolumeAttribution& attributor,
                                      std::optional<filekitcore::UndoStep> undo, std::optional<FSPath> leftoverTemp,
                                      bool cloned) {
    JournalEntry row = plainResult(entry, EntryState::failed());
    row.bytesTransferred = bytes;
    row.undo = std::move(undo);
    row.leftoverTemp = std::move(leftoverTemp);
    row.cloned = cloned;
    if (error.isCancellation()) {
        row.state = EntryState::cancelled();
    } else if (const auto* unknown = error.as<filekitcore::OutcomeUnknownError>()) {
        // Not known to have failed: the row names what to check instead of an error number.
        const auto classified = filekitcore::ErrnoClassifier::classify(
            ETIMEDOUT, context(ETIMEDOUT, unknown->paths.empty() ? entry.target : unknown->paths.front(), entry, fs,
                               attributor));
        row.state = EntryState::failed(classified.bucket);
        row.failureCause = filekitcore::FailureCause::outcomeUnknown(unknown->paths);
    } else if (const auto* write = error.as<WriteError>()) {
        if (write->kind == WriteError::Kind::cancelled) {
            row.state = EntryState::cancelled();
        } else {
            const auto classified = filekitcore::ErrnoClassifier::classify(
                write->code, context(write->code, write->path, entry, fs, attributor));
            row.state = EntryState::failed(classified.bucket);
            row.rawErrno = write->code;
            row.epermCause = classified.epermCause;
        }
    }
    return row;
}

std::optional<EntryIdentity> ExecutionEngine::identityOfCreated(const PlannedEntry& entry, UndoPolicy policy,
                                                                const std::optional<FSPath>& backup, FileSystem& fs) {
    if (!policy.captures) return std::nullopt;
    switch (entry.action.form()) {
        case PlannedAction::Form::copyFile:
        case PlannedAction::Form::move:
            if (entry.action.mode() == filekitcore::CommitMode::overwrite && !backup) return std::nullopt;
            break;
        case PlannedAction::Form::copySymlink:
            break;
        default:
            return std::nullopt;
    }
    auto item = fs.stat(entry.target);
    if (item) return EntryIdentity::of(*item);
    FileOpsLog::undo().error("Identitaet der Kopie nicht lesbar, Undo laesst sie liegen: {} ({})",
                             platform::Private(entry.target.posix()), platform::Private(item.error().describe()));
    return std::nullopt;
}

}  // namespace zorvik::fileops
