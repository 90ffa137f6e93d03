#pragma once
// A flat list of hits that a tab shows in place of a folder.

#include "Commands/Pane/NavigationHistory.h"
#include "Commands/Pane/SearchHit.h"
#include "Commands/Pane/SearchResultsID.h"

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace zorvik::commands {

class SearchResultsSnapshot {
public:
    // Who produced the list.
    struct Origin {
        enum class Kind : std::uint8_t { search, compare, terminal };
        Kind kind = Kind::search;
        std::int64_t found = 0;    // terminal: listed paths found
        std::int64_t missing = 0;  // terminal: listed paths missing
        bool truncated = false;    // terminal: the list was cut short

        static Origin search() { return {}; }
        static Origin compare() { return {Kind::compare, 0, 0, false}; }
        static Origin terminal(std::int64_t found, std::int64_t missing, bool truncated) {
            return {Kind::terminal, found, missing, truncated};
        }
        bool isTerminal() const { return kind == Kind::terminal; }
        bool operator==(const Origin&) const = default;
    };

    // Draws a new id and keeps the first hit of each item identity. A later hit with the identity
    // of an earlier one at another path (a hard link to the same file) stays in the list under an
    // identity of its own; a repeat of the same path is dropped. Without an origin the list is
    // from a comparison when `isFromCompare`, else from a search.
    SearchResultsSnapshot(filekitcore::FSPath root, std::string title, std::vector<SearchHit> hits,
                          HistoryEntry returnTo, bool isIncomplete, bool isFromCompare,
                          std::optional<Origin> origin = std::nullopt);

    const SearchResultsID& id() const { return id_; }
    const std::string& title() const { return title_; }
    bool isIncomplete() const { return isIncomplete_; }
    const Origin& origin() const { return origin_; }
    bool isFromCompare() const { return origin_.kind == Origin::Kind::compare; }

    filekitcore::FSPath root;
    HistoryEntry returnTo;

    const std::vector<SearchHit>& hits() const { return hits_; }
    // Replaces the hits; the index follows at once.
    void setHits(std::vector<SearchHit> hits);
    const std::unordered_map<filekitcore::FileID, std::size_t>& index() const { return index_; }

    // The hit of a key (`SearchHit::key`), if listed.
    const SearchHit* hit(const filekitcore::FileID& id) const;

    // Field by field: id, root, title, isIncomplete, origin, returnTo, hits (the index is derived).
    bool operator==(const SearchResultsSnapshot& other) const;

private:
    static std::vector<SearchHit> deduplicated(std::vector<SearchHit> hits);
    void buildIndex();

    SearchResultsID id_;
    std::string title_;
    std::vector<SearchHit> hits_;
    std::unordered_map<filekitcore::FileID, std::size_t> index_;
    bool isIncomplete_ = false;
    Origin origin_;
};

}  // namespace zorvik::commands

template <>
struct std::hash<zorvik::commands::SearchResultsSnapshot::Origin> {
    std::size_t operator()(const zorvik::commands::SearchResultsSnapshot::Origin& o) const noexcept;
};
template <>
struct std::hash<zorvik::commands::SearchResultsSnapshot> {
    std::size_t operator()(const zorvik::commands::SearchResultsSnapshot& s) const noexcept;
};
