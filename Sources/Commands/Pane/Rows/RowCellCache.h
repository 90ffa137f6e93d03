#pragma once
// The formatted texts of each entry, kept between rebuilds of a pane's rows.

#include "Commands/FileSymbol.h"
#include "Commands/Pane/SharedText.h"
#include "FileKitCore/Paths/FileItem.h"

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace zorvik::commands {

class RowFormatter;

struct CachedCells {
    std::size_t fingerprint = 0;             // the hash of the entry as it was formatted
    std::optional<std::int64_t> folderSize;  // the folder size it was formatted with
    std::string size;
    std::string date;
    SharedText kind;
    FileSymbol symbol = FileSymbol::document;

    bool operator==(const CachedCells&) const = default;
};

// Knows nothing of the formatter's size style or locale: whoever changes them empties
// `cells`. An entry is told unchanged by its hash, not by a copy of it: a large folder would
// otherwise be held twice.
struct RowCellCache {
    std::unordered_map<filekitcore::FileID, CachedCells> cells;

    // The cached texts of the row keyed `key` when the entry and its folder size are unchanged,
    // else new ones.
    const CachedCells& cellsFor(const filekitcore::FileID& key, const filekitcore::FileItem& item,
                                std::optional<std::int64_t> folderSize, const RowFormatter& formatter);
    // The same for an entry keyed by its id.
    const CachedCells& cellsFor(const filekitcore::FileItem& item, std::optional<std::int64_t> folderSize,
                                const RowFormatter& formatter) {
        return cellsFor(item.id, item, folderSize, formatter);
    }
    // Drops every entry whose key is not among `ids`.
    void keep(const std::unordered_set<filekitcore::FileID>& ids);
    template <class IDs>
    void keepOnly(const IDs& ids) {
        if (cells.empty()) return;  // nothing to drop: the ids are not gathered
        keep(std::unordered_set<filekitcore::FileID>(std::begin(ids), std::end(ids)));
    }
};

}  // namespace zorvik::commands
