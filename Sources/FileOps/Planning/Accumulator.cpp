#include "FileOps/Planning/Accumulator.h"

namespace zorvik::fileops {

using filekitcore::Conflict;
using filekitcore::ConflictKind;
using filekitcore::FSPath;

std::optional<std::string> Planner::foldKey(const FSPath& target) {
    auto name = target.lastComponent();
    if (!name) return std::nullopt;
    std::string key = target.parent()->posix();
    key.push_back('\0');
    key += Preflight::folded(*name);
    return key;
}

bool Planner::Accumulator::hold(const FSPath& target, const FSPath& source) {
    if (!holders.try_emplace(target, source).second) return false;
    if (auto key = foldKey(target)) foldedHolders.try_emplace(std::move(*key), FoldedHolder{target, source});
    return true;
}

void Planner::Accumulator::releaseHold(const FSPath& target) {
    holders.erase(target);
    if (auto key = foldKey(target)) {
        auto it = foldedHolders.find(*key);
        if (it != foldedHolders.end() && it->second.path == target) foldedHolders.erase(it);
    }
}

std::optional<FSPath> Planner::Accumulator::holder(const FSPath& target) const {
    if (auto it = holders.find(target); it != holders.end()) return it->second;
    if (auto key = foldKey(target))
        if (auto it = foldedHolders.find(*key); it != foldedHolders.end()) return it->second.owner;
    return std::nullopt;
}

void Planner::Accumulator::add(const PreflightReport& report) {
    // The seeded conflicts are indexed only once a nested report needs them.
    if (seenConflicts.size() < conflicts.size()) seenConflicts.insert(conflicts.begin(), conflicts.end());
    for (const Conflict& conflict : report.conflicts) {
        if (conflict.kind == ConflictKind::metadataLoss || conflict.kind == ConflictKind::sourceIncomplete) continue;
        if (seenConflicts.insert(conflict).second) conflicts.push_back(conflict);
    }
}

void Planner::Accumulator::seed(std::vector<Conflict> preflightConflicts) {
    conflicts = std::move(preflightConflicts);
    seenConflicts.clear();
}

}  // namespace zorvik::fileops
