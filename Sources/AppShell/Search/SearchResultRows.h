#pragma once
// The order of the search results table, without a widget: the hits in the store's order until a
// column is chosen, then sorted by it. A batch of the same run sorts only its new hits and merges
// them into the sorted rows in one pass; a new run sorts everything afresh. Main thread only.

#include "Search/SearchEvent.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zorvik::appshell {

class SearchResultRows {
public:
    enum class Column : std::uint8_t { name, path, size, date };
    static constexpr int columnCount = 4;

    // The rows after the store's hits changed; `generation` is the store's run generation.
    void update(const std::vector<search::SearchHit>& hits, std::int64_t generation);
    // Sorts all of `hits` by `column`; the next batch of the same run merges into this order.
    void sort(Column column, bool ascending, const std::vector<search::SearchHit>& hits);

    std::size_t size() const { return order_.size(); }
    const search::SearchHit& hit(std::size_t row) const { return hits_[order_[row]]; }
    std::vector<search::SearchHit> hits() const;
    std::optional<Column> sortColumn() const { return column_; }
    bool sortAscending() const { return ascending_; }
    // The number of hits each full sort was given since the last new run or sort change.
    const std::vector<std::size_t>& sortInvocationSizes() const { return sortInvocationSizes_; }

    // The relative path joined by "/" (a hit at the root shows its name).
    static std::string relativePathText(const search::SearchHit& hit);

private:
    // Rows are positions in `hits_`, the hits in arrival order; a position is also the arrival rank.
    using Order = std::vector<std::uint32_t>;

    void take(const std::vector<search::SearchHit>& hits, std::size_t from);
    void computeKeys(std::size_t from);
    bool less(std::uint32_t a, std::uint32_t b) const;
    Order fullSort(Order list);
    Order mergeSorted(const Order& existing, const Order& fresh) const;
    static Order positions(std::size_t from, std::size_t to);

    std::vector<search::SearchHit> hits_;
    std::vector<std::string> keys_;  // the collation keys of the sort column's texts (name and path only)
    Order order_;
    std::optional<Column> column_;
    bool ascending_ = true;
    std::vector<std::size_t> sortInvocationSizes_;
    std::optional<std::int64_t> absorbedGeneration_;
};

}  // namespace zorvik::appshell
