#include "FileOps/Planning/NodePlanning.h"

#include "FileKitCore/FileSystem.h"
#include "FileKitCore/Operations/Verdict.h"
#include "FileKitCore/Text/EntryNameRules.h"
#include "FileKitCore/TimestampRule.h"
#include "FileOps/Planning/Accumulator.h"
#include "FileOps/Planning/NameRules.h"
#include "FileOps/Planning/PlanError.h"
#include "FileOps/Planning/PlanningContext.h"
#include "FileOps/Planning/Preflight.h"
#include "FileOps/Planning/TargetNaming.h"

#include <algorithm>
#include <functional>
#include <utility>
#include <vector>

namespace zorvik::fileops {

using filekitcore::AnyError;
using filekitcore::Conflict;
using filekitcore::ConflictKind;
using filekitcore::EntryNameRules;
using filekitcore::FileKind;
using filekitcore::FSPath;
using filekitcore::Verdict;

namespace {

using Open = std::expected<std::optional<Conflict>, AnyError>;

FSPath belowFrom(const FSPath& base, const std::vector<std::string>& names, std::size_t from) {
    FSPath out = base;
    for (std::size_t i = from; i < names.size(); ++i) out = out.appending(names[i]);
    return out;
}

// Skip rows for the descendants of an entry `depth` names below its root whose own row targets
// `target`.
void skipDescendants(std::size_t depth, std::span<WalkedEntry> descendants, const FSPath& target,
                     const SkipReason& reason, Planner::Accumulator& accumulator) {
    for (WalkedEntry& descendant : descendants) {
        FSPath to = belowFrom(target, descendant.relativePath, depth);
        accumulator.rows.push_back({std::move(descendant), std::move(to), PlannedAction::skip(reason), std::nullopt});
    }
}

void skipSubtree(WalkedEntry& entry, std::span<WalkedEntry> descendants, const FSPath& target,
                 const SkipReason& reason, Planner::Accumulator& accumulator) {
    const std::size_t depth = entry.relativePath.size();
    accumulator.rows.push_back({std::move(entry), target, PlannedAction::skip(reason), std::nullopt});
    skipDescendants(depth, descendants, target, SkipReason::parentSkipped(), accumulator);
}

// The blocks of `entries` (see `blocks`), as views that may be moved from.
struct TakenBlock {
    WalkedEntry* head;
    std::span<WalkedEntry> rest;
};

std::vector<TakenBlock> takenBlocks(std::span<WalkedEntry> entries, std::size_t depth) {
    std::vector<TakenBlock> out;
    for (const Planner::EntryBlock& block : Planner::blocks(entries, depth)) {
        const auto head = static_cast<std::size_t>(block.head - entries.data());
        out.push_back({&entries[head], entries.subspan(head + 1, block.rest.size())});
    }
    return out;
}

// The verdict for one of the entry's own conflicts. Inside a merged folder a folder that exists on
// both sides takes the merge over from its parent, unless the user decided for exactly it.
std::expected<std::optional<Verdict>, LedgerError> ownVerdict(const Conflict& conflict,
                                                                          const Planner::Context& context,
                                                                          bool insideMerge) {
    if (insideMerge && conflict.kind == ConflictKind::directoryCollision && !context.decisions.contains(conflict))
        return std::optional<Verdict>(Verdict::merge());
    return Planner::verdict(conflict, context);
}

// A name a rename answer may give: one safe entry name within the limits, not one of ours.
bool usableNewName(const std::string& name) {
    return EntryNameRules::isValidEntryName(name) && !EntryNameRules::isInternalName(name);
}

}  // namespace

Planner::ConflictMap::ConflictMap(const std::unordered_map<FSPath, std::vector<Conflict>>& groups) {
    for (const auto& [source, conflicts] : groups) owned_.insert(owned_.end(), conflicts.begin(), conflicts.end());
    index();
}

Planner::ConflictMap Planner::ConflictMap::over(const std::vector<Conflict>& conflicts) {
    ConflictMap map;
    map.borrowed_ = &conflicts;
    map.index();
    return map;
}

void Planner::ConflictMap::index() {
    const std::vector<Conflict>& conflicts = list();
    bySource_.reserve(conflicts.size());
    for (std::size_t i = 0; i < conflicts.size(); ++i) {
        const ConflictKind kind = conflicts[i].kind;
        if (kind == ConflictKind::sourceIncomplete || kind == ConflictKind::metadataLoss) continue;
        bySource_.emplace_back(std::hash<FSPath>{}(conflicts[i].source), i);
    }
    std::ranges::sort(bySource_);
}

Planner::ConflictMap::Positions Planner::ConflictMap::of(const FSPath& source) const {
    if (bySource_.empty()) return {*this, source, nullptr, nullptr};
    const std::size_t hash = std::hash<FSPath>{}(source);
    const auto [first, end] = std::ranges::equal_range(bySource_, hash, {}, &Slot::first);
    return {*this, source, bySource_.data() + (first - bySource_.begin()), bySource_.data() + (end - bySource_.begin())};
}

void Planner::ConflictMap::Positions::Iterator::skip() {
    while (at_ != of_->end_ && !(of_->map_->list()[at_->second].source == *of_->source_)) ++at_;
}

PlannedAction Planner::defaultAction(FileKind kind, OperationKind operation) {
    const bool move = operation == OperationKind::move;
    switch (kind) {
    case FileKind::file: return move ? PlannedAction::move(CommitMode::create) : PlannedAction::copyFile(CommitMode::create);
    case FileKind::directory: return PlannedAction::makeDirectory();
    case FileKind::symlink: return move ? PlannedAction::move(CommitMode::create) : PlannedAction::copySymlink();
    default: return PlannedAction::skip(SkipReason::specialFile());
    }
}

void Planner::plannedOverwrite(RowPlan& row, const Context& context) {
    if (!context.atomicReplace) {
        row.terminal = PlannedAction::skip(SkipReason::overwriteUnsupported());
        return;
    }
    row.action = context.operation == OperationKind::move ? PlannedAction::move(CommitMode::overwrite)
                                                          : PlannedAction::copyFile(CommitMode::overwrite);
}

std::expected<bool, AnyError> Planner::sourceIsStrictlyNewer(const WalkedEntry& entry, const FSPath& target,
                                                             const Context& context) {
    auto occupant = context.fs.stat(target);
    if (!occupant) {
        if (isCancellation(occupant.error())) return std::unexpected(std::move(occupant.error()));
        return false;
    }
    const auto rule = filekitcore::TimestampRule::between(entry.path.endpoint(), target.endpoint());
    return rule.isStrictlyNewer(entry.item.modified, occupant->modified);
}

Open Planner::apply(const Verdict& verdict, const Conflict& conflict, const WalkedEntry& entry,
                    const FSPath& parentTarget, RowPlan& row, const Context& context) {
    const bool plainFile = entry.item.kind == FileKind::file;
    auto skipRow = [&] { row.terminal = PlannedAction::skip(SkipReason::verdict(conflict.kind)); };
    switch (verdict.kind()) {
    case Verdict::Kind::cancel: return std::unexpected(AnyError(PlanCancelled(conflict)));
    case Verdict::Kind::skip: skipRow(); return std::nullopt;
    case Verdict::Kind::replace:
        if (conflict.kind != ConflictKind::fileCollision && conflict.kind != ConflictKind::identicalFile)
            return std::nullopt;
        if (!plainFile || (conflict.kind == ConflictKind::identicalFile && context.identicalCountsAsSameFile))
            return conflict;
        plannedOverwrite(row, context);
        return std::nullopt;
    case Verdict::Kind::merge: row.merge = true; return std::nullopt;
    case Verdict::Kind::autoRename: row.autoRenameFor = conflict; return std::nullopt;
    case Verdict::Kind::overwriteWhenOlder: {
        if (!plainFile) return conflict;
        auto newer = sourceIsStrictlyNewer(entry, parentTarget.appending(row.name), context);
        if (!newer) return std::unexpected(std::move(newer.error()));
        if (*newer)
            plannedOverwrite(row, context);
        else
            skipRow();
        return std::nullopt;
    }
    case Verdict::Kind::skipIdentical:
        if (conflict.kind == ConflictKind::identicalFile) {
            skipRow();
            return std::nullopt;
        }
        if (!plainFile) return conflict;
        plannedOverwrite(row, context);
        return std::nullopt;
    case Verdict::Kind::retry: return conflict;
    case Verdict::Kind::replaceInvalidChars: {
        std::string sanitized = NameRules::sanitized(row.name, context.targetFSTypeName);
        row.renamed = row.renamed || sanitized != row.name;
        row.name = std::move(sanitized);
        return std::nullopt;
    }
    case Verdict::Kind::rename:
        // A name that could leave the target folder or hide among our own entries is not taken.
        if (!usableNewName(verdict.newName())) return conflict;
        row.name = verdict.newName();
        row.renamed = true;
        row.autoRenameFor.reset();
        return std::nullopt;
    }
    return conflict;
}

std::expected<Planner::NameOutcome, AnyError> Planner::resolveName(const WalkedEntry& entry, const FSPath& parent,
                                                                   bool probeable, RowPlan& row,
                                                                   const Context& context, Accumulator& accumulator) {
    bool storedAnswers = true;
    for (;;) {
        auto finding = shapeName(entry, parent, probeable, row, context, accumulator);
        if (!finding) return std::unexpected(std::move(finding.error()));
        if (finding->kind == NameFinding::Kind::settled) return NameOutcome{};
        const Conflict& conflict = *finding->conflict;
        if (finding->kind == NameFinding::Kind::exhausted || !storedAnswers) return NameOutcome{conflict};
        auto answer = verdict(conflict, context);
        if (!answer) return std::unexpected(AnyError(std::move(answer.error())));
        if (!*answer) return NameOutcome{conflict};
        auto open = apply(**answer, conflict, entry, parent, row, context);
        if (!open) return std::unexpected(std::move(open.error()));
        if (*open) return NameOutcome{**open};
        if (row.terminal) return NameOutcome{};
        storedAnswers = false;
    }
}

std::expected<void, AnyError> Planner::planLevel(std::span<const WalkedEntry> entries, const FSPath& target,
                                                 const ConflictMap& conflicts, const Context& context,
                                                 Accumulator& accumulator, bool insideMerge) {
    std::vector<WalkedEntry> own(entries.begin(), entries.end());
    return planLevelTaking(own, target, conflicts, context, accumulator, insideMerge);
}

std::expected<void, AnyError> Planner::planLevelTaking(std::span<WalkedEntry> entries, const FSPath& target,
                                                       const ConflictMap& conflicts, const Context& context,
                                                       Accumulator& accumulator, bool insideMerge) {
    for (const TakenBlock& block : takenBlocks(entries, 0))
        if (auto planned = planNode(*block.head, block.rest, target, true, conflicts, context, accumulator, insideMerge);
            !planned)
            return planned;
    return {};
}

std::expected<void, AnyError> Planner::planNode(WalkedEntry& entry, std::span<WalkedEntry> descendants,
                                                const FSPath& parentTarget, bool probeable,
                                                const ConflictMap& conflicts, const Context& context,
                                                Accumulator& accumulator, bool insideMerge) {
    const auto name = entry.path.lastComponent();
    if (!name) {
        skipSubtree(entry, descendants, parentTarget, SkipReason::unnameableSource(), accumulator);
        return {};
    }
    if (entry.item.kind == FileKind::other) {
        skipSubtree(entry, descendants, parentTarget.appending(*name), SkipReason::specialFile(), accumulator);
        return {};
    }

    RowPlan row{*name, defaultAction(entry.item.kind, context.operation), std::nullopt, false, std::nullopt, false};
    std::optional<Conflict> pending;
    {
        for (const std::size_t position : conflicts.of(entry.path)) {
            const Conflict& conflict = conflicts.at(position);
            auto answer = ownVerdict(conflict, context, insideMerge);
            if (!answer) return std::unexpected(AnyError(std::move(answer.error())));
            if (*answer) {
                auto open = apply(**answer, conflict, entry, parentTarget, row, context);
                if (!open) return std::unexpected(std::move(open.error()));
                pending = std::move(*open);
            } else {
                pending = conflict;
            }
            if (row.terminal || pending) break;
        }
    }
    if (!pending && !row.terminal) {
        auto resolved = resolveName(entry, parentTarget, probeable, row, context, accumulator);
        if (!resolved) return std::unexpected(std::move(resolved.error()));
        pending = std::move(resolved->ask);
    }

    FSPath target = parentTarget.appending(row.name);
    PlannedAction action = pending          ? PlannedAction::needsAttention(std::move(*pending))
                           : row.terminal   ? std::move(*row.terminal)
                           : row.merge      ? PlannedAction::skip(SkipReason::verdict(ConflictKind::directoryCollision))
                                            : std::move(row.action);
    const bool goesOn = !pending && !row.terminal;
    const bool makesFolder = action.form() == PlannedAction::Form::makeDirectory;
    const std::size_t depth = entry.relativePath.size();
    if (context.operation == OperationKind::move && entry.item.kind == FileKind::directory && goesOn)
        accumulator.movedDirectories.push_back(entry);
    // The target is needed after the row only below it: a row without descendants takes it over.
    const bool targetNeededBelow = !descendants.empty() || (row.merge && goesOn);
    accumulator.rows.push_back(
        {std::move(entry), targetNeededBelow ? target : std::move(target), std::move(action), std::nullopt});
    if (!targetNeededBelow) return {};

    if (row.merge && goesOn) {
        std::vector<WalkedEntry> children = rebased(descendants);
        std::vector<WalkedEntry> direct;
        for (const WalkedEntry& child : children)
            if (child.relativePath.empty()) direct.push_back(child);
        auto report = Preflight::run(direct, true, target, context.fs, context.targetFSTypeName, accumulator.holders,
                                     nullptr);
        if (!report) return std::unexpected(std::move(report.error()));
        accumulator.add(*report);
        return planLevelTaking(children, target, ConflictMap::over(accumulator.conflicts), context, accumulator, true);
    }
    if (goesOn && makesFolder) {
        for (const TakenBlock& block : takenBlocks(descendants, depth + 1))
            if (auto planned = planNode(*block.head, block.rest, target, false, conflicts, context, accumulator);
                !planned)
                return planned;
        return {};
    }
    skipDescendants(depth, descendants, target,
                    pending ? SkipReason::parentUnresolved() : SkipReason::parentSkipped(), accumulator);
    return {};
}

}  // namespace zorvik::fileops
