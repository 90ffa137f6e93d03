#include "RemoteFS/Passwords/SiblingKeychainOwners.h"

#include "RemoteFS/Connections/ConnectionProfile.h"
#include "RemoteFS/Connections/KeychainAccount.h"
#include "RemoteFS/Connections/RecentServerAddresses.h"
#include "RemoteFS/Connections/SMBProfile.h"
#include "RemoteFS/Connections/StoredJSONSupport.h"

#include "FileKitCore/Text/UnicodeText.h"
#include "Platform/UserDefaults.h"

#include <utility>

namespace zorvik::remotefs {

namespace sj = stored_json;
namespace unicode = filekitcore::unicode;

namespace {



using SiblingMatcher = std::optional<bool> (*)(std::span<const std::uint8_t>, const KeychainAccount&);

// One stored array of the other edition: `matches` answers for each element whether it holds the
// account, or none when the element does not decode (a doubt: held). An empty value holds nothing.
bool holdsIn(const platform::DefaultsValue& value, SiblingMatcher matches, const KeychainAccount& account) {
    const auto* data = value.as<platform::DefaultsData>();
    if (data == nullptr) return true;
    if (data->empty()) return false;
    auto elements = RawJSON::elements(*data);
    if (!elements) return true;
    for (const auto& element : *elements) {
        auto match = matches(element, account);
        if (!match || *match) return true;
    }
    return false;
}

std::optional<bool> accountIn(std::span<const std::uint8_t> bytes, const KeychainAccount& account) {
    auto json = sj::parse(bytes);
    if (!json || !json->is_object()) return std::nullopt;
    auto stored = json->find("account");
    if (stored == json->end()) return std::nullopt;
    auto decoded = KeychainAccount::decode(*stored);
    if (!decoded) return std::nullopt;
    return *decoded == account;
}

std::optional<bool> profileHolds(std::span<const std::uint8_t> bytes, const KeychainAccount& account) {
    auto json = sj::parse(bytes);
    if (!json) return std::nullopt;
    auto profile = ConnectionProfile::decode(*json);
    if (!profile) return std::nullopt;
    return profile->keychainAccount && *profile->keychainAccount == account;
}

std::optional<bool> smbProfileHolds(std::span<const std::uint8_t> bytes, const KeychainAccount& account) {
    auto profile = JSONCoding<SMBProfile>::decode(bytes);
    if (!profile) return std::nullopt;
    return profile->keychainAccount && *profile->keychainAccount == account;
}

std::optional<bool> addressHolds(std::span<const std::uint8_t> bytes, const KeychainAccount& account) {
    auto json = sj::parse(bytes);
    if (!json) return std::nullopt;
    auto address = RecentServerAddress::decode(*json);
    if (!address) return std::nullopt;
    const std::string host = unicode::lowercased(address->host);
    const std::string server = unicode::lowercased(account.server);
    const bool sameServer = server == host || server.starts_with(host + ".");
    return address->kind == account.kind && sameServer && (!address->user || *address->user == account.user) &&
           (!address->port || *address->port == account.port);
}

}  // namespace

bool SiblingKeychainOwners::holds(const KeychainAccount& account) const {
    auto contents = platform::UserDefaults::readContents(file_);
    if (!contents) return true;
    if (contents->empty()) return false;

    const std::pair<const char*, SiblingMatcher> keys[] = {
        {"keychainOwners", accountIn},
        {"connectionProfiles", profileHolds},
        {"smbConnectionProfiles", smbProfileHolds},
        {"recentServerAddresses", addressHolds},
    };
    for (const auto& [key, matches] : keys) {
        auto value = contents->find(key);
        if (value != contents->end() && holdsIn(value->second, matches, account)) return true;
    }
    return false;
}

}  // namespace zorvik::remotefs
