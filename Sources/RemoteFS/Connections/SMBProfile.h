#pragma once
// A saved SMB server (SMBProfile), the rule for SMB login names (SMBUserRule) and the store of the
// saved list in the user defaults (SMBProfileStore).
//
// The store is tolerant: an element it cannot read stays in the stored array byte for byte, at
// its place, across every later save, and the caller learns that its list is not complete.

#include "RemoteFS/Connections/KeychainAccount.h"
#include "RemoteFS/Connections/StoredJSONElements.h"

#include "FileKitCore/Uuid.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zorvik::platform {
class UserDefaults;
}

namespace zorvik::remotefs {

// Carries no validation of its own: the profile form checks the fields first.
struct SMBProfile {
    filekitcore::Uuid id;
    std::string name;
    std::string host;
    std::string user;
    std::optional<int> port;
    bool savesPassword = false;
    std::optional<KeychainAccount> keychainAccount;

    // All seven fields; texts by canonical equivalence.
    bool operator==(const SMBProfile& other) const;
};

// Stored as {"host", "id" (upper case), "keychainAccount"?, "name", "port"?, "savesPassword", "user"}.
template <>
struct JSONCoding<SMBProfile> {
    static std::optional<SMBProfile> decode(std::span<const std::uint8_t> json);
    static std::optional<JSONBytes> encode(const SMBProfile& profile);
};

struct SMBUserRule {
    // Not empty, at most 256 bytes of valid UTF-8, no ":" and no control character, line or
    // paragraph separator. Blanks, "@", ";" and "\" are allowed ("DOMAIN\user", "DOMAIN;user").
    static bool isValid(std::string_view user);
};

class SMBProfileStore {
public:
    static constexpr std::string_view defaultKey = "smbConnectionProfiles";

    struct Loaded {
        std::vector<SMBProfile> profiles;
        bool complete = true;  // false when an element or a whole value was left unread
    };

    SMBProfileStore(platform::UserDefaults& defaults, std::string key) : defaults_(&defaults), key_(std::move(key)) {}

    Loaded loadChecked() const;
    std::vector<SMBProfile> load() const { return loadChecked().profiles; }
    // Replaces the readable part of the stored list with `profiles`; every element that did not
    // decode goes back at min(its index, length of the list so far).
    void save(const std::vector<SMBProfile>& profiles) const;

private:
    platform::UserDefaults* defaults_;
    std::string key_;
};

}  // namespace zorvik::remotefs

template <>
struct std::hash<zorvik::remotefs::SMBProfile> {
    std::size_t operator()(const zorvik::remotefs::SMBProfile& p) const noexcept;
};
