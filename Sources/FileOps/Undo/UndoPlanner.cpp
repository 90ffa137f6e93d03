#include "FileOps/Undo/UndoPlanner.h"

#include "FileKitCore/FileSystem.h"

#include "FileKitCore/Text/EntryNameRules.h"
#include "FileKitCore/Uuid.h"
#include "FileOps/FileOpsLog.h"
#include "FileOps/Leftovers/LeftoverEntry.h"
#include "FileOps/Leftovers/LeftoverLedger.h"
#include "FileOps/Leftovers/LeftoverScope.h"
#include "FileOps/Leftovers/LeftoverVolumes.h"
#include "FileOps/Leftovers/VolumeKey.h"
#include "FileOps/Planning/OperationPlan.h"
#include "FileOps/Undo/BackupNames.h"
#include "Platform/Log.h"

#include <algorithm>
#include <memory>

namespace zorvik::fileops {

using filekitcore::FSPath;
using filekitcore::UndoTier;

namespace {

bool overwrites(const PlannedEntry& row) {
    return row.action.mode() == CommitMode::overwrite;
}

}  // namespace

UndoTier UndoPlanner::tier(const OperationPlan& plan, const filekitcore::FSCapabilities& capabilities, UndoPolicy policy) {
    switch (plan.operation) {
        case OperationKind::trash:
        case OperationKind::rename:
            return UndoTier::full;
        case OperationKind::delete_:
            return UndoTier::none;
        case OperationKind::copy:
        case OperationKind::move:
            break;
    }
    const bool isMove = plan.operation == OperationKind::move;
    const auto& rows = plan.entries;
    if (!policy.captures) return UndoTier::none;
    if (isMove && std::ranges::any_of(rows, [](const PlannedEntry& r) {
            return r.source.path.endpoint() != r.target.endpoint();
        }))
        return UndoTier::none;
    if (std::ranges::none_of(rows, overwrites)) return UndoTier::full;

    // A volume without clones keeps the displaced version of an exchange instead.
    const bool canSetAside = capabilities.probed && (capabilities.clone || capabilities.renameSwap);
    if (isMove) return canSetAside ? UndoTier::conditional : UndoTier::none;
    const bool onServer = std::ranges::any_of(rows, [](const PlannedEntry& r) {
        return r.source.path.isServer() || r.target.isServer();
    });
    return onServer || canSetAside ? UndoTier::conditional : UndoTier::none;
}

FSPath UndoPlanner::backupName(const FSPath& file) {
    std::string digits = filekitcore::Uuid::random().text();
    std::erase(digits, '-');
    const FSPath folder = file.parent().value_or(file.root());
    return folder.appending(std::string(filekitcore::EntryNameRules::internalPrefix) + "undo-" + digits.substr(0, 16) +
                            ".tmp");
}

namespace {

// The job's name for the backup of `file` where it recorded one ahead (its place durable
// already, its volume key known), else a fresh one.
struct NamedBackup {
    FSPath path;
    std::optional<VolumeKey> location;
};
NamedBackup backupNameFor(const FSPath& file) {
    if (const auto names = BackupNames::current())
        if (auto taken = names->take(file)) return {std::move(taken->name), std::move(taken->location)};
    return {UndoPlanner::backupName(file), std::nullopt};
}

std::optional<VolumeKey> keyOf(const NamedBackup& backup, const LeftoverLedger& ledger) {
    return backup.location ? backup.location : ledger.volumes().key(backup.path);
}

std::optional<EntryRecord> recordBackup(const NamedBackup& named, const FSPath& file) {
    const auto scope = LeftoverScope::current();
    if (!scope || !scope->ledger) return std::nullopt;
    auto location = keyOf(named, *scope->ledger);
    if (!location) return std::nullopt;
    LeftoverEntry entry{LeftoverKind::undo, std::move(*location), file.lastComponent(), std::nullopt,
                        scope->ledger->owner(), false, std::nullopt};
    auto record = scope->ledger->record(entry, scope->jobID);
    if (!record) return std::nullopt;
    return std::move(*record);
}

// Once the backup exists, its identity joins its ledger line.
void recordIdentity(const std::optional<EntryRecord>& record, const FSPath& backup, filekitcore::FileSystem& fs) {
    if (!record) return;
    const auto scope = LeftoverScope::current();
    if (auto item = fs.stat(backup); item && scope && scope->ledger)
        scope->ledger->update(*record, filekitcore::EntryIdentity::of(*item));
}

}  // namespace

UndoPlanner::BackupAttempt UndoPlanner::backUp(const FSPath& file, filekitcore::FileSystem& fs) {
    const auto capabilities = fs.capabilities(file, file);
    if (!capabilities || !capabilities->probed || !capabilities->clone) return BackupAttempt::notOffered();
    const NamedBackup named = backupNameFor(file);
    const FSPath& backup = named.path;
    const auto record = recordBackup(named, file);
    if (auto copied = fs.copyContents(file, backup, {}); !copied) {
        discard(backup, fs);
        FileOpsLog::undo().error("Sicherung vor dem Ueberschreiben scheiterte: {} ({})", platform::Private(file.posix()),
                                 platform::Private(copied.error().describe()));
        return BackupAttempt::failed();
    }
    recordIdentity(record, backup, fs);
    return BackupAttempt::made(backup);
}

bool UndoPlanner::keepsDisplaced(const FSPath& file, filekitcore::FileSystem& fs) {
    if (!file.isLocal()) return false;
    const auto capabilities = fs.capabilities(file, file);
    return capabilities && capabilities->probed && !capabilities->clone && capabilities->renameSwap;
}

std::optional<UndoPlanner::StagedBackup> UndoPlanner::stageForExchange(const FSPath& temp, const FSPath& file,
                                                                        filekitcore::FileSystem& fs,
                                                                        filekitcore::Durability durability) {
    const NamedBackup named = backupNameFor(file);
    const FSPath& backup = named.path;
    std::optional<EntryRecord> record;
    std::optional<VolumeKey> ahead;
    const auto scope = LeftoverScope::current();
    const auto ledger = scope ? scope->ledger : nullptr;
    if (ledger) {
        const auto location = keyOf(named, *ledger);
        const auto item = fs.stat(temp);
        if (location && item) {
            const auto identity = filekitcore::EntryIdentity::of(*item);
            // Beside the line recorded ahead, which keeps whatever lies at the name, a line that
            // says the new text there is no backup: both in the one file, without a flush or a
            // file of its own.
            const LeftoverEntry newText{LeftoverKind::temp, *location, std::nullopt, identity, ledger->owner(), true,
                                        std::nullopt};
            if (named.location && ledger->appendAhead(newText)) {
                ahead = *location;
            } else {
                const LeftoverEntry entry{LeftoverKind::undo, *location, file.lastComponent(), identity, ledger->owner(),
                                          true, std::nullopt};
                if (auto recorded = ledger->record(entry, scope->jobID)) record = std::move(*recorded);
            }
        }
    }
    if (auto moved = fs.commit(temp, backup, CommitMode::create, durability); !moved) {
        if (ledger && record) ledger->remove(*record);
        if (ledger && ahead) ledger->releaseCover(ahead->absolutePath);
        FileOpsLog::undo().error("Verdraengte Fassung bleibt nicht als Sicherung: {} ({})",
                                 platform::Private(file.posix()), platform::Private(moved.error().describe()));
        return std::nullopt;
    }
    return StagedBackup{backup, std::move(record), std::move(ahead), file.lastComponent()};
}

UndoPlanner::BackupAttempt UndoPlanner::keptDisplaced(const StagedBackup& staged, filekitcore::FileSystem& fs) {
    // Kept from here on, as the previous version: one rewrite of the record, or the record made
    // now where the lines recorded ahead stood for it so far. Without the identity (it cannot be
    // read) it is kept all the same, so that a launch ending now shows it.
    const auto scope = LeftoverScope::current();
    if (scope && scope->ledger && (staged.record || staged.ahead)) {
        std::optional<filekitcore::EntryIdentity> identity;
        if (auto item = fs.stat(staged.path)) identity = filekitcore::EntryIdentity::of(*item);
        if (staged.record) {
            scope->ledger->markKept(*staged.record, identity);
        } else {
            // Without a record the lines ahead keep showing it to the next launch.
            const LeftoverEntry kept{LeftoverKind::undo, *staged.ahead, staged.reference, identity,
                                     scope->ledger->owner(), false, std::nullopt};
            (void)scope->ledger->record(kept, scope->jobID);
        }
    }
    return BackupAttempt::made(staged.path);
}

void UndoPlanner::unstage(const StagedBackup& staged, const FSPath& temp, filekitcore::FileSystem& fs,
                          filekitcore::Durability durability) {
    if (auto back = fs.commit(staged.path, temp, CommitMode::create, durability); !back) {
        // The record stays: the next launch removes the new text while it is unchanged.
        FileOpsLog::undo().error("Zwischendatei blieb unter dem Sicherungsnamen: {}", platform::Private(staged.path.posix()));
        return;
    }
    const auto scope = LeftoverScope::current();
    if (!scope || !scope->ledger) return;
    if (staged.record) scope->ledger->remove(*staged.record);
    if (staged.ahead) scope->ledger->releaseCover(staged.ahead->absolutePath);
}

bool UndoPlanner::roomToKeep(const FSPath& file, filekitcore::FileSystem& fs) {
    const auto item = fs.stat(file);
    const auto available = fs.availableCapacity(file);
    if (!item || !available) return true;  // nothing known against it
    return *available >= item->physicalSize;
}

CommitEngine::KeepDisplaced UndoPlanner::keepingDisplaced(const FSPath& file, filekitcore::FileSystem& fs,
                                                          filekitcore::Durability durability, BackupAttempt& attempt) {
    auto staged = std::make_shared<std::optional<StagedBackup>>();
    return {
        [staged, file, &fs, durability, &attempt](const FSPath& temp) -> std::optional<FSPath> {
            if (!roomToKeep(file, fs)) {
                FileOpsLog::undo().notice("Zu wenig Platz fuer die verdraengte Fassung, ersetzt ohne Sicherung: {}",
                                          platform::Private(file.posix()));
                attempt = BackupAttempt::failed();
                return std::nullopt;
            }
            *staged = stageForExchange(temp, file, fs, durability);
            if (!*staged) attempt = BackupAttempt::failed();
            return *staged ? std::optional<FSPath>((*staged)->path) : std::nullopt;
        },
        [staged, &fs, &attempt](const FSPath&) { attempt = keptDisplaced(**staged, fs); },
        [staged, &fs, durability, &attempt](const FSPath&, const FSPath& temp) {
            // The commit replaces the file without keeping what it displaces.
            unstage(**staged, temp, fs, durability);
            attempt = BackupAttempt::failed();
        },
    };
}

void UndoPlanner::discard(const FSPath& backup, filekitcore::FileSystem& fs) {
    auto removed = fs.removeFile(backup);
    if (!removed && removed.error().errnoValue() != ENOENT) {
        FileOpsLog::undo().error("Sicherung blieb liegen: {} ({})", platform::Private(backup.posix()),
                                 platform::Private(removed.error().describe()));
        return;
    }
    if (const auto scope = LeftoverScope::current(); scope && scope->ledger)
        if (auto record = scope->ledger->ownRecord(LeftoverKind::undo, backup)) scope->ledger->remove(*record);
}

}  // namespace zorvik::fileops
