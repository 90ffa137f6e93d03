#pragma once
// The packet types and status codes of SFTP version 3.

#include <cstdint>
#include <optional>

namespace zorvik::remotefs {

enum class SFTPPacketType : std::uint8_t {
    init = 1,
    version = 2,
    open = 3,
    close = 4,
    read = 5,
    write = 6,
    lstat = 7,
    fstat = 8,
    setstat = 9,
    fsetstat = 10,
    opendir = 11,
    readdir = 12,
    remove = 13,
    mkdir = 14,
    rmdir = 15,
    realpath = 16,
    stat = 17,
    rename = 18,
    readlink = 19,
    symlink = 20,
    status = 101,
    handle = 102,
    data = 103,
    name = 104,
    attrs = 105,
    extended = 200,
    extendedReply = 201,
};

// The packet type of a type byte, or none for a value outside the protocol.
constexpr std::optional<SFTPPacketType> packetTypeFrom(std::uint8_t byte) {
    if ((byte >= 1 && byte <= 20) || (byte >= 101 && byte <= 105) || byte == 200 || byte == 201)
        return static_cast<SFTPPacketType>(byte);
    return std::nullopt;
}

// The codes of a STATUS reply. A server may send any other value; it passes unchanged.
namespace SFTPStatusCode {
inline constexpr std::uint32_t ok = 0;
inline constexpr std::uint32_t eof = 1;
inline constexpr std::uint32_t noSuchFile = 2;
inline constexpr std::uint32_t permissionDenied = 3;
inline constexpr std::uint32_t failure = 4;
inline constexpr std::uint32_t badMessage = 5;
inline constexpr std::uint32_t noConnection = 6;
inline constexpr std::uint32_t connectionLost = 7;
inline constexpr std::uint32_t opUnsupported = 8;
}  // namespace SFTPStatusCode

}  // namespace zorvik::remotefs
