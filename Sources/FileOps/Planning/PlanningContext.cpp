#include "FileOps/Planning/PlanningContext.h"

namespace zorvik::fileops {

using filekitcore::Conflict;
using filekitcore::ConflictKind;
using filekitcore::FSPath;
using filekitcore::Verdict;

std::expected<std::optional<Verdict>, LedgerError> Planner::verdict(const Conflict& conflict, const Context& context) {
    if (auto it = context.decisions.find(conflict); it != context.decisions.end()) {
        if (!it->second.isOffered(conflict.kind))
            return std::unexpected(LedgerError::notOffered(it->second, conflict.kind));
        return std::optional<Verdict>(it->second);
    }
    return context.ledger.verdict(conflict);
}

std::unordered_map<FSPath, std::vector<Conflict>> Planner::grouped(const std::vector<Conflict>& conflicts) {
    std::unordered_map<FSPath, std::vector<Conflict>> out;
    out.reserve(conflicts.size());
    for (const Conflict& conflict : conflicts) {
        if (conflict.kind == ConflictKind::sourceIncomplete || conflict.kind == ConflictKind::metadataLoss) continue;
        out[conflict.source].push_back(conflict);
    }
    return out;
}

std::vector<Planner::EntryBlock> Planner::blocks(std::span<const WalkedEntry> entries, std::size_t depth) {
    std::vector<EntryBlock> out;
    std::size_t i = 0;
    while (i < entries.size()) {
        const std::size_t head = i++;
        while (i < entries.size() && entries[i].relativePath.size() > depth) ++i;
        out.push_back({&entries[head], entries.subspan(head + 1, i - head - 1)});
    }
    return out;
}

std::vector<WalkedEntry> Planner::rebased(std::span<const WalkedEntry> entries) {
    std::vector<WalkedEntry> out;
    out.reserve(entries.size());
    for (const WalkedEntry& entry : entries) {
        WalkedEntry moved = entry;
        if (!moved.relativePath.empty()) moved.relativePath.erase(moved.relativePath.begin());
        moved.depth = static_cast<std::int64_t>(moved.relativePath.size());
        out.push_back(std::move(moved));
    }
    return out;
}

}  // namespace zorvik::fileops
