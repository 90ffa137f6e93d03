#include "Commands/Pane/MarkedEntry.h"

#include "FileKitCore/HashCombine.h"
#include "FileKitCore/Text/UnicodeText.h"

namespace zorvik::commands {

using filekitcore::FileKind;

MarkedEntry::MarkedEntry(const filekitcore::FileItem& item, filekitcore::FileID key)
    : id(std::move(key)), name(item.name), born(item.born) {
    if (item.kind != FileKind::directory) {
        size = item.logicalSize;
        modified = item.modified;
    }
}

bool MarkedEntry::recognizes(const filekitcore::FileItem& item, const filekitcore::FileID& key) const {
    if (!(id == key)) return false;
    if (!filekitcore::unicode::canonicallyEqual(name, item.name)) return false;
    if (size && *size != item.logicalSize) return false;
    if (modified && !(*modified == item.modified)) return false;
    if (born && item.born && !(*born == *item.born)) return false;
    return true;
}

}  // namespace zorvik::commands

using namespace zorvik::filekitcore;

std::size_t std::hash<zorvik::commands::MarkedEntry>::operator()(const zorvik::commands::MarkedEntry& m) const noexcept {
    std::size_t seed = 0;
    hashField(seed, m.id);
    hashField(seed, m.name);
    hashCombine(seed, m.size ? std::hash<std::int64_t>{}(*m.size) + 1 : 0);
    hashCombine(seed, m.modified ? std::hash<FileTimestamp>{}(*m.modified) + 1 : 0);
    hashCombine(seed, m.born ? std::hash<FileTimestamp>{}(*m.born) + 1 : 0);
    return seed;
}
