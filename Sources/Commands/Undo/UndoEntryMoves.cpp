// Removing created entries only while they are still the command's own, moving entries back
// without ever replacing anything, and the tagged and hidden names entries make way under.

#include "Commands/Undo/UndoExecutor.h"
#include "Commands/Undo/UndoSteps.h"

#include "FileKitCore/FileSystem.h"
#include "FileOps/Engine/RenameStep.h"
#include "FileOps/Leftovers/LeftoverEntry.h"
#include "FileOps/Leftovers/LeftoverLedger.h"
#include "FileOps/Leftovers/LeftoverScope.h"
#include "FileOps/Leftovers/LeftoverVolumes.h"

#include <algorithm>
#include <cerrno>

namespace zorvik::commands::undo {

using filekitcore::CommitMode;
using filekitcore::Durability;
using filekitcore::FileItem;
using filekitcore::FileKind;
using filekitcore::VolumeIdentityPolicy;
using filekitcore::WriteError;
using fileops::EntryRecord;
using fileops::LeftoverScope;

namespace {

bool sameTime(const EntryIdentity& identity, const FileItem& item) {
    return identity.modified == item.modified;
}

// The path whose volume answers for an entry: a link's folder, else the entry itself.
FSPath probePath(const FSPath& path, FileKind kind) {
    if (kind == FileKind::symlink)
        if (auto parent = path.parent()) return *parent;
    return path;
}

std::optional<filekitcore::FSCapabilities> capabilitiesAt(const FSPath& probe, FileSystem& fs) {
    auto answer = fs.capabilities(probe, probe);
    if (!answer) return std::nullopt;
    return *answer;
}

}  // namespace

bool matchesAfterMove(const EntryIdentity& identity, const FileItem& item, std::optional<VolumeIdentityPolicy> policy) {
    if (!policy) return identity.matches(item);
    if (identity.size != item.logicalSize || !sameTime(identity, item)) return false;
    switch (*policy) {
    case VolumeIdentityPolicy::objectID: return identity.id == item.id;
    case VolumeIdentityPolicy::objectIDAndBirth:
        return identity.size == 0 || filekitcore::recognizes(VolumeIdentityPolicy::objectIDAndBirth, identity, item);
    case VolumeIdentityPolicy::unchanged: return true;
    }
    return false;
}

void forget(const std::optional<EntryRecord>& record) {
    if (!record) return;
    if (auto scope = LeftoverScope::current(); scope && scope->ledger) scope->ledger->remove(*record);
}

Step<FSPath> setAside(const FSPath& entry, const FSPath& beside, FileSystem& fs) {
    const auto parent = beside.parent();
    const auto name = beside.lastComponent();
    if (!parent || !name) return std::unexpected(SetAsideFailure(WriteError::posix(EINVAL, beside)));
    for (int counter = 1; counter <= kMaxTaggedAttempts; ++counter) {
        const auto candidate = parent->appending(UndoExecutor::previousName(*name, counter));
        auto committed = fs.commit(entry, candidate, CommitMode::create, Durability::standard);
        if (committed) return candidate;
        if (errnoOf(committed.error()) != EEXIST) return std::unexpected(SetAsideFailure(committed.error()));
    }
    return std::unexpected(SetAsideFailure(WriteError::posix(EEXIST, beside)));
}

Step<StepResult> putBack(const FSPath& entry, const FSPath& place, FileSystem& fs) {
    auto committed = fs.commit(entry, place, CommitMode::create, Durability::standard);
    if (committed) return StepResult::applied();
    if (errnoOf(committed.error()) != EEXIST) return std::unexpected(committed.error());
    auto previous = setAside(entry, place, fs);
    if (!previous) return std::unexpected(previous.error());
    return StepResult::setAside(place, *previous);
}

Step<std::pair<FSPath, std::optional<EntryRecord>>> moveAsideExclusive(const FSPath& entry, FileSystem& fs) {
    const FSPath folder = entry.parent().value_or(entry.root());
    const FSPath aside = fileops::RenameStep::intermediateName(folder);

    std::optional<EntryRecord> record;
    if (aside.isLocal())
        if (auto scope = LeftoverScope::current(); scope && scope->ledger)
            if (auto location = scope->ledger->volumes().key(aside)) {
                const fileops::LeftoverEntry line{fileops::LeftoverKind::rn, std::move(*location), entry.lastComponent(),
                                                  std::nullopt, scope->ledger->owner(), false, std::nullopt};
                if (auto written = scope->ledger->record(line, std::nullopt)) record = std::move(*written);
            }

    auto moved = fs.relocate(entry, aside);
    if (moved) return std::pair{aside, record};
    const auto code = errnoOf(moved.error());
    if (code == ENOENT || code == EEXIST) {
        forget(record);
        return std::unexpected(moved.error());
    }
    auto there = fs.stat(aside);
    if (there || errnoOf(there.error()) != ENOENT) return std::unexpected(AsideUnclear(moved.error(), aside));
    if (fileops::RenameStep::isClearRefusal(code)) forget(record);
    return std::unexpected(moved.error());
}

Step<FSPath> returnAside(const FSPath& aside, const FSPath& home, const std::optional<EntryRecord>& record,
                         const Naming& naming, FileSystem& fs) {
    auto moved = fs.relocate(aside, home);
    if (moved) {
        forget(record);
        return home;
    }
    if (errnoOf(moved.error()) != EEXIST)
        return std::unexpected(fileops::RenameStepError::stranded(aside, errnoOf(moved.error())));
    const auto parent = home.parent();
    const auto name = home.lastComponent();
    if (!parent || !name) return std::unexpected(fileops::RenameStepError::stranded(aside, EEXIST));
    for (int counter = 1; counter <= kMaxTaggedAttempts; ++counter) {
        const auto candidate = parent->appending(naming(*name, counter));
        auto tagged = fs.relocate(aside, candidate);
        if (tagged) {
            forget(record);
            return candidate;
        }
        if (errnoOf(tagged.error()) != EEXIST)
            return std::unexpected(fileops::RenameStepError::stranded(aside, errnoOf(tagged.error())));
    }
    return std::unexpected(fileops::RenameStepError::stranded(aside, EEXIST));
}

Step<StepResult> removeAside(const FSPath& entry, const EntryIdentity& identity, VolumeIdentityPolicy policy,
                             FileSystem& fs) {
    auto moved = moveAsideExclusive(entry, fs);
    if (!moved) {
        if (const auto* unclear = moved.error().as<AsideUnclear>())
            return std::unexpected(fileops::RenameStepError::stranded(unclear->aside, errnoOf(unclear->cause)));
        return std::unexpected(moved.error());
    }
    const auto& [aside, record] = *moved;
    if (auto item = fs.stat(aside); item && matchesAfterMove(identity, *item, policy)) {
        if (record)
            if (auto scope = LeftoverScope::current(); scope && scope->ledger)
                scope->ledger->update(*record, EntryIdentity::of(*item));
        auto removed = fs.removeFile(aside);
        if (removed || errnoOf(removed.error()) == ENOENT) {
            forget(record);
            return StepResult::applied();
        }
        if (fs.relocate(aside, entry)) {
            forget(record);
            return std::unexpected(removed.error());
        }
        return std::unexpected(fileops::RenameStepError::stranded(aside, errnoOf(removed.error())));
    }
    auto home = returnAside(aside, entry, record, UndoExecutor::previousName, fs);
    if (!home) return std::unexpected(home.error());
    return StepResult::keptChanged(*home);
}

Step<void> trash(const FSPath& path, FileSystem& fs) {
    auto trashed = fs.trashItem(path);
    if (trashed) return {};
    if (errnoOf(trashed.error()) == ENOENT) return std::unexpected(trashed.error());
    return std::unexpected(TrashFailure(trashed.error(), path));
}

bool isGone(const FSPath& path, FileSystem& fs) {
    auto item = fs.stat(path);
    return !item && errnoOf(item.error()) == ENOENT;
}

bool isEmptyDirectory(const FSPath& folder, FileSystem& fs) {
    auto stream = fs.list(folder);
    const std::stop_token never;
    while (true) {
        auto next = stream.next(never);
        if (!next || !*next) return false;  // failed, or ended without an end event
        const auto& event = **next;
        if (const auto* items = event.items()) {
            if (!items->empty()) return false;
            continue;
        }
        return std::get<filekitcore::ListingEvent::End>(event.value).summary.skippedCount == 0;
    }
}

Step<StepResult> removeCreated(const FSPath& path, const std::optional<EntryIdentity>& identity,
                               const std::vector<FSPath>& keptSoFar, FileSystem& fs) {
    auto item = fs.stat(path);
    if (!item) {
        if (errnoOf(item.error()) == ENOENT) return StepResult::applied();
        return std::unexpected(item.error());
    }
    const FSPath probe = probePath(path, item->kind);
    auto capabilities = fs.capabilities(probe, probe);
    if (!capabilities) {
        if (errnoOf(capabilities.error()) == ENOENT || isGone(path, fs)) return StepResult::applied();
        return std::unexpected(TrashFailure(capabilities.error(), path));
    }
    auto trashed = [&]() -> Step<StepResult> {
        auto done = trash(path, fs);
        if (done || errnoOf(done.error()) == ENOENT) return StepResult::applied();
        return std::unexpected(done.error());
    };
    // A folder can always go with the folder removal: it fails for a folder that still holds anything.
    auto removedDirectory = [&]() -> Step<StepResult> {
        auto removed = fs.removeDirectory(path);
        if (removed) return StepResult::applied();
        const auto code = errnoOf(removed.error());
        if (code == ENOTEMPTY &&
            std::ranges::any_of(keptSoFar, [&](const FSPath& kept) { return kept.isDescendant(path, false); }))
            return StepResult::heldByKept();
        if (code == ENOENT) return StepResult::applied();
        return std::unexpected(removed.error());
    };

    if (item->kind == FileKind::directory && !identity) {
        if (capabilities->supportsTrash && isEmptyDirectory(path, fs)) return trashed();
        return removedDirectory();
    }
    if (!identity || !identity->matches(*item)) return StepResult::keptChanged(path);
    if (capabilities->supportsTrash) return trashed();
    if (item->kind != FileKind::directory) {
        auto removed = removeAside(path, *identity, capabilities->identityPolicy, fs);
        if (!removed && errnoOf(removed.error()) == ENOENT) return StepResult::applied();
        return removed;
    }
    return removedDirectory();
}

Step<bool> isStillTheMovedEntry(const std::optional<EntryIdentity>& identity, const FSPath& path, FileSystem& fs) {
    auto item = fs.stat(path);
    if (!item) return std::unexpected(item.error());
    if (!identity) return false;
    const auto capabilities = capabilitiesAt(probePath(path, item->kind), fs);
    const auto policy = capabilities ? capabilities->identityPolicy : VolumeIdentityPolicy::unchanged;
    return filekitcore::recognizes(policy, *identity, *item);
}

std::vector<FSPath> makeMissingParents(const FSPath& path, bool& touched, FileSystem& fs) {
    std::vector<FSPath> missing;  // innermost first
    for (auto ancestor = path.parent(); ancestor; ancestor = ancestor->parent()) {
        if (fs.stat(*ancestor)) break;
        missing.push_back(*ancestor);
    }
    if (std::ranges::any_of(missing, [](const FSPath& folder) { return folder.isVolumeMountPoint(); })) return {};
    std::vector<FSPath> created;
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        if (!fs.makeDirectory(*it)) continue;
        touched = true;
        created.push_back(*it);
    }
    return created;
}

}  // namespace zorvik::commands::undo
