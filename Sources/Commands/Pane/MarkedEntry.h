#pragma once
// A mark carried across leaving and re-entering a folder, recognised by more than its id.

#include "FileKitCore/Paths/FileItem.h"

#include <cstdint>
#include <optional>
#include <string>

namespace zorvik::commands {

struct MarkedEntry {
    filekitcore::FileID id;
    std::string name;
    std::optional<std::int64_t> size;                  // absent for folders
    std::optional<filekitcore::FileTimestamp> modified;  // absent for folders
    std::optional<filekitcore::FileTimestamp> born;

    MarkedEntry(filekitcore::FileID i, std::string n, std::optional<std::int64_t> s,
                std::optional<filekitcore::FileTimestamp> m, std::optional<filekitcore::FileTimestamp> b)
        : id(std::move(i)), name(std::move(n)), size(s), modified(m), born(b) {}
    explicit MarkedEntry(const filekitcore::FileItem& item) : MarkedEntry(item, item.id) {}
    // The entry of a row whose key is `key` (a twin's key differs from its id).
    MarkedEntry(const filekitcore::FileItem& item, filekitcore::FileID key);

    // Same id (or key), canonically equal name, and the same size, modification time and birth
    // time where both sides know them.
    bool recognizes(const filekitcore::FileItem& item) const { return recognizes(item, item.id); }
    bool recognizes(const filekitcore::FileItem& item, const filekitcore::FileID& key) const;

    bool operator==(const MarkedEntry&) const = default;
};

}  // namespace zorvik::commands

template <>
struct std::hash<zorvik::commands::MarkedEntry> {
    std::size_t operator()(const zorvik::commands::MarkedEntry& m) const noexcept;
};
