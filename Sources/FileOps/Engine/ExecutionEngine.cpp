// The dispatch of one row by its planned action, and the entries of the simple actions.

#include "FileOps/Engine/ExecutionEngine.h"

#include "FileKitCore/FileSystem.h"
#include "FileKitCore/Text/EntryNameRules.h"
#include "FileOps/Engine/ArchiveRowHooks.h"
#include "FileOps/Engine/RenameStep.h"
#include "FileOps/Leftovers/LeftoverLedger.h"
#include "FileOps/Leftovers/LeftoverScope.h"
#include "FileOps/Planning/OperationPlan.h"

#include <cerrno>

namespace zorvik::fileops {

using filekitcore::AnyError;
using filekitcore::CommitMode;
using filekitcore::EntryIdentity;
using filekitcore::EntryState;
using filekitcore::FailureCause;
using filekitcore::FileKind;
using filekitcore::FileSystem;
using filekitcore::FSPath;
using filekitcore::JournalEntry;
using filekitcore::UndoStep;
using filekitcore::WriteError;
using ActionForm = PlannedAction::Form;

JournalEntry ExecutionEngine::plainResult(const PlannedEntry& entry, EntryState state) {
    return JournalEntry{entry.source.path, entry.target, std::nullopt, state, std::nullopt, std::nullopt,
                        std::nullopt,      0,            std::nullopt, std::nullopt, false, false};
}

std::optional<UndoStep> ExecutionEngine::completedRowUndo(const PlannedEntry& entry, UndoPolicy policy,
                                                          const std::optional<FSPath>& backup,
                                                          const std::optional<EntryIdentity>& identity,
                                                          const std::optional<EntryIdentity>& landed) {
    if (!policy.captures) return std::nullopt;
    const ActionForm form = entry.action.form();
    if ((form == ActionForm::move || form == ActionForm::removeSourceDirectory) &&
        entry.source.path.endpoint() != entry.target.endpoint())
        return std::nullopt;
    switch (form) {
        case ActionForm::copyFile:
            if (entry.action.mode() == CommitMode::create) return UndoStep::removeCreated(entry.target, identity);
            if (backup) return UndoStep::restoreBackup(*backup, entry.target, identity, std::nullopt);
            return std::nullopt;
        case ActionForm::copySymlink:
            return UndoStep::removeCreated(entry.target, identity);
        case ActionForm::makeDirectory:
            return UndoStep::removeCreated(entry.target, std::nullopt);
        case ActionForm::move:
            if (entry.action.mode() == CommitMode::create)
                return UndoStep::moveBack(entry.target, entry.source.path, landed);
            if (backup) return UndoStep::restoreBackup(*backup, entry.target, std::nullopt, landed);
            return std::nullopt;
        case ActionForm::renameEntry:
            return UndoStep::moveBack(entry.target, entry.source.path, landed);
        case ActionForm::removeSourceDirectory:
            return UndoStep::recreateDirectory(entry.source.path, entry.source.item.modified);
        default:
            return std::nullopt;
    }
}

JournalEntry ExecutionEngine::copy(const PlannedEntry& entry, CommitMode mode, FileSystem& fs, UndoPolicy undo,
                                   const filekitcore::ProgressCallback& progress, const VolumeAttribution& attributor,
                                   filekitcore::Durability durability, bool mayClone, const CommitCheck& beforeCommit) {
    return copyRow(entry, mode, fs, undo, progress, attributor, durability, mayClone, beforeCommit).row;
}

namespace {

using namespace ExecutionEngine;

// The identity undo records for an entry renamed within its folder. A local entry keeps its
// inode, size, modification and birth times through a rename, so the reading right before it
// tells; elsewhere (a server's entry is known by its path) the new name is looked at.
std::optional<EntryIdentity> landedAfterRename(const PlannedEntry& entry, const filekitcore::FileItem& before,
                                               UndoPolicy undo, FileSystem& fs) {
    if (!undo.captures) return std::nullopt;
    if (entry.target.isLocal() && before.id.asInode() != nullptr && entry.source.path.parent() == entry.target.parent())
        return EntryIdentity::of(before);
    return landedIdentity(entry, undo, fs);
}

JournalEntry renameRow(const PlannedEntry& entry, bool isIntermediate, FileSystem& fs, UndoPolicy undo,
                       const VolumeAttribution& attributor) {
    // The source as it is now: its identity is checked and, for a step into an intermediate name,
    // recorded from this one reading.
    const auto current = fs.stat(entry.source.path);
    if (!current || current->id != entry.source.item.id) {
        JournalEntry row = plainResult(entry, EntryState::failed(filekitcore::ErrorBucket::askUser));
        row.failureCause = FailureCause::sourceReplaced();
        return row;
    }
    const auto record = isIntermediate
                            ? RenameStep::recordIntermediate(entry.target, entry.source.path, *current, fs)
                            : std::nullopt;
    auto renamed = RenameStep::relocate(entry.source.path, entry.target, fs);
    if (renamed) {
        if (entry.source.path.lastComponent().value_or("").starts_with(
                filekitcore::EntryNameRules::intermediateRenamePrefix))
            RenameStep::releaseIntermediate(entry.source.path);
        JournalEntry row = plainResult(entry, EntryState::done());
        row.undo = completedRowUndo(entry, undo, std::nullopt, std::nullopt, landedAfterRename(entry, *current, undo, fs));
        return row;
    }
    if (const auto* stranded = renamed.error().as<RenameStepError>()) {
        const auto step = UndoStep::moveBack(stranded->intermediate, entry.source.path,
                                             identity(stranded->intermediate, fs));
        return failure(WriteError::posix(stranded->code.value_or(EIO), stranded->intermediate), entry, 0, fs,
                       attributor, step);
    }
    if (record) {
        if (const auto scope = LeftoverScope::current(); scope && scope->ledger) scope->ledger->remove(*record);
    } else if (isIntermediate) {
        RenameStep::releaseIntermediate(entry.target);
    }
    return failure(renamed.error(), entry, 0, fs, attributor);
}

bool isRenameRow(const PlannedEntry& row, bool intermediate) {
    const auto* rename = std::get_if<PlannedAction::RenameEntry>(&row.action.value);
    return rename != nullptr && rename->isIntermediate == intermediate;
}

// The entry at the path, when it is still the one that was listed.
std::optional<filekitcore::FileItem> listedEntry(const PlannedEntry& row, FileSystem& fs) {
    auto current = fs.stat(row.source.path);
    if (!current || current->id != row.source.item.id) return std::nullopt;
    return std::move(*current);
}

JournalEntry makeDirectoryRow(const PlannedEntry& entry, FileSystem& fs, UndoPolicy undo,
                              const VolumeAttribution& attributor) {
    if (entry.expectation) {
        auto deviates = foldersAboveDeviate(*entry.expectation, fs);
        if (!deviates) return failure(deviates.error(), entry, 0, fs, attributor);
        if (*deviates) return plainResult(entry, EntryState::changedSinceCompare());
        if (auto item = fs.stat(entry.target); item && item->kind == FileKind::directory)
            return plainResult(entry, EntryState::done());
    }
    if (auto made = fs.makeDirectory(entry.target); !made) return failure(made.error(), entry, 0, fs, attributor);
    JournalEntry row = plainResult(entry, EntryState::done());
    row.undo = completedRowUndo(entry, undo, std::nullopt, std::nullopt, std::nullopt);
    return row;
}

JournalEntry trashRow(const PlannedEntry& entry, FileSystem& fs, const VolumeAttribution& attributor) {
    auto trashed = fs.trashItem(entry.source.path);
    if (!trashed) return failure(trashed.error(), entry, 0, fs, attributor);
    JournalEntry row = plainResult(entry, EntryState::done());
    row.undo = UndoStep::restoreFromTrash(*trashed, entry.source.path, identity(*trashed, fs));
    return row;
}

// A removal that reported ENOENT counts as done when the source is really gone.
JournalEntry afterMissingSource(const PlannedEntry& entry, const AnyError& error, FileSystem& fs,
                                const VolumeAttribution& attributor) {
    if (sourceSurvived(entry, fs)) return failure(error, entry, 0, fs, attributor);
    return plainResult(entry, EntryState::done());
}

JournalEntry removeFileRow(const PlannedEntry& entry, FileSystem& fs, const VolumeAttribution& attributor) {
    // A local source must still be the entry that was listed: one replaced with equal size and
    // time is not removed.
    if (sourceDeviates(entry, fs) || (entry.source.path.isLocal() && sourceWasReplaced(entry, fs)))
        return plainResult(entry, EntryState::needsAttention());
    auto removed = fs.removeFile(entry.source.path);
    if (removed) return plainResult(entry, EntryState::done());
    if (removed.error().errnoValue() == ENOENT) return afterMissingSource(entry, removed.error(), fs, attributor);
    return failure(removed.error(), entry, 0, fs, attributor);
}

JournalEntry removeDirectoryRow(const PlannedEntry& entry, FileSystem& fs, UndoPolicy undo,
                                const VolumeAttribution& attributor) {
    auto removed = fs.removeDirectory(entry.source.path);
    if (removed) {
        JournalEntry row = plainResult(entry, EntryState::done());
        row.undo = completedRowUndo(entry, undo, std::nullopt, std::nullopt, std::nullopt);
        return row;
    }
    const auto code = removed.error().errnoValue();
    // Some Linux file systems answer rmdir of a folder with entries with EEXIST.
    if (code == ENOTEMPTY || code == EEXIST) {
        JournalEntry row = plainResult(entry, EntryState::needsAttention());
        row.rawErrno = ENOTEMPTY;
        return row;
    }
    if (code == ENOENT) return afterMissingSource(entry, removed.error(), fs, attributor);
    return failure(removed.error(), entry, 0, fs, attributor);
}

}  // namespace

bool ExecutionEngine::isPairSwap(const PlannedEntry& first, const PlannedEntry& second, const PlannedEntry& third) {
    if (!isRenameRow(first, true) || !isRenameRow(second, false) || !isRenameRow(third, false)) return false;
    const FSPath& a = first.source.path;
    const FSPath& b = second.source.path;
    if (a == b || !(second.target == a) || !(third.source.path == first.target) || !(third.target == b)) return false;
    const auto folder = a.parent();
    return folder && b.parent() == folder && first.target.parent() == folder;
}

std::optional<std::array<JournalEntry, 3>> ExecutionEngine::exchangePair(const PlannedEntry& first,
                                                                         const PlannedEntry& second,
                                                                         const PlannedEntry& third, FileSystem& fs,
                                                                         UndoPolicy undo,
                                                                         const VolumeAttribution& attributor) {
    const FSPath& a = first.source.path;
    const FSPath& b = second.source.path;
    const auto entryA = listedEntry(first, fs);
    if (!entryA) return std::nullopt;
    const auto entryB = listedEntry(second, fs);
    if (!entryB) return std::nullopt;
    // The three rows as the renames would have left them; each undo step moves its entry back
    // over the same names, newest first.
    auto done = [&](const PlannedEntry& row, const filekitcore::FileItem& before) {
        JournalEntry entry = plainResult(row, EntryState::done());
        entry.undo = completedRowUndo(row, undo, std::nullopt, std::nullopt, landedAfterRename(row, before, undo, fs));
        return entry;
    };
    auto swapped = [&]() -> std::array<JournalEntry, 3> {
        return {done(first, *entryA), done(second, *entryB), done(third, *entryA)};
    };
    auto exchanged = fs.exchange(a, b);
    if (exchanged) return swapped();
    const auto code = exchanged.error().errnoValue();
    // Refused before anything moved (ENOTSUP where the volume cannot exchange): the rows run as planned.
    if (RenameStep::isClearRefusal(code) || code == ENOENT || code == EEXIST) return std::nullopt;
    // Whether the exchange happened is read from the two names, against the entries read before it.
    const auto atA = fs.stat(a);
    const auto atB = fs.stat(b);
    const bool aKept = atA && atA->id == entryA->id, bKept = atB && atB->id == entryB->id;
    if (aKept && bKept) return std::nullopt;
    if (atA && atA->id == entryB->id && atB && atB->id == entryA->id) return swapped();
    return std::array<JournalEntry, 3>{failure(exchanged.error(), first, 0, fs, attributor),
                                       plainResult(second, EntryState::cancelled()),
                                       plainResult(third, EntryState::cancelled())};
}

JournalEntry ExecutionEngine::execute(const PlannedEntry& entry, FileSystem& fs, UndoPolicy undo,
                                      const filekitcore::ProgressCallback& progress,
                                      const VolumeAttribution& attributor, filekitcore::Durability durability,
                                      ArchiveRowExecutor* archive, ZipPackRowExecutor* zipPack) {
    const ActionForm form = entry.action.form();
    if (zipPack != nullptr && form == ActionForm::copyFile)
        return zipPack->executeZipPack(entry, *entry.action.mode(), fs, undo, progress, attributor, durability);
    if (entry.source.path.isArchive() && form != ActionForm::skip && form != ActionForm::needsAttention) {
        if (archive != nullptr)
            return archive->executeFromArchive(entry, fs, undo, progress, attributor, durability);
        return failure(WriteError::posix(ENOTSUP, entry.source.path), entry, 0, fs, attributor);
    }

    switch (form) {
        case ActionForm::copyFile: {
            if (auto changed = changedBeforeStart(entry, fs, attributor)) return *changed;
            const CommitMode mode = *entry.action.mode();
            if (mode == CommitMode::overwrite && !entry.expectation && sourceDeviates(entry, fs))
                return plainResult(entry, EntryState::needsAttention());
            return copy(entry, mode, fs, undo, progress, attributor, durability, true, sinceCompareCheck(entry, fs));
        }
        case ActionForm::copySymlink:
            if (auto changed = changedBeforeStart(entry, fs, attributor)) return *changed;
            return copy(entry, CommitMode::create, fs, undo, progress, attributor, durability, false,
                        sinceCompareCheck(entry, fs));
        case ActionForm::move:
            return move(entry, *entry.action.mode(), fs, undo, progress, attributor, durability);
        case ActionForm::skip: {
            // A folder the planning could not list is a failure of its own, with the listing's errno.
            if (const auto* folder = std::get_if<SkipReason::UnreadableFolder>(&entry.action.skipReason()->value))
                return failure(WriteError::posix(folder->code, entry.source.path), entry, 0, fs, attributor);
            const bool quiet = std::holds_alternative<SkipReason::Verdict>(entry.action.skipReason()->value);
            return plainResult(entry, EntryState::skipped(!quiet));
        }
        case ActionForm::needsAttention:
            return plainResult(entry, EntryState::needsAttention());
        case ActionForm::renameEntry:
            return renameRow(entry, std::get<PlannedAction::RenameEntry>(entry.action.value).isIntermediate, fs, undo,
                             attributor);
        case ActionForm::makeDirectory:
            return makeDirectoryRow(entry, fs, undo, attributor);
        case ActionForm::trashItem:
            return trashRow(entry, fs, attributor);
        case ActionForm::removeSourceFile:
            return removeFileRow(entry, fs, attributor);
        case ActionForm::removeSourceDirectory:
            return removeDirectoryRow(entry, fs, undo, attributor);
    }
    return failure(WriteError::posix(EINVAL, entry.target), entry, 0, fs, attributor);
}

}  // namespace zorvik::fileops
