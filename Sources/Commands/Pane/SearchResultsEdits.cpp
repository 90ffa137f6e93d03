#include "Commands/Pane/SearchResultsEdits.h"

#include "Commands/Pane/EntryTwins.h"
#include "Commands/Pane/SearchResultsSnapshot.h"

#include <algorithm>
#include <limits>
#include <unordered_map>

namespace zorvik::commands {

using filekitcore::FileID;
using filekitcore::FileKind;
using filekitcore::FSPath;

namespace {

using RowsBelow = std::unordered_map<FSPath, std::vector<std::size_t>>;

// The path and every ancestor of it up to its root.
std::unordered_set<FSPath> ancestorChain(const FSPath& path) {
    std::unordered_set<FSPath> chain;
    std::optional<FSPath> current = path;
    while (current) {
        chain.insert(*current);
        current = current->parent();
    }
    return chain;
}

bool anyHitLiesBelowAPair(const std::vector<SearchHit>& hits, const std::vector<RenamePair>& pairs) {
    std::size_t d = std::numeric_limits<std::size_t>::max();
    for (const auto& [from, to] : pairs) d = std::min({d, from.components().size(), to.components().size()});
    const auto longer = [d](const SearchHit& hit) { return hit.path.components().size() > d; };
    if (std::none_of(hits.begin(), hits.end(), longer)) return false;

    std::unordered_set<FSPath> ends;
    for (const auto& [from, to] : pairs) {
        ends.insert(from);
        ends.insert(to);
    }
    for (const auto& hit : hits) {
        if (!longer(hit)) continue;
        for (auto ancestor = hit.path.parent(); ancestor && ancestor->components().size() >= d;
             ancestor = ancestor->parent()) {
            if (ends.contains(*ancestor)) return true;
        }
    }
    return false;
}

void indexAncestors(RowsBelow& rowsBelow, const FSPath& path, std::size_t row) {
    for (auto ancestor = path.parent(); ancestor; ancestor = ancestor->parent()) {
        auto& rows = rowsBelow[*ancestor];
        if (rows.empty() || rows.back() != row) rows.push_back(row);
    }
}

// `to` followed by the components of `path` after those of `from` (path lies below from).
std::vector<std::string> trailingComponents(const FSPath& path, const FSPath& from) {
    const auto& all = path.components();
    return {all.begin() + static_cast<std::ptrdiff_t>(from.components().size()), all.end()};
}

FSPath rebasedBelow(const FSPath& to, const std::vector<std::string>& trailing) {
    FSPath result = to;
    for (const auto& name : trailing) result = result.appending(name);
    return result;
}

// Moves `path` along a rename when it is the source or lies below it.
bool follow(FSPath& path, const FSPath& from, const FSPath& to) {
    if (path == from) {
        path = to;
        return true;
    }
    if (path.isDescendant(from, false)) {
        path = rebasedBelow(to, trailingComponents(path, from));
        return true;
    }
    return false;
}

}  // namespace

std::vector<SearchHit> removeHits(SearchResultsSnapshot& list, const std::unordered_set<FSPath>& paths,
                                  bool includingDescendants) {
    const auto doomed = [&](const SearchHit& hit) {
        if (paths.contains(hit.path)) return true;
        if (!includingDescendants) return false;
        for (auto ancestor = hit.path.parent(); ancestor; ancestor = ancestor->parent()) {
            if (paths.contains(*ancestor)) return true;
        }
        return false;
    };

    std::vector<SearchHit> removed;
    std::vector<SearchHit> kept;
    for (const auto& hit : list.hits()) {
        if (doomed(hit)) removed.push_back(hit);
    }
    if (removed.empty()) return removed;
    kept.reserve(list.hits().size() - removed.size());
    for (const auto& hit : list.hits()) {
        if (!doomed(hit)) kept.push_back(hit);
    }
    list.setHits(std::move(kept));
    return removed;
}

void insertHits(SearchResultsSnapshot& list, const std::vector<SearchHit>& hits) {
    std::unordered_map<FileID, FSPath> listed;  // identity -> path of the hit that has it
    listed.reserve(list.hits().size() + hits.size());
    for (const auto& hit : list.hits()) listed.try_emplace(hit.key(), hit.path);

    std::vector<SearchHit> accepted;
    for (SearchHit hit : hits) {
        auto found = listed.find(hit.key());
        if (found != listed.end()) {
            if (found->second == hit.path) continue;  // already listed
            const FileID twin = twinIdentity(hit.item.id, hit.path.posix());
            if (listed.contains(twin)) continue;
            hit.twinKey = twin;
        }
        listed.try_emplace(hit.key(), hit.path);
        accepted.push_back(std::move(hit));
    }
    if (accepted.empty()) return;

    std::vector<SearchHit> all = list.hits();
    all.insert(all.end(), std::make_move_iterator(accepted.begin()), std::make_move_iterator(accepted.end()));
    list.setHits(std::move(all));
}

SearchResultsRenameOutcome renameHits(SearchResultsSnapshot& list, const std::vector<RenamePair>& pairs) {
    if (pairs.empty()) return {};

    std::vector<SearchHit> hits = list.hits();
    std::unordered_map<FSPath, std::size_t> byPath;
    byPath.reserve(hits.size());
    for (std::size_t i = 0; i < hits.size(); ++i) byPath[hits[i].path] = i;

    RowsBelow rowsBelow;
    if (anyHitLiesBelowAPair(hits, pairs)) {
        for (std::size_t i = 0; i < hits.size(); ++i) {
            for (auto ancestor = hits[i].path.parent(); ancestor; ancestor = ancestor->parent())
                rowsBelow[*ancestor].push_back(i);
        }
    } else {
        const auto rootChain = ancestorChain(list.root);
        const auto returnChain = ancestorChain(list.returnTo.location.path);
        const bool touches = std::any_of(pairs.begin(), pairs.end(), [&](const RenamePair& pair) {
            return byPath.contains(pair.first) || rootChain.contains(pair.first) || returnChain.contains(pair.first);
        });
        if (!touches) return {};
    }

    SearchResultsRenameOutcome outcome;
    for (const auto& [from, to] : pairs) {
        const auto newName = to.lastComponent();
        if (!newName) continue;

        // The source itself.
        std::optional<std::vector<std::string>> folderRelativePath;
        if (auto found = byPath.find(from); found != byPath.end()) {
            const std::size_t row = found->second;
            SearchHit& hit = hits[row];
            hit.path = to;
            hit.item.name = *newName;
            hit.item.isAppleDoubleSidecar = false;
            if (hit.relativePath.empty()) {
                hit.relativePath = {*newName};
            } else {
                hit.relativePath.back() = *newName;
            }
            byPath.erase(found);
            byPath[to] = row;
            indexAncestors(rowsBelow, to, row);
            outcome.rewritten.push_back(hit);
            if (hit.item.kind == FileKind::directory) folderRelativePath = hit.relativePath;
        }

        if (follow(list.root, from, to)) outcome.rootMoved = true;
        if (follow(list.returnTo.location.path, from, to)) outcome.returnMoved = true;

        // Hits below a renamed folder.
        auto below = rowsBelow.find(from);
        if (below == rowsBelow.end()) continue;
        const std::vector<std::size_t> rows = below->second;
        std::optional<std::size_t> skip;
        if (auto target = byPath.find(to); target != byPath.end()) skip = target->second;
        for (std::size_t row : rows) {
            if (row == skip) continue;
            SearchHit& hit = hits[row];
            if (!hit.path.isDescendant(from, false)) continue;  // moved away by an earlier pair
            const auto trailing = trailingComponents(hit.path, from);
            const FSPath newPath = rebasedBelow(to, trailing);
            if (folderRelativePath) {
                auto relative = *folderRelativePath;
                relative.insert(relative.end(), trailing.begin(), trailing.end());
                hit.relativePath = std::move(relative);
            } else {
                const auto position = static_cast<std::ptrdiff_t>(hit.relativePath.size()) -
                                      static_cast<std::ptrdiff_t>(trailing.size()) - 1;
                if (position >= 0) hit.relativePath[static_cast<std::size_t>(position)] = *newName;
            }
            if (auto old = byPath.find(hit.path); old != byPath.end() && old->second == row) byPath.erase(old);
            hit.path = newPath;
            byPath[newPath] = row;
            indexAncestors(rowsBelow, newPath, row);
            outcome.descendantsMoved = true;
        }
    }

    if (outcome.isEmpty()) return {};
    list.setHits(std::move(hits));
    return outcome;
}

}  // namespace zorvik::commands
