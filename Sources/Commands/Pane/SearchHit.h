#pragma once
// One entry of a result list: where it is, what it is, and its place below the list's root.

#include "FileKitCore/Paths/FSPath.h"
#include "FileKitCore/Paths/FileItem.h"

#include <cstddef>
#include <string>
#include <vector>

namespace zorvik::commands {

struct SearchHit {
    filekitcore::FSPath path;
    filekitcore::FileItem item;
    std::vector<std::string> relativePath;  // from the list's root down to the entry, its own name last
    std::int64_t depth = 0;

    bool operator==(const SearchHit&) const = default;
};

}  // namespace zorvik::commands

template <>
struct std::hash<zorvik::commands::SearchHit> {
    std::size_t operator()(const zorvik::commands::SearchHit& hit) const noexcept;
};
