#include "Commands/Undo/UndoRecord.h"

#include "FileKitCore/HashCombine.h"
#include "FileKitCore/Text/EntryNameRules.h"
#include "FileOps/Engine/Journal.h"

#include <algorithm>
#include <limits>
#include <variant>

namespace zorvik::commands {

using filekitcore::FSPath;
using filekitcore::UndoStep;
using filekitcore::UndoTier;

namespace {

// The plan's rows paired with the journal's results position by position.
std::vector<UndoRow> journalRows(const fileops::Journal& journal) {
    std::vector<UndoRow> rows;
    const auto count = std::min(journal.plan.entries.size(), journal.results.size());
    rows.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const auto& entry = journal.plan.entries[i];
        const auto& result = journal.results[i];
        rows.push_back(UndoRow{entry.action.form(), entry.source.path, entry.target,
                               result ? result->undo : std::nullopt});
    }
    return rows;
}

}  // namespace

std::optional<UndoRecord> UndoRecord::fromJournal(const fileops::Journal& journal, std::string title, UndoTier tier,
                                                  std::optional<fileops::JobID> job,
                                                  std::optional<filekitcore::Uuid> groupID, PrunedHits prunedHits) {
    if (tier == UndoTier::none) return std::nullopt;
    auto rows = journalRows(journal);
    if (std::ranges::none_of(rows, [](const UndoRow& row) { return row.step.has_value(); })) return std::nullopt;
    UndoRecord record;
    record.title = std::move(title);
    record.tier = tier;
    record.rows = std::move(rows);
    if (job) record.jobs.push_back(*job);
    record.groupID = groupID;
    record.prunedHits = std::move(prunedHits);
    return record;
}

std::optional<UndoRecord> UndoRecord::backupsWithoutEntry(const fileops::Journal& journal) {
    auto rows = journalRows(journal);
    std::erase_if(rows, [](const UndoRow& row) { return !row.step || !row.step->backup(); });
    if (rows.empty()) return std::nullopt;
    UndoRecord record;
    record.tier = UndoTier::none;
    record.rows = std::move(rows);
    return record;
}

UndoRecord UndoRecord::single(std::string title, UndoStep step) {
    const auto [source, target] = std::visit(
        [](const auto& s) -> std::pair<FSPath, FSPath> {
            using S = std::decay_t<decltype(s)>;
            if constexpr (std::is_same_v<S, UndoStep::MoveBack>) return {s.to, s.from};
            else if constexpr (std::is_same_v<S, UndoStep::RestoreFromTrash>) return {s.original, s.trashURL};
            else if constexpr (std::is_same_v<S, UndoStep::RestoreBackup>) return {s.over, s.over};
            else if constexpr (std::is_same_v<S, UndoStep::RevertHalfMove>) return {s.source, s.copy};
            else return {s.path, s.path};
        },
        step.value);
    UndoRecord record;
    record.title = std::move(title);
    record.tier = UndoTier::full;
    record.rows.push_back(UndoRow{std::nullopt, source, target, std::move(step)});
    return record;
}

UndoRecord UndoRecord::appending(const UndoRecord& other, std::string newTitle) const {
    UndoRecord merged = *this;
    merged.title = std::move(newTitle);
    if (tier == UndoTier::full) merged.tier = other.tier;
    merged.rows.insert(merged.rows.end(), other.rows.begin(), other.rows.end());
    merged.jobs.insert(merged.jobs.end(), other.jobs.begin(), other.jobs.end());
    for (const auto& [list, hits] : other.prunedHits) {
        auto& mergedHits = merged.prunedHits[list];
        for (const auto& hit : hits) {
            // Hard-link twins are told apart by their key, not by the id they share on disk.
            const bool listed = std::ranges::any_of(mergedHits, [&](const SearchHit& h) { return h.key() == hit.key(); });
            if (!listed) mergedHits.push_back(hit);
        }
    }
    merged.retainedBackups.insert(other.retainedBackups.begin(), other.retainedBackups.end());
    return merged;
}

std::vector<FSPath> UndoRecord::backupPaths() const {
    std::vector<FSPath> paths;
    for (const auto& row : rows)
        if (row.step)
            if (auto backup = row.step->backup()) paths.push_back(std::move(*backup));
    return paths;
}

std::int64_t UndoRecord::undoneEntryCount() const {
    std::vector<const filekitcore::FSPath*> targets;
    std::unordered_set<filekitcore::FSPath> kept;
    for (const auto& row : rows) {
        if (!row.step) continue;
        if (filekitcore::EntryNameRules::isInternalName(row.target.lastComponent().value_or(""))) continue;
        if (kept.insert(row.target).second) targets.push_back(&row.target);
    }
    // An entry counts unless it lies inside another entry of the record: a folder and what it
    // holds are one entry, files copied into different folders are one each.
    return std::ranges::count_if(targets, [&](const filekitcore::FSPath* target) {
        for (auto up = target->parent(); up; up = up->parent())
            if (kept.contains(*up)) return false;
        return true;
    });
}

}  // namespace zorvik::commands

std::size_t std::hash<zorvik::commands::UndoRow>::operator()(const zorvik::commands::UndoRow& row) const noexcept {
    std::size_t seed = row.form ? static_cast<std::size_t>(*row.form) + 1 : 0;
    zorvik::filekitcore::hashCombine(seed, std::hash<zorvik::filekitcore::FSPath>{}(row.source));
    zorvik::filekitcore::hashCombine(seed, std::hash<zorvik::filekitcore::FSPath>{}(row.target));
    zorvik::filekitcore::hashCombine(seed, row.step ? std::hash<zorvik::filekitcore::UndoStep>{}(*row.step) : 0);
    return seed;
}

std::size_t std::hash<zorvik::commands::UndoRecord>::operator()(
    const zorvik::commands::UndoRecord& record) const noexcept {
    // Equal records have equal ids; the id alone keeps hashing cheap.
    return std::hash<zorvik::filekitcore::Uuid>{}(record.id);
}
