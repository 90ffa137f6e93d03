// Keeping the result lists of a pane's tabs true to the file system after a file operation: hits
// of entries that went away leave the lists, renamed entries keep their hits under the new name,
// and an undo puts removed hits back.

#include "Commands/Pane/PaneStore.h"
#include "Commands/Pane/SearchResultsEdits.h"

namespace zorvik::commands {

bool PaneStore::editResultLists(const std::function<bool(SearchResultsSnapshot&)>& edit) {
    bool changed = false;
    bool activeChanged = false;
    PaneStack stack = stack_;
    for (std::size_t i = 0; i < stack.tabs.size(); ++i) {
        PaneState& state = stack.tabs[i].pane;
        // A list the tab left keeps following the files, so that Back shows it as it is now.
        if (state.archivedResults && edit(*state.archivedResults)) changed = true;
        if (!state.results || !edit(*state.results)) continue;
        std::vector<FileItem> items;
        items.reserve(state.results->hits().size());
        std::unordered_set<FileID> keys;
        keys.reserve(state.results->hits().size());
        for (const auto& hit : state.results->hits()) {
            items.push_back(hit.item);
            items.back().id = hit.key();
            keys.insert(hit.key());
        }
        // A renamed root moves the list's location with it.
        state.location = FSLocation(state.results->root, state.results->id());
        std::erase_if(state.folderSizes, [&keys](const auto& size) { return !keys.contains(size.first); });
        state.entries = sorted(std::move(items), state);
        enforceVisibilityInvariants(state);
        dropStaleCursor(state);
        dropStaleTopRowWish(state);
        changed = true;
        if (i == stack.activeTab) activeChanged = true;
    }
    if (changed) mutateStack([&](PaneStack& s) { s = std::move(stack); });
    return activeChanged;
}

std::unordered_map<SearchResultsID, std::vector<SearchHit>> PaneStore::removeEntries(
    const std::unordered_set<FSPath>& paths, bool includingDescendants) {
    std::unordered_map<SearchResultsID, std::vector<SearchHit>> removed;
    if (paths.empty()) return removed;
    editResultLists([&](SearchResultsSnapshot& list) {
        auto hits = removeHits(list, paths, includingDescendants);
        if (hits.empty()) return false;
        auto& into = removed[list.id()];
        into.insert(into.end(), std::make_move_iterator(hits.begin()), std::make_move_iterator(hits.end()));
        return true;
    });
    // A tab that shows the list it also left answers its hits twice: each hit once.
    for (auto& [id, hits] : removed) {
        std::unordered_set<FileID> seen;
        std::erase_if(hits, [&seen](const SearchHit& hit) { return !seen.insert(hit.key()).second; });
    }
    return removed;
}

void PaneStore::renameEntries(const std::vector<std::pair<FSPath, FSPath>>& pairs) {
    if (pairs.empty()) return;
    editResultLists([&](SearchResultsSnapshot& list) { return !renameHits(list, pairs).isEmpty(); });
}

void PaneStore::reinsertEntries(const std::vector<SearchHit>& hits, const SearchResultsID& into) {
    if (hits.empty()) return;
    editResultLists([&](SearchResultsSnapshot& list) {
        if (!(list.id() == into)) return false;
        const auto before = list.hits().size();
        insertHits(list, hits);
        return list.hits().size() != before;
    });
}

}  // namespace zorvik::commands
