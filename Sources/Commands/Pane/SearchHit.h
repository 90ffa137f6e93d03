#pragma once
// One entry of a result list: where it is, what it is, and its place below the list's root.

#include "FileKitCore/Paths/FSPath.h"
#include "FileKitCore/Paths/FileItem.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace zorvik::commands {

struct SearchHit {
    filekitcore::FSPath path;
    filekitcore::FileItem item;
    std::vector<std::string> relativePath;  // from the list's root down to the entry, its own name last
    std::int64_t depth = 0;
    // Set when another hit of the list has the same id (a hard-link twin).
    std::optional<filekitcore::FileID> twinKey = std::nullopt;

    // What the list and its rows know the hit by; `item.id` stays the identity on disk.
    const filekitcore::FileID& key() const { return twinKey ? *twinKey : item.id; }

    bool operator==(const SearchHit&) const = default;
};

}  // namespace zorvik::commands

template <>
struct std::hash<zorvik::commands::SearchHit> {
    std::size_t operator()(const zorvik::commands::SearchHit& hit) const noexcept;
};
