#pragma once
// The identity of an entry as a pane listed it; planning compares it with the entry it finds on
// disk and refuses to act on a listing that has gone stale.

#include "FileKitCore/Paths/FileItem.h"
#include "FileKitCore/Paths/VolumeIdentityPolicy.h"

#include <cstdint>
#include <optional>

namespace zorvik::fileops {

struct ListedIdentity {
    filekitcore::FileID id;
    std::int64_t size = 0;
    filekitcore::FileTimestamp modified;
    bool isDirectory = false;
    std::optional<filekitcore::FileTimestamp> born;

    // Identity, logical size, times and whether the item is a folder.
    static ListedIdentity of(const filekitcore::FileItem& item);

    // Whether a freshly read item is still the entry that was listed, as far as the volume's
    // identity policy lets identities and birth times be trusted.
    bool matches(const filekitcore::FileItem& item, filekitcore::VolumeIdentityPolicy policy) const;

    bool operator==(const ListedIdentity&) const = default;
};

}  // namespace zorvik::fileops

template <>
struct std::hash<zorvik::fileops::ListedIdentity> {
    std::size_t operator()(const zorvik::fileops::ListedIdentity& identity) const noexcept;
};
