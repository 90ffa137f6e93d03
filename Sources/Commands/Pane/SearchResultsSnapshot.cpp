#include "Commands/Pane/SearchResultsSnapshot.h"

#include "Commands/Pane/EntryTwins.h"
#include "FileKitCore/HashCombine.h"

#include <unordered_set>

namespace zorvik::commands {

using filekitcore::FileID;

SearchResultsSnapshot::SearchResultsSnapshot(filekitcore::FSPath r, std::string title, std::vector<SearchHit> hits,
                                             HistoryEntry ret, bool isIncomplete, bool isFromCompare,
                                             std::optional<Origin> origin)
    : root(std::move(r)),
      returnTo(std::move(ret)),
      title_(std::move(title)),
      hits_(deduplicated(std::move(hits))),
      isIncomplete_(isIncomplete),
      origin_(origin ? *origin : (isFromCompare ? Origin::compare() : Origin::search())) {
    buildIndex();
}

std::vector<SearchHit> SearchResultsSnapshot::deduplicated(std::vector<SearchHit> hits) {
    std::unordered_map<FileID, std::size_t> firstOf;  // identity -> position in `kept`
    firstOf.reserve(hits.size());
    std::vector<SearchHit> kept;
    kept.reserve(hits.size());
    for (auto& hit : hits) {
        auto [it, inserted] = firstOf.try_emplace(hit.key(), kept.size());
        if (!inserted) {
            if (kept[it->second].path == hit.path) continue;  // the same entry listed twice
            FileID twin = twinIdentity(hit.item.id, hit.path.posix());
            if (!firstOf.try_emplace(twin, kept.size()).second) continue;
            hit.twinKey = twin;
        }
        kept.push_back(std::move(hit));
    }
    return kept;
}

void SearchResultsSnapshot::setHits(std::vector<SearchHit> hits) {
    hits_ = std::move(hits);
    buildIndex();
}

void SearchResultsSnapshot::buildIndex() {
    index_.clear();
    index_.reserve(hits_.size());
    for (std::size_t i = 0; i < hits_.size(); ++i) index_[hits_[i].key()] = i;
}

const SearchHit* SearchResultsSnapshot::hit(const FileID& id) const {
    if (index_.empty()) return nullptr;
    auto it = index_.find(id);
    return it == index_.end() ? nullptr : &hits_[it->second];
}

bool SearchResultsSnapshot::operator==(const SearchResultsSnapshot& other) const {
    return id_ == other.id_ && root == other.root && title_ == other.title_ && isIncomplete_ == other.isIncomplete_ &&
           origin_ == other.origin_ && returnTo == other.returnTo && hits_ == other.hits_;
}

}  // namespace zorvik::commands

using namespace zorvik::filekitcore;

std::size_t std::hash<zorvik::commands::SearchHit>::operator()(const zorvik::commands::SearchHit& hit) const noexcept {
    std::size_t seed = 0;
    hashField(seed, hit.path);
    hashField(seed, hit.item);
    hashCombine(seed, hit.relativePath.size());
    for (auto& name : hit.relativePath) hashField(seed, name);
    hashField(seed, hit.depth);
    if (hit.twinKey) hashField(seed, *hit.twinKey);
    return seed;
}

std::size_t std::hash<zorvik::commands::SearchResultsSnapshot::Origin>::operator()(
    const zorvik::commands::SearchResultsSnapshot::Origin& o) const noexcept {
    std::size_t seed = static_cast<std::size_t>(o.kind);
    if (o.isTerminal()) {
        hashField(seed, o.found);
        hashField(seed, o.missing);
        hashField(seed, o.truncated);
    }
    return seed;
}

std::size_t std::hash<zorvik::commands::SearchResultsSnapshot>::operator()(
    const zorvik::commands::SearchResultsSnapshot& s) const noexcept {
    std::size_t seed = 0;
    hashField(seed, s.id());
    hashField(seed, s.root);
    hashField(seed, s.title());
    hashField(seed, s.isIncomplete());
    hashField(seed, s.origin());
    hashField(seed, s.returnTo);
    hashCombine(seed, s.hits().size());
    for (auto& hit : s.hits()) hashField(seed, hit);
    return seed;
}
