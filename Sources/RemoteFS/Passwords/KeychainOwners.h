#pragma once
// The book of who relies on each saved server password, kept under "keychainOwners" in the user
// defaults, so that a password is deleted only when nobody needs it any more.
//
// Owner texts this build does not understand (among them the marker "unknown": a user of the
// password that the book cannot name) count as owners and are written back unchanged; stored
// entries that do not decode are carried along byte for byte after the readable ones. Every change
// is written through at once. Used on the main thread only.

#include "RemoteFS/Connections/KeychainAccount.h"
#include "RemoteFS/Connections/StoredJSONElements.h"
#include "RemoteFS/Passwords/PasswordOwner.h"
#include "RemoteFS/Passwords/SiblingKeychainOwners.h"

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace zorvik::platform {
class UserDefaults;
}

namespace zorvik::remotefs {

class KeychainOwners {
public:
    static constexpr std::string_view defaultsKey = "keychainOwners";
    static constexpr std::string_view unknownOwner = "unknown";

    // One stored element: the account and its owner texts.
    struct Entry {
        KeychainAccount account;
        std::vector<std::string> owners;
        bool operator==(const Entry&) const = default;
    };

    // Loads the book from `defaults` (nothing is read or written without one).
    explicit KeychainOwners(platform::UserDefaults* defaults, std::optional<SiblingKeychainOwners> sibling = std::nullopt);

    // The recorded owners this build understands; foreign texts are not part of it.
    std::unordered_set<PasswordOwner> owners(const KeychainAccount& account) const;
    // Some owner, known or foreign, is recorded.
    bool isHeld(const KeychainAccount& account) const;
    // The accounts the owner is recorded for, in the book's sort order.
    std::vector<KeychainAccount> accounts(const PasswordOwner& owner) const;

    void add(const PasswordOwner& owner, const KeychainAccount& account);
    void remove(const PasswordOwner& owner, const KeychainAccount& account);
    void adoptProfiles(const std::vector<std::pair<filekitcore::Uuid, KeychainAccount>>& pairs);
    // Run at start with the profiles of one kind just loaded. A profile new to the book is recorded
    // with "unknown" beside it. With `complete` (every profile of the kind was readable), profile
    // owners whose profile is gone or points at another account are dropped.
    void adoptAtStart(const std::vector<std::pair<filekitcore::Uuid, std::optional<KeychainAccount>>>& pairs,
                      ServerKind kind, bool complete);

    bool hasUnknownOwner(const KeychainAccount& account) const;
    void dropUnknownOwner(const KeychainAccount& account);
    void restoreUnknownOwner(const KeychainAccount& account);

    const std::optional<SiblingKeychainOwners>& sibling() const { return sibling_; }

    // kind "|" server "|" user "|" port: the order of the stored entries.
    static std::string sortKey(const KeychainAccount& account);

private:
    void load();
    void persist() const;

    platform::UserDefaults* defaults_;
    std::optional<SiblingKeychainOwners> sibling_;
    std::unordered_map<KeychainAccount, std::unordered_set<PasswordOwner>> table_;
    std::unordered_map<KeychainAccount, std::set<std::string>> foreignOwners_;
    std::vector<JSONBytes> rawEntries_;
};

// {"account": the account's coding, "owners": [texts]}; both required.
template <>
struct JSONCoding<KeychainOwners::Entry> {
    static std::optional<KeychainOwners::Entry> decode(std::span<const std::uint8_t> json);
    static std::optional<JSONBytes> encode(const KeychainOwners::Entry& entry);
};

}  // namespace zorvik::remotefs
