#pragma once
// The remembered identity of one entry (id, size, modification and birth time), as
// returned by exclusive creation, held by undo steps and stored in the leftover ledger.

#include "FileKitCore/Paths/FileItem.h"
#include "FileKitCore/Paths/VolumeIdentityPolicy.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <expected>
#include <optional>

namespace zorvik::filekitcore {

struct DecodingError;

enum class IdentityStrength : std::uint8_t {
    unchanged,   // same FileID, size and modification time
    sameObject,  // same FileID
};

struct EntryIdentity {
    FileID id;
    std::int64_t size = 0;
    FileTimestamp modified;
    std::optional<FileTimestamp> born;

    static EntryIdentity of(const FileItem& item) { return {item.id, item.logicalSize, item.modified, item.born}; }

    // Same id, size and modification time; the birth time takes no part.
    bool matches(const FileItem& item) const;
    bool matches(const FileItem& item, IdentityStrength strength) const;

    // {"id": <FileID>, "size": n, "modified": <FileTimestamp>, "born": <FileTimestamp>}
    // with "born" only when present.
    nlohmann::json encode() const;
    // Requires "id", "size" and "modified"; reads "born" when present; ignores other keys.
    static std::expected<EntryIdentity, DecodingError> decode(const nlohmann::json& json);

    bool operator==(const EntryIdentity&) const = default;
};

}  // namespace zorvik::filekitcore

template <>
struct std::hash<zorvik::filekitcore::EntryIdentity> {
    std::size_t operator()(const zorvik::filekitcore::EntryIdentity& identity) const noexcept;
};
