#pragma once
// What ties the editor to a file and to the pane beside it: why it is read-only, whether it
// follows the other pane's cursor, and the identity a file must still have when it is saved.

#include "FileKitCore/Paths/FSPath.h"
#include "FileKitCore/Paths/FileOwnership.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>

namespace zorvik::commands {

enum class EditorReadOnlyReason : std::uint8_t { protectedTab, notWritable, noAtomicRename, disconnected, closing };

// Whether the editor follows the cursor of the pane beside it: not until the cursor leaves the
// given entry (or, without one, until it moves at all), normally, or not at all.
struct FollowHold {
    enum class Kind : std::uint8_t { untilCursorLeaves, none, always };
    Kind kind = Kind::none;
    std::optional<filekitcore::FSPath> entry;  // untilCursorLeaves only

    static FollowHold untilCursorLeaves(std::optional<filekitcore::FSPath> entry) {
        return {Kind::untilCursorLeaves, std::move(entry)};
    }
    static FollowHold none() { return {}; }
    static FollowHold always() { return {Kind::always, std::nullopt}; }
    bool operator==(const FollowHold&) const = default;
};

// The file as a save expects to find it: its ownership record and the SHA-256 of its bytes.
struct FileIdentity {
    using Digest = std::array<std::uint8_t, 32>;

    filekitcore::FileOwnership ownership;
    Digest contentHash{};

    // Digests the bytes; call it off the main thread for large files.
    static FileIdentity of(filekitcore::FileOwnership ownership, std::span<const std::uint8_t> bytes);
    // The SHA-256 of the bytes.
    static Digest hash(std::span<const std::uint8_t> bytes);

    // The same file with the same content: equal size, modification time (to the nanosecond),
    // inode and device (an absent value equals only an absent one) and digest. Owner, group,
    // permissions, links, replace access and kind do not count.
    bool isSameFile(const FileIdentity& other) const;

    bool operator==(const FileIdentity&) const = default;
};

}  // namespace zorvik::commands
