#include "FileOps/Planning/TargetProbes.h"

#include "FileKitCore/Concurrency/TaskContext.h"
#include "FileKitCore/FileSystem.h"
#include "FileKitCore/TimestampRule.h"
#include "FileOps/FileOpsLog.h"
#include "FileOps/Leftovers/LeftoverReservations.h"
#include "FileOps/Planning/Accumulator.h"
#include "FileOps/Planning/PlanningContext.h"
#include "FileKitCore/EntryBatches.h"
#include "Platform/Log.h"

#include <algorithm>

namespace zorvik::fileops {

using filekitcore::AnyError;
using filekitcore::Conflict;
using filekitcore::ConflictKind;
using filekitcore::FileItem;
using filekitcore::FileKind;
using filekitcore::FSPath;
using filekitcore::WriteError;
using Planner::ProbeOutcome;

namespace {

std::expected<ProbeOutcome, AnyError> lookUpProbe(const FSPath& path, const FSPath& holder,
                                                  const Planner::Context& context, Planner::Accumulator& accumulator) {
    if (accumulator.holder(path)) return ProbeOutcome::taken();
    auto found = lookUp(path, context.fs);
    if (!found) return std::unexpected(std::move(found.error()));
    switch (found->kind) {
    case LookUpOutcome::Kind::present: return ProbeOutcome::taken();
    case LookUpOutcome::Kind::denied: return ProbeOutcome::denied(found->errnoValue);
    case LookUpOutcome::Kind::absent: break;
    }
    accumulator.hold(path, holder);
    return ProbeOutcome::free();
}

std::expected<ProbeOutcome, AnyError> createProbe(const FSPath& path, const FSPath& holder,
                                                  const Planner::Context& context, Planner::Accumulator& accumulator) {
    const bool tookHold = accumulator.hold(path, holder);
    auto created = context.reservations ? context.reservations->createProbe(path, context.fs) : context.fs.createExclusive(path);
    if (created) {
        accumulator.placeholders.insert_or_assign(path, created->identity);
        return ProbeOutcome::free();
    }
    const auto* failure = created.error().as<WriteError>();
    if (failure && failure->kind == WriteError::Kind::posix &&
        (failure->code == EEXIST || failure->code == EPERM || failure->code == EACCES)) {
        if (tookHold) accumulator.releaseHold(path);
        return failure->code == EEXIST ? ProbeOutcome::taken() : ProbeOutcome::denied(failure->code);
    }
    return std::unexpected(std::move(created.error()));
}

// The entry at the path is still the empty regular file this pass created.
bool stillOurs(const FileItem& item, const std::optional<filekitcore::EntryIdentity>& identity) {
    if (item.kind != FileKind::file || item.logicalSize != 0 || !identity) return false;
    // Inode numbers are reused at once: the birth time tells a new file apart where both have one.
    if (identity->born && item.born && *identity->born != *item.born) return false;
    return identity->matches(item);
}

}  // namespace

std::expected<ProbeOutcome, AnyError> Planner::probe(const FSPath& path, const FSPath& holder, const Context& context,
                                                     Accumulator& accumulator) {
    return context.probeMode == ProbeMode::reserveByCreate ? createProbe(path, holder, context, accumulator)
                                                           : lookUpProbe(path, holder, context, accumulator);
}

std::expected<Conflict, AnyError> Planner::collision(const WalkedEntry& entry, const FSPath& target,
                                                     const Context& context) {
    Conflict conflict{ConflictKind::fileCollision, entry.path, target, std::nullopt};
    auto occupant = context.fs.stat(target);
    if (!occupant) {
        if (isCancellation(occupant.error())) return std::unexpected(std::move(occupant.error()));
        return conflict;
    }
    const FileItem& source = entry.item;
    if (occupant->id == source.id) {
        conflict.kind = ConflictKind::sameFile;
    } else if (occupant->kind == FileKind::directory) {
        conflict.kind = ConflictKind::directoryCollision;
    } else if (occupant->kind != FileKind::file || source.kind != FileKind::file ||
               occupant->logicalSize != source.logicalSize) {
        conflict.kind = ConflictKind::fileCollision;
    } else {
        const auto rule = filekitcore::TimestampRule::between(entry.path.endpoint(), target.endpoint());
        conflict.kind = rule.isSame(source.modified, occupant->modified) ? ConflictKind::identicalFile
                                                                          : ConflictKind::fileCollision;
    }
    return conflict;
}

bool Planner::removePlaceholder(const FSPath& path, const std::optional<filekitcore::EntryIdentity>& identity,
                                filekitcore::FileSystem& fs) {
    // Someone who replaced the placeholder meanwhile keeps theirs.
    return filekitcore::removeFileIf(fs, path, [&](const FileItem& item) { return stillOurs(item, identity); });
}

void Planner::releaseProbes(const Context& context, Accumulator& accumulator) {
    if (context.probeMode == ProbeMode::reserveByCreate) {
        std::vector<std::pair<std::string, FSPath>> made;
        made.reserve(accumulator.placeholders.size());
        for (const auto& [path, identity] : accumulator.placeholders) made.emplace_back(path.posix(), path);
        std::ranges::sort(made, {}, &std::pair<std::string, FSPath>::first);

        // A stopped planning still clears up: the removals must not see its stop.
        filekitcore::TaskContext::Scope unstopped(filekitcore::TaskContext{});
        for (const auto& [text, path] : made) {
            auto failed = [&] {
                FileOpsLog::planner().error("Sondier-Eintrag blieb im Ziel liegen: {}", platform::Private(text));
                accumulator.unreleasedProbes.push_back(path);
            };
            if (!removePlaceholder(path, accumulator.placeholders.at(path), context.fs)) failed();
        }
    }
    accumulator.placeholders.clear();
    accumulator.holders.clear();
    accumulator.foldedHolders.clear();
}

}  // namespace zorvik::fileops
