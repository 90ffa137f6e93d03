#include "Commands/Pane/Rows/RowCellCache.h"

#include "Commands/Pane/FileKindDescriptions.h"
#include "Commands/Pane/Rows/RowFormatter.h"

namespace zorvik::commands {

const CachedCells& RowCellCache::cellsFor(const filekitcore::FileID& key, const filekitcore::FileItem& item,
                                          std::optional<std::int64_t> folderSize, const RowFormatter& formatter) {
    const std::size_t fingerprint = std::hash<filekitcore::FileItem>{}(item);
    auto found = cells.find(key);
    if (found != cells.end() && found->second.fingerprint == fingerprint && found->second.folderSize == folderSize)
        return found->second;

    CachedCells fresh;
    fresh.fingerprint = fingerprint;
    fresh.folderSize = folderSize;
    const auto& kind = formatter.kindDescriptions().entry(item);
    fresh.kind = kind.text;
    fresh.symbol = kind.symbol;
    fresh.size = formatter.listSize(item, folderSize);
    fresh.date = formatter.date(item);

    if (found != cells.end()) {
        found->second = std::move(fresh);
        return found->second;
    }
    return cells.emplace(key, std::move(fresh)).first->second;
}

void RowCellCache::keep(const std::unordered_set<filekitcore::FileID>& ids) {
    std::erase_if(cells, [&](const auto& entry) { return !ids.contains(entry.first); });
}

}  // namespace zorvik::commands
