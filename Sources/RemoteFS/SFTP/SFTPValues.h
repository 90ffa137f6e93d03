#pragma once
// The plain values of the SFTP client: handles, attributes, directory entries, what the
// server announced about itself, file-system statistics, open flags and transfer identities.

#include "RemoteFS/SFTP/SFTPSessionError.h"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace zorvik::remotefs {

using SFTPBytes = std::vector<std::uint8_t>;

// An open file or folder on the server: the handle exactly as the server sent it
// (1 to RemoteFSLimits::maxHandleBytes bytes).
struct SFTPHandle {
    SFTPBytes bytes;
    bool operator==(const SFTPHandle&) const = default;
};

// The attributes of SFTP version 3. Every field is absent when the server did not send it or
// the client does not set it. A received value has uid and gid both present or both absent,
// and likewise atime and mtime; the writer leaves out a uid without gid or an atime without mtime.
struct SFTPAttributes {
    std::optional<std::uint64_t> size{};  // at most INT64_MAX when received
    std::optional<std::uint32_t> uid{};
    std::optional<std::uint32_t> gid{};
    std::optional<std::uint32_t> permissions{};  // mode bits as the server reports them
    std::optional<std::uint32_t> atime{};        // seconds since 1970-01-01 UTC
    std::optional<std::uint32_t> mtime{};        // seconds since 1970-01-01 UTC
    bool operator==(const SFTPAttributes&) const = default;
};

// One entry of a NAME reply. The file name is a name (READDIR) or a path (REALPATH, READLINK,
// expand-path); neither it nor the long name need be UTF-8.
struct SFTPNameEntry {
    SFTPBytes filename;
    SFTPAttributes attributes;
    SFTPBytes longname;  // the server's `ls -l` style line for the entry
    bool operator==(const SFTPNameEntry&) const = default;
};

// One extension named in VERSION; for the extensions the client knows, `data` is a version number.
struct SFTPExtensionPair {
    std::string name;
    std::string data;
    bool operator==(const SFTPExtensionPair&) const = default;
};

// The answer to limits@openssh.com. A field of 0 stands for no limit.
struct SFTPServerLimits {
    std::uint64_t maxPacketLength = 0;
    std::uint64_t maxReadLength = 0;
    std::uint64_t maxWriteLength = 0;
    std::uint64_t maxOpenHandles = 0;
    bool operator==(const SFTPServerLimits&) const = default;

    // From the raw data of the EXTENDED_REPLY; bytes after the 32nd are ignored.
    static std::expected<SFTPServerLimits, SFTPSessionError> decode(std::span<const std::uint8_t> data);
};

// What the handshake learned about the server.
struct SFTPServerInfo {
    std::uint32_t version = 3;
    std::unordered_map<std::string, std::string> extensions;  // name to data, every pair of VERSION
    // Present exactly when the server offered limits@openssh.com in version "1".
    std::optional<SFTPServerLimits> limits;
    bool operator==(const SFTPServerInfo&) const = default;
};

// The answer to statvfs@openssh.com, one field per wire field in wire order.
struct SFTPStatVFS {
    std::uint64_t blockSize = 0;        // f_bsize
    std::uint64_t fragmentSize = 0;     // f_frsize, the unit of the block counts
    std::uint64_t totalBlocks = 0;      // f_blocks
    std::uint64_t freeBlocks = 0;       // f_bfree
    std::uint64_t availableBlocks = 0;  // f_bavail, free for an unprivileged user
    std::uint64_t totalFiles = 0;       // f_files
    std::uint64_t freeFiles = 0;        // f_ffree
    std::uint64_t availableFiles = 0;   // f_favail
    std::uint64_t fileSystemID = 0;     // f_fsid
    std::uint64_t mountFlags = 0;       // f_flag
    std::uint64_t maxNameLength = 0;    // f_namemax

    // From the raw data of the EXTENDED_REPLY; bytes after the 88th are ignored.
    static std::expected<SFTPStatVFS, SFTPSessionError> decode(std::span<const std::uint8_t> data);
};

// The open flags of OPEN, a set over the raw value of the protocol.
struct SFTPOpenFlags {
    std::uint32_t rawValue = 0;

    static constexpr std::uint32_t readBit = 0x01;
    static constexpr std::uint32_t writeBit = 0x02;
    static constexpr std::uint32_t createBit = 0x08;
    static constexpr std::uint32_t exclusiveBit = 0x20;

    static constexpr SFTPOpenFlags read() { return {readBit}; }
    static constexpr SFTPOpenFlags write() { return {writeBit}; }
    static constexpr SFTPOpenFlags create() { return {createBit}; }
    static constexpr SFTPOpenFlags exclusive() { return {exclusiveBit}; }

    constexpr bool contains(SFTPOpenFlags other) const { return (rawValue & other.rawValue) == other.rawValue; }
    constexpr SFTPOpenFlags operator|(SFTPOpenFlags other) const { return {rawValue | other.rawValue}; }
    bool operator==(const SFTPOpenFlags&) const = default;
};

// The identity of one windowed transfer of a session: 1, 2, 3 and so on, never reused.
struct SFTPTransferID {
    std::uint64_t value = 0;
    bool operator==(const SFTPTransferID&) const = default;
};

// The lane of a request, in send order.
enum class SFTPRequestPriority { interactive, job, background, bulk };

}  // namespace zorvik::remotefs

template <>
struct std::hash<zorvik::remotefs::SFTPHandle> {
    std::size_t operator()(const zorvik::remotefs::SFTPHandle& h) const noexcept {
        return std::hash<std::string_view>{}(
            std::string_view(reinterpret_cast<const char*>(h.bytes.data()), h.bytes.size()));
    }
};

template <>
struct std::hash<zorvik::remotefs::SFTPTransferID> {
    std::size_t operator()(const zorvik::remotefs::SFTPTransferID& id) const noexcept {
        return std::hash<std::uint64_t>{}(id.value);
    }
};
