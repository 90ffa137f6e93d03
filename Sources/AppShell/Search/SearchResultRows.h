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

    std::size_t size() const { return rows_.size(); }
    const search::SearchHit& hit(std::size_t row) const { return rows_[row].hit; }
    std::vector<search::SearchHit> hits() const;
    std::optional<Column> sortColumn() const { return column_; }
    bool sortAscending() const { return ascending_; }
    // The number of hits each full sort was given since the last new run or sort change.
    const std::vector<std::size_t>& sortInvocationSizes() const { return sortInvocationSizes_; }

    // The relative path joined by "/" (a hit at the root shows its name).
    static std::string relativePathText(const search::SearchHit& hit);

private:
    struct Row {
        search::SearchHit hit;
        std::string key;  // the collation key of the sort column's text (name and path only)
    };
    using Rows = std::vector<Row>;

    Row makeRow(const search::SearchHit& hit) const;
    bool less(const Row& a, const Row& b) const;
    Rows fullSort(Rows list);
    Rows mergeSorted(Rows existing, Rows fresh) const;
    Rows rowsOf(const std::vector<search::SearchHit>& hits, std::size_t from) const;

    Rows rows_;
    std::optional<Column> column_;
    bool ascending_ = true;
    std::vector<std::size_t> sortInvocationSizes_;
    std::optional<std::int64_t> absorbedGeneration_;
};

}  // namespace zorvik::appshell
