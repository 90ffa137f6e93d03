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
    list.reserve(rows_.size());
    for (const Row& row : rows_) list.push_back(row.hit);
    return list;
}

SearchResultRows::Row SearchResultRows::makeRow(const SearchHit& hit) const {
    Row row{hit, {}};
    if (column_ == Column::name) row.key = commands::NameCollation::sortKey(hit.item.name);
    else if (column_ == Column::path) row.key = commands::NameCollation::sortKey(relativePathText(hit));
    return row;
}

SearchResultRows::Rows SearchResultRows::rowsOf(const std::vector<SearchHit>& hits, std::size_t from) const {
    Rows list;
    list.reserve(hits.size() - std::min(from, hits.size()));
    for (std::size_t i = from; i < hits.size(); ++i) list.push_back(makeRow(hits[i]));
    return list;
}

bool SearchResultRows::less(const Row& a, const Row& b) const {
    switch (*column_) {
    case Column::name:
    case Column::path: return a.key < b.key;
    case Column::size: return a.hit.item.logicalSize < b.hit.item.logicalSize;
    case Column::date:
        return std::tie(a.hit.item.modified.seconds, a.hit.item.modified.nanoseconds) <
               std::tie(b.hit.item.modified.seconds, b.hit.item.modified.nanoseconds);
    }
    return false;
}

SearchResultRows::Rows SearchResultRows::fullSort(Rows list) {
    if (!column_) return list;
    sortInvocationSizes_.push_back(list.size());
    std::stable_sort(list.begin(), list.end(), [this](const Row& a, const Row& b) { return less(a, b); });
    // Descending is the exact reverse of ascending: equal keys come later-found first.
    if (!ascending_) std::reverse(list.begin(), list.end());
    return list;
}

SearchResultRows::Rows SearchResultRows::mergeSorted(Rows existing, Rows fresh) const {
    Rows merged;
    merged.reserve(existing.size() + fresh.size());
    auto e = existing.begin();
    auto n = fresh.begin();
    while (e != existing.end() && n != fresh.end()) {
        // Every new hit arrived after every existing one: ascending it goes first only when it is
        // less; descending whenever it is not less.
        const bool takeNew = ascending_ ? less(*n, *e) : !less(*n, *e);
        merged.push_back(std::move(takeNew ? *n++ : *e++));
    }
    std::move(e, existing.end(), std::back_inserter(merged));
    std::move(n, fresh.end(), std::back_inserter(merged));
    return merged;
}

void SearchResultRows::update(const std::vector<SearchHit>& hits, std::int64_t generation) {
    const std::optional<std::int64_t> old = std::exchange(absorbedGeneration_, generation);
    const bool sameRun = old == generation;
    if (!column_) {
        if (sameRun && hits.size() >= rows_.size()) {
            Rows added = rowsOf(hits, rows_.size());
            std::move(added.begin(), added.end(), std::back_inserter(rows_));
        } else {
            rows_ = rowsOf(hits, 0);
        }
        return;
    }
    if (sameRun) {
        if (hits.size() == rows_.size()) return;
        if (hits.size() < rows_.size() || rows_.empty()) {
            rows_ = fullSort(rowsOf(hits, 0));
            return;
        }
        rows_ = mergeSorted(std::move(rows_), fullSort(rowsOf(hits, rows_.size())));
        return;
    }
    sortInvocationSizes_.clear();
    rows_ = fullSort(rowsOf(hits, 0));
}

void SearchResultRows::sort(Column column, bool ascending, const std::vector<SearchHit>& hits) {
    column_ = column;
    ascending_ = ascending;
    sortInvocationSizes_.clear();
    rows_ = fullSort(rowsOf(hits, 0));
}

}  // namespace zorvik::appshell
