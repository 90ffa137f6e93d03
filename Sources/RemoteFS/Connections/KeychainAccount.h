#pragma once
// Which kind of server a saved password or profile belongs to, and the account under which one
// server password is saved.

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zorvik::remotefs {

enum class ServerKind : std::uint8_t { sftp, smb };

// "sftp" or "smb".
std::string_view serverKindText(ServerKind kind);
std::optional<ServerKind> serverKindFromText(std::string_view text);

struct KeychainAccount {
    std::string server;
    std::string user;
    int port = 0;
    ServerKind kind = ServerKind::sftp;

    // Texts compare by canonical equivalence (a precomposed and a decomposed form are equal).
    bool operator==(const KeychainAccount& other) const;

    // {"server", "user", "port"} and "kind" only for SMB accounts.
    nlohmann::json encode() const;
    // "server", "user" (strings) and "port" (integer) required; "kind" optional, sftp when missing.
    static std::optional<KeychainAccount> decode(const nlohmann::json& json);
};

}  // namespace zorvik::remotefs

template <>
struct std::hash<zorvik::remotefs::KeychainAccount> {
    std::size_t operator()(const zorvik::remotefs::KeychainAccount& a) const noexcept;
};
