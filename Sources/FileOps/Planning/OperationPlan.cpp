#include "FileOps/Planning/OperationPlan.h"

#include "FileKitCore/HashCombine.h"

#include <algorithm>
#include <limits>

namespace zorvik::fileops {

using filekitcore::FSPath;
using filekitcore::FileKind;

std::optional<CommitMode> PlannedAction::mode() const {
    if (auto* copy = std::get_if<CopyFile>(&value)) return copy->mode;
    if (auto* move = std::get_if<Move>(&value)) return move->mode;
    return std::nullopt;
}

const SkipReason* PlannedAction::skipReason() const {
    auto* skip = std::get_if<Skip>(&value);
    return skip ? &skip->reason : nullptr;
}

const filekitcore::Conflict* PlannedAction::conflict() const {
    auto* open = std::get_if<NeedsAttention>(&value);
    return open ? &open->conflict : nullptr;
}

bool OperationPlan::isFullyResolved() const {
    return unresolvedOperationConflicts.empty() && std::ranges::none_of(entries, [](const PlannedEntry& row) {
               return row.action.form() == PlannedAction::Form::needsAttention;
           });
}

std::int64_t OperationPlan::writtenBytes(const RowIndices& leavingOut) const {
    constexpr auto largest = std::numeric_limits<std::int64_t>::max();
    std::int64_t total = 0;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const PlannedEntry& row = entries[i];
        const auto form = row.action.form();
        if (form != PlannedAction::Form::copyFile && form != PlannedAction::Form::move) continue;
        if (row.source.item.kind != FileKind::file || leavingOut.contains(i)) continue;
        const std::int64_t size = std::max<std::int64_t>(row.source.item.physicalSize, 0);
        total = size > largest - total ? largest : total + size;
    }
    return total;
}

std::optional<std::int64_t> OperationPlan::contentSize(const PlannedEntry& row) {
    const auto form = row.action.form();
    if (form != PlannedAction::Form::copyFile && form != PlannedAction::Form::move) return std::nullopt;
    if (row.source.item.kind != FileKind::file) return std::nullopt;
    return std::max<std::int64_t>(row.source.item.logicalSize, 0);
}

std::int64_t OperationPlan::contentBytes(const RowIndices& leavingOut) const {
    constexpr auto largest = std::numeric_limits<std::int64_t>::max();
    std::int64_t total = 0;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const auto size = contentSize(entries[i]);
        if (!size || leavingOut.contains(i)) continue;
        total = *size > largest - total ? largest : total + *size;
    }
    return total;
}

const PlannedEntry* OperationPlan::row(const FSPath& source, PlannedAction::Form form) const {
    for (const PlannedEntry& entry : entries)
        if (entry.action.form() == form && entry.source.path == source) return &entry;
    return nullptr;
}

}  // namespace zorvik::fileops

using zorvik::filekitcore::hashField;

std::size_t std::hash<zorvik::fileops::SkipReason>::operator()(const zorvik::fileops::SkipReason& r) const noexcept {
    using zorvik::fileops::SkipReason;
    std::size_t h = r.value.index();
    if (auto* verdict = std::get_if<SkipReason::Verdict>(&r.value))
        hashField(h, verdict->kind);
    if (auto* archive = std::get_if<SkipReason::Archive>(&r.value)) hashField(h, static_cast<int>(archive->reason));
    if (auto* folder = std::get_if<SkipReason::UnreadableFolder>(&r.value)) hashField(h, folder->code);
    return h;
}

std::size_t std::hash<zorvik::fileops::PlannedAction>::operator()(
    const zorvik::fileops::PlannedAction& a) const noexcept {
    std::size_t h = a.value.index();
    if (auto mode = a.mode()) hashField(h, static_cast<int>(*mode));
    if (auto* reason = a.skipReason()) hashField(h, *reason);
    if (auto* conflict = a.conflict()) hashField(h, *conflict);
    if (auto* rename = std::get_if<zorvik::fileops::PlannedAction::RenameEntry>(&a.value))
        hashField(h, rename->isIntermediate);
    return h;
}

std::size_t std::hash<zorvik::fileops::PlannedEntry>::operator()(const zorvik::fileops::PlannedEntry& e) const noexcept {
    std::size_t h = 0;
    hashField(h, e.source);
    hashField(h, e.target);
    hashField(h, e.action);
    hashField(h, e.expectation);
    return h;
}
