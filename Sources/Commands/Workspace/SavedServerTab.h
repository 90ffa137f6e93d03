#pragma once
// The saved form of a server tab: which server (a connection profile or an address), the folder it
// showed and its title; and its place among a pane's saved local tabs.

#include "FileKitCore/Text/DecodingError.h"
#include "FileKitCore/Uuid.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace zorvik::commands {

enum class SavedServerKind : std::uint8_t { sftp, smb };

// "sftp" or "smb".
std::string_view savedServerKindText(SavedServerKind kind);
std::optional<SavedServerKind> savedServerKindFromText(std::string_view text);

struct SavedServerAddress {
    std::string host;
    std::optional<std::string> user;
    std::optional<std::int64_t> port;
    std::optional<std::string> share;

    nlohmann::ordered_json encode() const;
    static std::expected<SavedServerAddress, filekitcore::DecodingError> decode(const nlohmann::json& json);
    bool operator==(const SavedServerAddress&) const = default;
};

struct SavedServerTab {
    SavedServerKind kind = SavedServerKind::sftp;
    std::optional<filekitcore::Uuid> profileID;
    std::optional<SavedServerAddress> address;
    std::string path;
    std::string title;

    // A profile or an address is enough to reconnect.
    bool isRestorable() const { return profileID.has_value() || address.has_value(); }

    // {"kind", "profileID" (upper-case UUID text), "address", "path", "title"}; absent members left out.
    nlohmann::ordered_json encode() const;
    static std::expected<SavedServerTab, filekitcore::DecodingError> decode(const nlohmann::json& json);
    bool operator==(const SavedServerTab&) const = default;
};

struct ServerTabSnapshot {
    // The number of saved local tabs in front of the server tab.
    std::int64_t before = 0;
    SavedServerTab server;

    nlohmann::ordered_json encode() const;
    static std::expected<ServerTabSnapshot, filekitcore::DecodingError> decode(const nlohmann::json& json);
    bool operator==(const ServerTabSnapshot&) const = default;
};

}  // namespace zorvik::commands

template <>
struct std::hash<zorvik::commands::SavedServerAddress> {
    std::size_t operator()(const zorvik::commands::SavedServerAddress& a) const noexcept;
};
template <>
struct std::hash<zorvik::commands::SavedServerTab> {
    std::size_t operator()(const zorvik::commands::SavedServerTab& t) const noexcept;
};
template <>
struct std::hash<zorvik::commands::ServerTabSnapshot> {
    std::size_t operator()(const zorvik::commands::ServerTabSnapshot& s) const noexcept;
};
