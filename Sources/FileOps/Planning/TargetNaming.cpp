#include "FileOps/Planning/TargetNaming.h"

#include "FileOps/Planning/Accumulator.h"
#include "FileOps/Planning/NameRules.h"
#include "FileOps/Planning/PlanningContext.h"
#include "FileOps/Planning/TargetProbes.h"

namespace zorvik::fileops {

using filekitcore::AnyError;
using filekitcore::Conflict;
using filekitcore::ConflictKind;
using filekitcore::FileKind;
using filekitcore::FSPath;
using Planner::NameFinding;

std::optional<Conflict> Planner::nameFinding(std::string_view name, const WalkedEntry& entry, const FSPath& parent,
                                             const Context& context) {
    return NameRules::conflict(name, entry.path, parent.appending(std::string(name)), context.targetFSTypeName);
}

std::string Planner::numberedName(std::string_view base, int number, bool isFolder) {
    const auto dot = base.rfind('.');
    if (isFolder || dot == std::string_view::npos || dot == 0) return std::string(base) + " " + std::to_string(number);
    return std::string(base.substr(0, dot)) + " " + std::to_string(number) + std::string(base.substr(dot));
}

namespace {

Conflict denied(const WalkedEntry& entry, FSPath probed, std::int32_t err) {
    return {ConflictKind::permissionDenied, entry.path, std::move(probed), std::to_string(err)};
}

}  // namespace

std::expected<NameFinding, AnyError> Planner::shapeName(const WalkedEntry& entry, const FSPath& parent,
                                                        bool probeable, RowPlan& row, const Context& context,
                                                        Accumulator& accumulator) {
    if (row.renamed)
        if (auto conflict = nameFinding(row.name, entry, parent, context)) return NameFinding::born(std::move(*conflict));
    if (!probeable) return NameFinding::settled();

    if (!row.autoRenameFor) {
        if (!row.renamed) return NameFinding::settled();
        FSPath probed = parent.appending(row.name);
        auto outcome = probe(probed, entry.path, context, accumulator);
        if (!outcome) return std::unexpected(std::move(outcome.error()));
        switch (outcome->kind) {
        case ProbeOutcome::Kind::free: return NameFinding::settled();
        case ProbeOutcome::Kind::denied: return NameFinding::born(denied(entry, std::move(probed), outcome->errnoValue));
        case ProbeOutcome::Kind::taken: break;
        }
        if (auto holder = accumulator.holder(probed))
            return NameFinding::born(
                Conflict{ConflictKind::sourceInternalCollision, entry.path, std::move(probed), holder->posix()});
        auto conflict = collision(entry, probed, context);
        if (!conflict) return std::unexpected(std::move(conflict.error()));
        return NameFinding::born(std::move(*conflict));
    }

    const std::string base = row.name;
    const bool isFolder = entry.item.kind == FileKind::directory;
    for (int number = firstRenameNumber; number <= lastRenameNumber; ++number) {
        std::string candidate = numberedName(base, number, isFolder);
        if (auto conflict = nameFinding(candidate, entry, parent, context)) return NameFinding::born(std::move(*conflict));
        FSPath probed = parent.appending(candidate);
        auto outcome = probe(probed, entry.path, context, accumulator);
        if (!outcome) return std::unexpected(std::move(outcome.error()));
        if (outcome->kind == ProbeOutcome::Kind::free) {
            row.name = std::move(candidate);
            return NameFinding::settled();
        }
        if (outcome->kind == ProbeOutcome::Kind::denied)
            return NameFinding::born(denied(entry, std::move(probed), outcome->errnoValue));
    }
    return NameFinding::exhausted(*row.autoRenameFor);
}

}  // namespace zorvik::fileops
