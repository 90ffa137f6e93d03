// Discarding the hidden backups of records that leave the stack without being undone.

#include "Commands/Undo/UndoExecutor.h"

#include "Commands/Undo/UndoRecord.h"
#include "Commands/Undo/UndoSteps.h"
#include "FileKitCore/FileSystem.h"
#include "FileOps/Leftovers/LeftoverEntry.h"
#include "FileOps/Leftovers/LeftoverLedger.h"

#include <cerrno>
#include <variant>

namespace zorvik::commands {

using filekitcore::FSPath;
using filekitcore::UndoStep;
using fileops::EntryRecord;

namespace {

struct Backup {
    const UndoRecord* owner;
    FSPath path;
    std::optional<EntryRecord> record;
};

// The entry a backup belongs to: the first row that names it; the backup itself when none does.
FSPath entryOf(const FSPath& backup, const UndoRecord& record) {
    for (const auto& row : record.rows) {
        if (!row.step) continue;
        if (const auto* s = std::get_if<UndoStep::RestoreBackup>(&row.step->value); s && s->backup == backup)
            return s->over;
        if (const auto* s = std::get_if<UndoStep::RevertHalfMove>(&row.step->value); s && s->backup == backup)
            return s->copy;
    }
    return backup;
}

}  // namespace

UndoExecutor::RetainedBackups UndoExecutor::discardBackups(const std::vector<UndoRecord>& records,
                                                           filekitcore::FileSystem& fs,
                                                           const std::shared_ptr<fileops::LeftoverLedger>& leftovers) {
    std::vector<Backup> toDelete;
    std::vector<Backup> toSetAside;
    for (const auto& record : records)
        for (auto& path : record.backupPaths()) {
            auto own = leftovers ? leftovers->ownRecord(fileops::LeftoverKind::undo, path) : std::nullopt;
            auto& list = record.retainedBackups.contains(path) ? toSetAside : toDelete;
            list.push_back(Backup{&record, std::move(path), std::move(own)});
        }

    if (leftovers)
        for (const auto& backup : toDelete)
            if (backup.record) leftovers->markDiscard(*backup.record, true);

    for (const auto& backup : toDelete) {
        auto removed = fs.removeFile(backup.path);
        if (!leftovers || !backup.record) continue;
        if (removed || undo::errnoOf(removed.error()) == ENOENT) leftovers->remove(*backup.record);
        else leftovers->markDiscard(*backup.record, false);
    }

    RetainedBackups result;
    auto forgetRecord = [&](const Backup& backup) {
        if (leftovers && backup.record) leftovers->remove(*backup.record);
    };
    for (const auto& backup : toSetAside) {
        const FSPath entry = entryOf(backup.path, *backup.owner);
        if (auto previous = undo::setAside(backup.path, entry, fs)) {
            result.setAside.push_back({entry, *previous});
            forgetRecord(backup);
            continue;
        }
        const UndoPreviousVersion stillHidden{entry, backup.path};
        auto item = fs.stat(backup.path);
        if (item || undo::errnoOf(item.error()) != ENOENT) {
            result.hidden.push_back(stillHidden);
            continue;
        }
        const auto parent = backup.path.parent();
        if (parent && !fs.stat(*parent)) {
            result.hidden.push_back(stillHidden);
            continue;
        }
        forgetRecord(backup);
    }
    return result;
}

UndoExecutor::RetainedBackups UndoExecutor::discardBackups(const UndoRecord& record, filekitcore::FileSystem& fs,
                                                           const std::shared_ptr<fileops::LeftoverLedger>& leftovers) {
    return discardBackups(std::vector<UndoRecord>{record}, fs, leftovers);
}

}  // namespace zorvik::commands
