// Adapting a copy plan out of archives before it is submitted: refused entries and clashing
// folders become visible skip rows, and the copy rows follow the archives' data streams.

#include "ArchiveFS/Backend/ArchiveFileSystem.h"
#include "FileOps/Extraction/ArchiveExtraction.h"
#include "FileOps/Planning/ArchiveSourceKey.h"
#include "FileOps/Planning/OperationPlan.h"

#include <algorithm>
#include <limits>

namespace zorvik::fileops {

using archivefs::ArchiveIndexEntry;
using filekitcore::ArchiveID;
using filekitcore::ArchiveSkipReason;
using filekitcore::FSEndpoint;
using filekitcore::FSPath;

namespace {

OperationPlan withRows(const OperationPlan& plan, std::vector<PlannedEntry> rows) {
    OperationPlan result;
    result.entries = std::move(rows);
    result.operation = plan.operation;
    result.report = plan.report;
    result.unresolvedOperationConflicts = plan.unresolvedOperationConflicts;
    result.isSync = plan.isSync;
    result.directionSplit = plan.directionSplit;
    return result;
}

bool isPrefix(const std::vector<std::vector<std::uint8_t>>& prefix, const std::vector<std::vector<std::uint8_t>>& of) {
    return prefix.size() < of.size() && std::equal(prefix.begin(), prefix.end(), of.begin());
}

}  // namespace

OperationPlan ArchiveExtraction::addingSkipRows(
    const OperationPlan& plan, const std::vector<std::pair<ArchiveID, ArchiveTransferPlan::Skipped>>& skipped,
    const std::vector<std::pair<ArchiveID, std::vector<std::string>>>& twinFolders,
    const std::vector<FSPath>& selection, const FSPath& targetParent) const {
    std::vector<PlannedEntry> rows = plan.entries;
    for (const auto& [id, folder] : twinFolders) {
        const auto folderKey = ArchiveSourceKey::bytesOf(folder);
        std::erase_if(rows, [&](const PlannedEntry& row) {
            const auto* archive = row.source.path.endpoint().archiveID();
            if (archive == nullptr || *archive != id) return false;
            const auto key = ArchiveSourceKey::bytesOf(row.source.path.components());
            return (key == folderKey && row.source.item.kind == filekitcore::FileKind::directory) ||
                   isPrefix(folderKey, key);
        });
    }

    struct Item {
        ArchiveID id;
        std::vector<std::string> path;
        ArchiveSkipReason reason;
        bool twin;
    };
    std::vector<Item> items;
    for (const auto& [id, s] : skipped) items.push_back({id, s.path, ArchiveTransferPlan::skip(s.reason), false});
    for (const auto& [id, path] : twinFolders) items.push_back({id, path, ArchiveSkipReason::nameConflict, true});

    for (const auto& item : items) {
        const Source* src = source(item.id);
        if (src == nullptr || !src->index) continue;
        const ArchiveIndexEntry* entry = nullptr;
        for (const auto* candidate : src->index->entriesAt(item.path)) {
            if (item.twin && !candidate->isFolder()) continue;
            entry = candidate;
            break;
        }
        if (entry == nullptr) continue;

        const FSPath archivePath(FSEndpoint::archive(item.id), item.path, true);
        std::size_t base = item.path.size();
        for (const auto& selected : selection) {
            if (archivePath.isDescendant(selected, true)) {
                base = selected.components().size();
                break;
            }
        }
        const std::size_t drop = std::min(base < 2 ? 0 : base - 1, item.path.size());
        const std::vector<std::string> relative(item.path.begin() + static_cast<std::ptrdiff_t>(drop), item.path.end());

        FSPath target = targetParent;
        for (const auto& component : relative) target = target.appending(component);
        WalkedEntry walked{archivefs::ArchiveFileSystem::item(*entry, item.id), archivePath,
                           relative.empty() ? std::vector<std::string>{}
                                            : std::vector<std::string>(relative.begin() + 1, relative.end()),
                           relative.empty() ? 0 : static_cast<std::int64_t>(relative.size()) - 1};
        rows.push_back(PlannedEntry{std::move(walked), std::move(target),
                                    PlannedAction::skip(SkipReason::archive(item.reason)), std::nullopt});
    }
    return withRows(plan, std::move(rows));
}

OperationPlan ArchiveExtraction::ordered(const OperationPlan& plan) {
    if (plan.directionSplit) return plan;

    std::vector<ArchiveID> ids;
    for (const auto& s : sourceList_) ids.push_back(s.id);
    std::ranges::sort(ids, [](const ArchiveID& a, const ArchiveID& b) { return a.uuid.text() < b.uuid.text(); });
    auto number = [&](const ArchiveID& id) {
        return static_cast<std::size_t>(std::ranges::find(ids, id) - ids.begin());
    };

    auto archiveSource = [&](const PlannedEntry& row) -> const Source* {
        const auto* id = row.source.path.endpoint().archiveID();
        return id == nullptr ? nullptr : source(*id);
    };

    struct Keyed {
        std::size_t archive;
        std::int64_t position;
        std::size_t order;
    };
    std::vector<PlannedEntry> rows;
    std::vector<std::pair<Keyed, const PlannedEntry*>> streamRows;
    std::unordered_map<ArchiveID, std::set<std::int64_t>> targets;
    for (std::size_t i = 0; i < plan.entries.size(); ++i) {
        const PlannedEntry& row = plan.entries[i];
        const Source* src = archiveSource(row);
        const auto form = row.action.form();
        const bool stream = src != nullptr && src->index &&
                            (form == PlannedAction::Form::copyFile || form == PlannedAction::Form::copySymlink);
        if (!stream) {
            rows.push_back(row);
            continue;
        }
        const auto entries = src->index->entriesAt(row.source.path.components());
        std::int64_t position = std::numeric_limits<std::int64_t>::max();
        const auto nonFolder = std::ranges::find_if(entries, [](const auto* e) { return !e->isFolder(); });
        if (nonFolder != entries.end() && (*nonFolder)->streamPosition) position = *(*nonFolder)->streamPosition;
        streamRows.push_back({Keyed{number(src->id), position, i}, &row});

        if (form == PlannedAction::Form::copyFile) {
            const auto link = std::ranges::find_if(
                entries, [](const auto* e) { return e->kind == archivefs::ArchiveEntryKind::hardlink; });
            if (link != entries.end()) {
                const auto* content = ArchiveExtractWriter::contentEntry(**link, *src->index);
                if (content != nullptr && content->streamPosition) targets[src->id].insert(*content->streamPosition);
            }
        }
    }
    setLinkTargets(std::move(targets));

    std::ranges::stable_sort(streamRows, [](const auto& a, const auto& b) {
        return std::tie(a.first.archive, a.first.position, a.first.order) <
               std::tie(b.first.archive, b.first.position, b.first.order);
    });
    for (const auto& [key, row] : streamRows) rows.push_back(*row);
    OperationPlan result = withRows(plan, std::move(rows));
    return result;
}

}  // namespace zorvik::fileops
