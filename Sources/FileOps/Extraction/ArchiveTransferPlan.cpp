#include "FileOps/Extraction/ArchiveTransferPlan.h"

#include "ArchiveFS/Library/ArchiveLimits.h"

#include <algorithm>
#include <limits>
#include <unordered_set>

namespace zorvik::fileops {

using archivefs::ArchiveEntryKind;
using archivefs::ArchiveEntryMark;
using archivefs::ArchiveFormat;
using archivefs::ArchiveIndex;
using archivefs::ArchiveIndexEntry;
using archivefs::ArchiveLimits;

filekitcore::ArchiveSkipReason ArchiveTransferPlan::skip(SkipReason reason) {
    switch (reason) {
        case SkipReason::unsafeName: return filekitcore::ArchiveSkipReason::unsafeName;
        case SkipReason::special: return filekitcore::ArchiveSkipReason::special;
        case SkipReason::tooDeep: return filekitcore::ArchiveSkipReason::tooDeep;
        case SkipReason::notExtractable: return filekitcore::ArchiveSkipReason::notExtractable;
    }
    return filekitcore::ArchiveSkipReason::notExtractable;
}

std::optional<ArchiveTransferPlan::SkipReason> ArchiveTransferPlan::skipReason(const ArchiveIndexEntry& entry,
                                                                              const ArchiveLimits& limits) {
    if (entry.isUnsafe()) return SkipReason::unsafeName;
    if (entry.kind == ArchiveEntryKind::device || entry.kind == ArchiveEntryKind::fifo ||
        entry.kind == ArchiveEntryKind::socket)
        return SkipReason::special;
    if (static_cast<std::int64_t>(entry.path.size()) > limits.maxDirectoryDepth) return SkipReason::tooDeep;
    if (entry.has(ArchiveEntryMark::notExtractable)) return SkipReason::notExtractable;
    return std::nullopt;
}

bool ArchiveTransferPlan::readsInOnePass(ArchiveFormat format) { return format != ArchiveFormat::zip; }

namespace {

// The components' bytes, each closed by a zero byte, then whether the entry is a folder.
std::string visitKey(const ArchiveIndexEntry& entry) {
    std::string key;
    for (const auto& component : entry.path) {
        key += component;
        key.push_back('\0');
    }
    key.push_back(entry.isFolder() ? '\1' : '\0');
    return key;
}

std::int64_t subtreeCount(const ArchiveIndex& index, const ArchiveIndexEntry& entry, std::size_t depth = 0) {
    if (!entry.isFolder() || depth > 4096) return 1;
    std::int64_t count = 1;
    for (const auto* child : index.entriesIn(entry.path)) count += subtreeCount(index, *child, depth + 1);
    return count;
}

struct Visitor {
    const ArchiveIndex& index;
    const ArchiveLimits& limits;
    bool expandFolders;
    std::vector<ArchiveIndexEntry> entries;
    std::vector<ArchiveTransferPlan::Skipped> skipped;
    std::unordered_set<std::string> visited;

    void visit(const ArchiveIndexEntry& entry) {
        if (!visited.insert(visitKey(entry)).second) return;
        if (auto reason = ArchiveTransferPlan::skipReason(entry, limits)) {
            skipped.push_back({entry.path, *reason, subtreeCount(index, entry)});
            return;
        }
        entries.push_back(entry);
        if (expandFolders && entry.isFolder()) {
            for (const auto* child : index.entriesIn(entry.path)) visit(*child);
        }
    }
};

}  // namespace

std::expected<ArchiveTransferPlan, ArchiveTransferPlan::Block> ArchiveTransferPlan::make(
    const ArchiveIndex& index, const std::vector<std::vector<std::string>>& selection, ArchiveFormat format,
    const ArchiveLimits& limits, std::optional<std::int64_t> compressedBytes, bool expandFolders) {
    if (index.isTruncated) return std::unexpected(Block::tooManyEntries(limits.maxEntries));
    if (!index.isComplete) return std::unexpected(Block::indexIncomplete());

    Visitor visitor{index, limits, expandFolders, {}, {}, {}};
    for (const auto& path : selection) {
        const auto found = path.empty() ? index.entriesIn({}) : index.entriesAt(path);
        for (const auto* entry : found) visitor.visit(*entry);
    }

    // Implied folders (no position) first, shallower before deeper; then the stream's order.
    auto key = [](const ArchiveIndexEntry& e) {
        return std::pair(e.streamPosition.value_or(-1), e.path.size());
    };
    std::ranges::stable_sort(visitor.entries, [&](const auto& a, const auto& b) { return key(a) < key(b); });

    ArchiveTransferPlan plan;
    plan.budget_ = ArchiveTransferBudget::estimate(visitor.entries, limits, compressedBytes, format);
    plan.entries_ = std::move(visitor.entries);
    plan.skipped_ = std::move(visitor.skipped);
    plan.readsInOnePass_ = readsInOnePass(format);
    return plan;
}

std::int64_t ArchiveTransferPlan::skippedTotal() const {
    std::int64_t total = 0;
    for (const auto& s : skipped_) total += s.entryCount;
    return total;
}

std::map<ArchiveTransferPlan::SkipReason, std::int64_t> ArchiveTransferPlan::skippedByReason() const {
    std::map<SkipReason, std::int64_t> counts;
    for (const auto& s : skipped_) counts[s.reason] += s.entryCount;
    return counts;
}

}  // namespace zorvik::fileops
