#include "AppShell/Search/SearchResultRows.h"

#include "Commands/NameCollation.h"

#include <algorithm>
#include <iterator>
#include <tuple>

namespace zorvik::appshell {

using search::SearchHit;

std::string SearchResultRows::relativePathText(const SearchHit& hit) {
    std::string text;
    for (const auto& name : hit.relativePath) {
        if (!text.empty()) text += '/';
        text += name;
    }
    return text;
}

std::vector<SearchHit> SearchResultRows::hits() const {
    std::vector<SearchHit> list;
    list.reserve(order_.size());
    for (std::uint32_t at : order_) list.push_back(hits_[at]);
    return list;
}

void SearchResultRows::take(const std::vector<SearchHit>& hits, std::size_t from) {
    hits_.resize(from);
    keys_.resize(std::min(keys_.size(), from));
    hits_.insert(hits_.end(), hits.begin() + static_cast<std::ptrdiff_t>(from), hits.end());
    computeKeys(from);
}

void SearchResultRows::computeKeys(std::size_t from) {
    if (column_ != Column::name && column_ != Column::path) {
        keys_.clear();
        return;
    }
    keys_.resize(std::min(keys_.size(), from));
    keys_.reserve(hits_.size());
    for (std::size_t i = keys_.size(); i < hits_.size(); ++i) {
        const SearchHit& hit = hits_[i];
        keys_.push_back(commands::NameCollation::sortKey(column_ == Column::name ? hit.item.name : relativePathText(hit)));
    }
}

SearchResultRows::Order SearchResultRows::positions(std::size_t from, std::size_t to) {
    Order list;
    list.reserve(to - std::min(from, to));
    for (std::size_t i = from; i < to; ++i) list.push_back(static_cast<std::uint32_t>(i));
    return list;
}

bool SearchResultRows::less(std::uint32_t a, std::uint32_t b) const {
    const SearchHit& x = hits_[a];
    const SearchHit& y = hits_[b];
    switch (*column_) {
    case Column::name:
    case Column::path: return keys_[a] < keys_[b];
    case Column::size: return x.item.logicalSize < y.item.logicalSize;
    case Column::date:
        return std::tie(x.item.modified.seconds, x.item.modified.nanoseconds) <
               std::tie(y.item.modified.seconds, y.item.modified.nanoseconds);
    }
    return false;
}

SearchResultRows::Order SearchResultRows::fullSort(Order list) {
    if (!column_) return list;
    sortInvocationSizes_.push_back(list.size());
    std::stable_sort(list.begin(), list.end(), [this](std::uint32_t a, std::uint32_t b) { return less(a, b); });
    // Descending is the exact reverse of ascending: equal keys come later-found first.
    if (!ascending_) std::reverse(list.begin(), list.end());
    return list;
}

SearchResultRows::Order SearchResultRows::mergeSorted(const Order& existing, const Order& fresh) const {
    Order merged;
    merged.reserve(existing.size() + fresh.size());
    auto e = existing.begin();
    auto n = fresh.begin();
    while (e != existing.end() && n != fresh.end()) {
        // Every new hit arrived after every existing one: ascending it goes first only when it is
        // less; descending whenever it is not less.
        const bool takeNew = ascending_ ? less(*n, *e) : !less(*n, *e);
        merged.push_back(takeNew ? *n++ : *e++);
    }
    merged.insert(merged.end(), e, existing.end());
    merged.insert(merged.end(), n, fresh.end());
    return merged;
}

void SearchResultRows::update(const std::vector<SearchHit>& hits, std::int64_t generation) {
    const std::optional<std::int64_t> old = std::exchange(absorbedGeneration_, generation);
    const bool sameRun = old == generation;
    const std::size_t had = order_.size();
    if (sameRun && hits.size() == had) return;
    // Within a run the store's list only grows at its end: only the new hits are taken.
    const bool grows = sameRun && hits.size() > had && had > 0;
    take(hits, grows ? had : 0);
    if (!column_) {
        order_ = positions(0, hits_.size());
        return;
    }
    if (!sameRun) sortInvocationSizes_.clear();
    if (grows) order_ = mergeSorted(order_, fullSort(positions(had, hits_.size())));
    else order_ = fullSort(positions(0, hits_.size()));
}

void SearchResultRows::sort(Column column, bool ascending, const std::vector<SearchHit>& hits) {
    column_ = column;
    ascending_ = ascending;
    sortInvocationSizes_.clear();
    take(hits, 0);
    order_ = fullSort(positions(0, hits_.size()));
}

}  // namespace zorvik::appshell
