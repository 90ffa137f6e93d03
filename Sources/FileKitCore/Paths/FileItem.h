#pragma once
// One directory entry: its identity, kind, sizes, times and flags.

#include <nlohmann/json_fwd.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <variant>

namespace zorvik::filekitcore {

class FSPath;
struct DecodingError;

enum class FileKind : std::uint8_t { file, directory, symlink, other };

// What a symbolic link leads to, as the listing that found it saw it. `unknown` for entries that
// are no link and where the back end does not follow links; `broken` for a missing target and a
// loop alike.
enum class LinkTarget : std::uint8_t { unknown, file, directory, other, broken };

// Identity of an entry: device and inode, or a hash of the entry's path.
struct FileID {
    struct Inode {
        std::int32_t dev;
        std::uint64_t ino;
        bool operator==(const Inode&) const = default;
    };
    struct PathHash {
        std::uint64_t value;
        bool operator==(const PathHash&) const = default;
    };

    std::variant<Inode, PathHash> value;

    static FileID inode(std::int32_t dev, std::uint64_t ino) { return FileID{Inode{dev, ino}}; }
    static FileID pathHash(std::uint64_t hash) { return FileID{PathHash{hash}}; }
    // The path-hash identity of an entry that has no stable object number (server
    // entries): 64-bit FNV-1a over an endpoint prefix and the path's POSIX bytes.
    static FileID remote(const FSPath& path);

    const Inode* asInode() const { return std::get_if<Inode>(&value); }
    const PathHash* asPathHash() const { return std::get_if<PathHash>(&value); }

    // {"inode": {"dev": d, "ino": i}} or {"pathHash": {"_0": h}}
    nlohmann::json encode() const;
    static std::expected<FileID, DecodingError> decode(const nlohmann::json& json);

    bool operator==(const FileID&) const = default;
};

struct FileTimestamp {
    std::int64_t seconds = 0;      // since 1970-01-01 00:00:00 UTC
    std::int32_t nanoseconds = 0;  // 0 ... 999 999 999

    // The current wall-clock time.
    static FileTimestamp now();
    // The time as a calendar point (clamped to the range the clock can hold).
    std::chrono::system_clock::time_point date() const;

    // {"seconds": s, "nanoseconds": n}
    nlohmann::json encode() const;
    static std::expected<FileTimestamp, DecodingError> decode(const nlohmann::json& json);

    bool operator==(const FileTimestamp&) const = default;
};

struct FileItem {
    static constexpr std::uint32_t hiddenFlag = 0x8000;
    static constexpr std::uint32_t datalessFlag = 0x40000000;

    FileID id;
    std::string name;  // one path component, exact bytes
    FileKind kind = FileKind::file;
    std::int64_t logicalSize = 0;
    std::int64_t physicalSize = 0;
    FileTimestamp modified;
    std::uint16_t mode = 0;
    std::int64_t nlink = 1;
    std::uint32_t flags = 0;
    bool exemptFromDotHiding = false;
    bool isAppleDoubleSidecar = false;
    std::optional<FileTimestamp> born;
    LinkTarget linkTarget = LinkTarget::unknown;  // symbolic links only

    // A folder, or a symbolic link that leads to one.
    bool leadsToFolder() const {
        return kind == FileKind::directory || (kind == FileKind::symlink && linkTarget == LinkTarget::directory);
    }
    // A dot name that is not exempt, or the hidden flag.
    bool isHidden() const;
    bool isDataless() const { return (flags & datalessFlag) != 0; }
    // The name begins with "._" and is longer than that.
    bool looksLikeAppleDoubleSidecar() const;
    // For "._x…" the name without "._"; none otherwise.
    std::optional<std::string> partnerName() const;
    FileItem markedAsAppleDoubleSidecar() const;

    bool operator==(const FileItem&) const = default;
};

}  // namespace zorvik::filekitcore

template <>
struct std::hash<zorvik::filekitcore::FileID> {
    std::size_t operator()(const zorvik::filekitcore::FileID& id) const noexcept;
};
template <>
struct std::hash<zorvik::filekitcore::FileTimestamp> {
    std::size_t operator()(const zorvik::filekitcore::FileTimestamp& t) const noexcept;
};
template <>
struct std::hash<zorvik::filekitcore::FileItem> {
    std::size_t operator()(const zorvik::filekitcore::FileItem& item) const noexcept;
};
