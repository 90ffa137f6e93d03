// The group of a comparison as a list of one side's entries: what the current filter shows, with
// bundles standing for their content and folders with rows below them giving way to those rows,
// every name spelled as that side spells it on disk.

#include "Commands/Compare/CompareStore.h"
#include "Commands/Localization.h"
#include "FileKitCore/Paths/FSPath.h"

#include <unordered_set>

namespace zorvik::commands {

CompareStore::GroupList CompareStore::groupList(CompareSide side) const {
    const filekitcore::FSPath& root = side == CompareSide::left ? left_ : right_;
    const bool complete = isComplete();
    std::vector<SearchHit> hits;
    std::unordered_set<filekitcore::FileID> listed;
    std::int64_t requested = 0;
    for (const CompareRow& row : visibleRows()) {
        const auto& item = side == CompareSide::left ? row.left : row.right;
        if (!item || row.insideBundle) continue;
        if (row.isFolder && !row.isBundle && foldersWithChildren_.contains(row.id.relativePath)) continue;
        if (item->kind == filekitcore::FileKind::directory &&
            (row.state.is(CompareState::Kind::notCompared) || !row.wasEntered || row.hasUnlistedEntries || !complete))
            continue;
        std::vector<std::string> names = sideNames(side, row.relativePath, &*item);
        SearchHit hit{sideRootAppending(side, names), *item, names, static_cast<std::int64_t>(names.size())};
        ++requested;
        // Further names of a file already listed (hard links) are left out.
        if (!listed.insert(item->id).second) continue;
        hits.push_back(std::move(hit));
    }
    std::string rootText;
    for (const auto& component : root.components()) rootText += (rootText.empty() ? "" : "/") + component;
    if (root.isAbsolute()) rootText = "/" + rootText;
    std::string title = localized(LocalizationValue("%@ in %@", {CompareFilterText::title(filter_), rootText}));
    HistoryEntry returnTo{FSLocation(root), std::nullopt, std::nullopt};
    return GroupList{SearchResultsSnapshot(root, std::move(title), std::move(hits), std::move(returnTo), !complete, true),
                     requested};
}

SearchResultsSnapshot CompareStore::groupToTab(CompareSide side) const { return groupList(side).list; }

}  // namespace zorvik::commands
