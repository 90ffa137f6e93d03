#pragma once
// A saved SFTP server (ConnectionProfile) and the store of the saved list in the user defaults
// (ConnectionStore).

#include "RemoteFS/Connections/KeychainAccount.h"

#include "FileKitCore/Remote/ServerPathMap.h"
#include "FileKitCore/Uuid.h"

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zorvik::platform {
class UserDefaults;
}

namespace zorvik::remotefs {

// Holds exactly what it was given or what was stored: nothing is checked, trimmed or normalised
// here. The connection window checks entries; connecting checks host, user, port, key and jump host.
struct ConnectionProfile {
    filekitcore::Uuid id;  // the identity; also the key of the profile's server places
    std::string name;
    std::string host;
    std::optional<std::string> user;
    std::optional<int> port;
    std::optional<std::string> startDirectory;
    std::optional<std::string> identityFile;
    std::optional<std::string> jumpHost;
    bool savesPassword = false;
    std::optional<KeychainAccount> keychainAccount;
    std::vector<filekitcore::ServerPathMapEntry> pathMap;

    // All fields in order; texts by canonical equivalence.
    bool operator==(const ConnectionProfile& other) const;

    // Absent optionals and an empty path map are left out; the id in upper case.
    nlohmann::json encode() const;
    // Unknown keys are ignored; null counts as absent for optional keys.
    static std::optional<ConnectionProfile> decode(const nlohmann::json& json);
};

class ConnectionStore {
public:
    static constexpr std::string_view defaultKey = "connectionProfiles";

    struct Loaded {
        std::vector<ConnectionProfile> profiles;
        bool complete = true;  // false when an unreadable list was kept aside, now or earlier
    };

    ConnectionStore(platform::UserDefaults& defaults, std::string key) : defaults_(&defaults), key_(std::move(key)) {}

    // The stored list. When it does not decode as a whole (one bad profile is enough), its bytes
    // are copied to key + ".unreadable" and the list is empty; the key itself is left alone.
    Loaded loadChecked() const;
    std::vector<ConnectionProfile> load() const { return loadChecked().profiles; }
    // Replaces the stored list; an encoding failure is logged and leaves the stored value as it was.
    void save(const std::vector<ConnectionProfile>& profiles) const;

private:
    platform::UserDefaults* defaults_;
    std::string key_;
};

}  // namespace zorvik::remotefs

template <>
struct std::hash<zorvik::remotefs::ConnectionProfile> {
    std::size_t operator()(const zorvik::remotefs::ConnectionProfile& p) const noexcept;
};
