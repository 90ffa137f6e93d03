#pragma once
// What a file operation reads about an existing entry before it replaces it or copies
// its metadata: owner, group, permission bits, links, object numbers, size and time.

#include "FileKitCore/Paths/FileItem.h"

#include <cstdint>
#include <optional>
#include <span>

struct stat;

namespace zorvik::filekitcore {

// Whether an existing target may be replaced in its folder, and if not, with which errno
// replacing would fail.
struct ReplaceAccess {
    std::optional<std::int32_t> deniedErrno;  // none: allowed

    static ReplaceAccess allowed() { return {}; }
    static ReplaceAccess denied(std::int32_t errnoValue) { return ReplaceAccess{errnoValue}; }
    bool isAllowed() const { return !deniedErrno.has_value(); }

    bool operator==(const ReplaceAccess&) const = default;
};

struct FileOwnership {
    std::uint32_t uid = 0;
    std::uint32_t gid = 0;
    std::uint16_t permissions = 0;  // always masked to 07777
    std::int64_t linkCount = 1;
    std::optional<std::uint64_t> inode;
    std::optional<std::uint64_t> device;
    std::int64_t size = 0;
    FileTimestamp modified;
    std::optional<ReplaceAccess> replaceAccess;
    std::optional<FileKind> kind;

    FileOwnership(std::uint32_t uid, std::uint32_t gid, std::uint32_t permissions, std::int64_t linkCount,
                  std::optional<std::uint64_t> inode, std::optional<std::uint64_t> device, std::int64_t size,
                  FileTimestamp modified, std::optional<ReplaceAccess> replaceAccess, std::optional<FileKind> kind);

    // Owner, group, mode bits, links, inode, device, size and modification time of a stat
    // record; replaceAccess and kind stay undetermined.
    static FileOwnership fromStat(const struct stat& st);

    // POSIX write permission for a user: root always; else the first matching class
    // (owner, group, others) decides.
    bool allowsWriting(std::uint32_t uid, std::span<const std::uint32_t> groups) const;
    bool hasSameOwnerAndPermissions(const FileOwnership& other) const {
        return uid == other.uid && gid == other.gid && permissions == other.permissions;
    }

    bool operator==(const FileOwnership&) const = default;
};

}  // namespace zorvik::filekitcore
