#pragma once
// Mounting SMB shares and reading which are mounted: the request, the mounted share, the error
// of mounting and the two interfaces the rest of the program sees.

#include "FileKitCore/Remote/SecretBytes.h"

#include <cstdint>
#include <expected>
#include <iosfwd>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace zorvik::netshares {

struct SMBMountRequest {
    std::string host;
    std::string share;
    std::string user;  // plain or with a domain; empty for a guest
    std::optional<std::int64_t> port;
    // Shared, never copied into a std::string; none when no password is to be sent.
    std::shared_ptr<const filekitcore::SecretBytes> password;

    // "SMBMountRequest(host: …, share: …, user: …, port: 445|nil, password: <redacted>|nil)".
    std::string description() const;
};
std::ostream& operator<<(std::ostream& out, const SMBMountRequest& request);

struct MountedShare {
    std::string mountPoint;  // the folder the share is reachable at
    std::string mntFrom;     // "//[userinfo@]host[:port]/share"
    std::int32_t fsid0 = 0;
    std::int32_t fsid1 = 0;
    std::optional<std::string> user;  // percent-decoded
    std::string host;                 // percent-decoded, without the port
    std::string share;                // percent-decoded

    struct Parts {
        std::optional<std::string> user;
        std::string host;
        std::string share;
        bool operator==(const Parts&) const = default;
    };
    // The parts of "//[user@]host[:port]/share"; none unless it starts with "//" and has a
    // non-empty host and share.
    static std::optional<Parts> parse(std::string_view mntFrom);

    bool operator==(const MountedShare&) const = default;
};

struct NetShareError {
    enum class Kind : std::uint8_t { other, authenticationFailed, shareNotFound, serverUnreachable, permissionDenied, cancelled };
    Kind kind = Kind::other;
    std::int32_t code = 0;  // for other only: an errno

    static NetShareError other(std::int32_t code) { return {Kind::other, code}; }
    static NetShareError authenticationFailed() { return {Kind::authenticationFailed, 0}; }
    static NetShareError shareNotFound() { return {Kind::shareNotFound, 0}; }
    static NetShareError serverUnreachable() { return {Kind::serverUnreachable, 0}; }
    static NetShareError permissionDenied() { return {Kind::permissionDenied, 0}; }
    static NetShareError cancelled() { return {Kind::cancelled, 0}; }

    // The case an errno stands for; any other errno is other(code).
    static NetShareError fromErrno(std::int32_t code);
    // "authenticationFailed", "other(EIO)" …
    std::string text() const;
    bool operator==(const NetShareError&) const = default;
};
std::ostream& operator<<(std::ostream& out, const NetShareError& error);

class ShareMounting {
public:
    virtual ~ShareMounting() = default;
    // Blocks until the share is mounted; a stop request cancels the mount.
    virtual std::expected<MountedShare, NetShareError> mount(const SMBMountRequest& request, std::stop_token stop) = 0;
    // Cancels every mount in flight.
    virtual void cancel() = 0;
};

class MountTableReading {
public:
    virtual ~MountTableReading() = default;
    // The mounted SMB shares; never blocks on a server.
    virtual std::vector<MountedShare> smbMounts() = 0;
};

}  // namespace zorvik::netshares
