// Putting a hidden backup back in place of the copy a command wrote over it, only while that
// copy is unchanged; a changed copy keeps its place or is set aside visibly, never lost.

#include "Commands/Undo/UndoExecutor.h"
#include "Commands/Undo/UndoSteps.h"

#include "FileKitCore/FileSystem.h"
#include "FileOps/Leftovers/LeftoverEntry.h"
#include "FileOps/Leftovers/LeftoverLedger.h"
#include "FileOps/Leftovers/LeftoverScope.h"
#include "FileOps/Leftovers/LeftoverVolumes.h"

#include <cerrno>

namespace zorvik::commands::undo {

using filekitcore::CommitMode;
using filekitcore::Durability;
using filekitcore::VolumeIdentityPolicy;
using fileops::EntryRecord;
using fileops::LeftoverKind;
using fileops::LeftoverLedger;
using fileops::LeftoverScope;

namespace {

std::shared_ptr<LeftoverLedger> scopedLedger() {
    auto scope = LeftoverScope::current();
    return scope ? scope->ledger : nullptr;
}

// Stat the path and test it against the identity under the policy; a recognised entry's
// identity goes into the record.
bool recognise(const FSPath& path, const EntryIdentity& identity, std::optional<VolumeIdentityPolicy> policy,
               const std::optional<EntryRecord>& record, FileSystem& fs) {
    auto item = fs.stat(path);
    if (!item || !matchesAfterMove(identity, *item, policy)) return false;
    if (record)
        if (auto ledger = scopedLedger()) ledger->update(*record, EntryIdentity::of(*item));
    return true;
}

}  // namespace

void restamp(const std::optional<EntryRecord>& record, const FSPath& path, FileSystem& fs) {
    if (!record) return;
    auto item = fs.stat(path);
    if (!item) return;
    if (auto ledger = scopedLedger()) ledger->update(*record, EntryIdentity::of(*item));
}

Parked parkAside(const FSPath& hidden, const FSPath& target, const std::optional<EntryRecord>& record, FileSystem& fs) {
    auto ledger = scopedLedger();
    if (record && ledger) ledger->reclassify(*record, LeftoverKind::aside, true);
    const auto parent = target.parent();
    const auto name = target.lastComponent();
    const PreviousVersion stillHidden{target, hidden};
    if (!parent || !name) return Parked::hidden(stillHidden);
    for (int counter = 1; counter <= kMaxTaggedAttempts; ++counter) {
        const auto candidate = parent->appending(UndoExecutor::asideName(*name, counter));
        auto committed = fs.commit(hidden, candidate, CommitMode::create, Durability::standard);
        if (committed) {
            if (record && ledger) ledger->remove(*record);
            return Parked::visible(PreviousVersion{target, candidate});
        }
        if (errnoOf(committed.error()) != EEXIST) return Parked::hidden(stillHidden);
    }
    return Parked::hidden(stillHidden);
}

RestoreFailure rescue(const FSPath& backup, const FSPath& target, const AnyError& error, FileSystem& fs) {
    const auto* failedAside = error.as<SetAsideFailure>();
    const AnyError cause = failedAside ? failedAside->cause : error;
    if (!failedAside)
        if (auto previous = setAside(backup, target, fs))
            return RestoreFailure(cause, Rest::setAside(PreviousVersion{target, *previous}));
    const Rest hidden = Rest::hidden(PreviousVersion{target, backup});
    auto item = fs.stat(backup);
    if (item) return RestoreFailure(cause, hidden);
    if (errnoOf(item.error()) != ENOENT) return RestoreFailure(cause, hidden);
    const auto parent = backup.parent();
    if (!parent) return RestoreFailure(cause, Rest::none());
    // Gone only when its folder answers; otherwise nothing can be told.
    return RestoreFailure(cause, fs.stat(*parent) ? Rest::none() : hidden);
}

Step<StepResult> replaceCopyAside(const FSPath& target, const FSPath& backup, const EntryIdentity& identity,
                                  std::optional<VolumeIdentityPolicy> policy, FileSystem& fs) {
    auto moved = moveAsideExclusive(target, fs);
    if (!moved) {
        if (errnoOf(moved.error()) == ENOENT) return putBack(backup, target, fs);
        if (const auto* unclear = moved.error().as<AsideUnclear>())
            return std::unexpected(StrandedCopy(unclear->cause, unclear->aside));
        return std::unexpected(moved.error());
    }
    const auto& [aside, record] = *moved;
    if (recognise(aside, identity, policy, record, fs)) {
        auto result = putBack(backup, target, fs);
        if (!result) {
            if (fs.relocate(aside, target)) {
                forget(record);
                return std::unexpected(result.error());
            }
            return std::unexpected(StrandedCopy(result.error(), aside));
        }
        if (record)
            if (auto ledger = scopedLedger()) ledger->reclassify(*record, LeftoverKind::aside, false);
        auto removed = fs.removeFile(aside);
        if (removed || errnoOf(removed.error()) == ENOENT) {
            forget(record);
            return result;
        }
        return StepResult::leavingHiddenCopy(*result, PreviousVersion{target, aside});
    }
    auto kept = returnAside(aside, target, record, UndoExecutor::asideName, fs);
    if (!kept) return std::unexpected(StrandedCopy(kept.error(), aside));
    auto previous = setAside(backup, target, fs);
    if (!previous) return std::unexpected(previous.error());
    return StepResult::setAside(*kept, *previous);
}

Step<StepResult> replaceCopy(const FSPath& target, const FSPath& backup, const EntryIdentity& identity, FileSystem& fs) {
    const FSPath folder = target.parent().value_or(target);
    std::optional<VolumeIdentityPolicy> policy;
    if (auto capabilities = fs.capabilities(folder, folder)) policy = capabilities->identityPolicy;
    auto ledger = scopedLedger();

    std::optional<EntryIdentity> backupIdentity;
    if (auto item = fs.stat(backup)) backupIdentity = EntryIdentity::of(*item);

    const auto owned = ledger ? ledger->ownRecord(LeftoverKind::undo, backup) : std::nullopt;
    std::optional<EntryRecord> record = owned;
    if (owned) {
        ledger->reclassify(*owned, LeftoverKind::aside, true);
    } else if (ledger && backup.isLocal()) {
        if (auto location = ledger->volumes().key(backup)) {
            const fileops::LeftoverEntry line{LeftoverKind::aside, std::move(*location), target.lastComponent(),
                                              std::nullopt, ledger->owner(), false, std::nullopt};
            if (auto written = ledger->record(line, std::nullopt)) record = std::move(*written);
        }
    }
    // After a failed or reversed exchange the backup's record is what it was before.
    auto rollBack = [&] {
        if (!ledger) return;
        if (owned) {
            ledger->reclassify(*owned, LeftoverKind::undo, false);
            restamp(owned, backup, fs);
        } else if (record) {
            ledger->remove(*record);
        }
    };

    auto swapped = fs.swapKeepingDisplaced(backup, target);
    if (!swapped) {
        rollBack();
        const auto code = errnoOf(swapped.error());
        if (code == ENOENT) return putBack(backup, target, fs);
        if (code == ENOTSUP) return replaceCopyAside(target, backup, identity, policy, fs);
        return std::unexpected(swapped.error());
    }
    const FSPath displaced = *swapped;

    if (recognise(displaced, identity, policy, record, fs)) {
        auto removed = fs.removeFile(displaced);
        if (removed || errnoOf(removed.error()) == ENOENT) {
            if (record && ledger) ledger->remove(*record);
            return StepResult::applied();
        }
        return StepResult::leavingHiddenCopy(StepResult::applied(), PreviousVersion{target, displaced});
    }
    if (!backupIdentity || !recognise(target, *backupIdentity, policy, std::nullopt, fs))
        return StepResult::strandedAside(target, parkAside(displaced, target, record, fs));
    if (auto back = fs.swapKeepingDisplaced(displaced, target); !back)
        return std::unexpected(ChangedCopyStuck(back.error(), record));
    rollBack();
    auto previous = setAside(backup, target, fs);
    if (!previous) return std::unexpected(previous.error());
    return StepResult::setAside(target, *previous);
}

Step<StepResult> restoreOverCopy(const FSPath& backup, const FSPath& over, const std::optional<EntryIdentity>& identity,
                                 FileSystem& fs) {
    // Every failure leaves as a RestoreFailure; `unchangedTarget` tells that the failed call
    // could not have touched what stands at the target.
    auto fail = [&](const AnyError& error, bool unchangedTarget) -> Step<StepResult> {
        if (const auto* stuck = error.as<ChangedCopyStuck>()) {
            RestoreFailure failure(stuck->cause, Rest::none());
            // The changed copy lies at the backup path, where the exchange left it.
            const Parked parked = parkAside(backup, over, stuck->record, fs);
            if (parked.kind == Parked::Kind::hidden) failure.stranded = parked.version;
            else failure.changedAside = parked.version;
            return std::unexpected(std::move(failure));
        }
        const auto* stranded = error.as<StrandedCopy>();
        RestoreFailure failure = rescue(backup, over, stranded ? stranded->cause : error, fs);
        failure.unchanged = unchangedTarget && failure.rest.kind == Rest::Kind::hidden;
        if (stranded) failure.stranded = PreviousVersion{over, stranded->aside};
        return std::unexpected(std::move(failure));
    };

    auto item = fs.stat(over);
    if (!item) {
        if (errnoOf(item.error()) != ENOENT) return fail(item.error(), true);
        auto result = putBack(backup, over, fs);
        return result ? result : fail(result.error(), false);
    }
    if (identity && identity->matches(*item)) {
        auto result = replaceCopy(over, backup, *identity, fs);
        return result ? result : fail(result.error(), false);
    }
    auto previous = setAside(backup, over, fs);
    if (!previous) return fail(previous.error(), true);
    return StepResult::setAside(over, *previous);
}

}  // namespace zorvik::commands::undo
