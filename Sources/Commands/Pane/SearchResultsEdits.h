#pragma once
// The edits that keep a result list true to the file system after file operations:
// removing hits, inserting hits and re-pathing hits after renames.

#include "Commands/Pane/SearchHit.h"

#include <unordered_set>
#include <utility>
#include <vector>

namespace zorvik::commands {

class SearchResultsSnapshot;

// What a rename changed in a list. The empty outcome means nothing changed.
struct SearchResultsRenameOutcome {
    std::vector<SearchHit> rewritten;  // hits whose own path was a source, as rewritten
    bool descendantsMoved = false;     // a hit below a renamed folder got a new path
    bool rootMoved = false;
    bool returnMoved = false;

    bool isEmpty() const { return rewritten.empty() && !descendantsMoved && !rootMoved && !returnMoved; }
    bool operator==(const SearchResultsRenameOutcome&) const = default;
};

using RenamePair = std::pair<filekitcore::FSPath, filekitcore::FSPath>;  // from, to

// Removes the hits at `paths` (and, with `includingDescendants`, every hit below one of
// them), keeping the order of the rest; returns the removed hits in list order. Nothing
// changes when nothing matches.
std::vector<SearchHit> removeHits(SearchResultsSnapshot& list, const std::unordered_set<filekitcore::FSPath>& paths,
                                  bool includingDescendants);

// Appends the hits not yet listed, in their order. A hit whose identity is listed at
// another path (a hard link to the same file) is kept under a twin identity, as the list
// itself does; a repeat of a listed path is dropped.
void insertHits(SearchResultsSnapshot& list, const std::vector<SearchHit>& hits);

// Applies renames in order, each seeing the ones before it: a listed source gets its new
// path and name, hits below a renamed folder are re-pathed, and so are the list's root and
// its return place.
SearchResultsRenameOutcome renameHits(SearchResultsSnapshot& list, const std::vector<RenamePair>& pairs);

}  // namespace zorvik::commands
