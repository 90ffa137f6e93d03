#pragma once
// The identity of an entry as a pane listed it; planning compares it with the entry it finds on
// disk and refuses to act on a listing that has gone stale.

#include "FileKitCore/Paths/FileItem.h"

#include <cstdint>
#include <optional>

namespace zorvik::fileops {

struct ListedIdentity {
    filekitcore::FileID id;
    std::int64_t size = 0;
    filekitcore::FileTimestamp modified;
    bool isDirectory = false;
    std::optional<filekitcore::FileTimestamp> born;

    bool operator==(const ListedIdentity&) const = default;
};

}  // namespace zorvik::fileops
