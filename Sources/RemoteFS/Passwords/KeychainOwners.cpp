#include "RemoteFS/Passwords/KeychainOwners.h"

#include "RemoteFS/Connections/StoredJSONSupport.h"

#include "Platform/Log.h"
#include "Platform/UserDefaults.h"

#include <algorithm>

namespace zorvik::remotefs {

namespace sj = stored_json;

std::optional<KeychainOwners::Entry> JSONCoding<KeychainOwners::Entry>::decode(std::span<const std::uint8_t> bytes) {
    auto json = sj::parse(bytes);
    if (!json || !json->is_object()) return std::nullopt;
    const auto account = json->find("account");
    const auto owners = json->find("owners");
    if (account == json->end() || owners == json->end() || !owners->is_array()) return std::nullopt;
    auto decodedAccount = KeychainAccount::decode(*account);
    if (!decodedAccount) return std::nullopt;
    KeychainOwners::Entry entry{std::move(*decodedAccount), {}};
    for (const auto& owner : *owners) {
        if (!owner.is_string()) return std::nullopt;
        entry.owners.push_back(owner.get<std::string>());
    }
    return entry;
}

std::optional<JSONBytes> JSONCoding<KeychainOwners::Entry>::encode(const KeychainOwners::Entry& entry) {
    return sj::encode(nlohmann::json{{"account", entry.account.encode()}, {"owners", entry.owners}});
}

KeychainOwners::KeychainOwners(platform::UserDefaults* defaults, std::optional<SiblingKeychainOwners> sibling)
    : defaults_(defaults), sibling_(std::move(sibling)) {
    load();
}

void KeychainOwners::load() {
    if (defaults_ == nullptr) return;
    auto bytes = sj::storedData(*defaults_, defaultsKey);
    if (!bytes) return;
    auto elements = RawJSON::decodedElements<Entry>(*bytes);
    if (!elements) {
        sj::log().error("keychain owners unreadable, kept aside");
        UnreadableCopy::keep(*bytes, *defaults_, defaultsKey);
        return;
    }
    for (auto& element : *elements) {
        if (const auto* raw = element.rawBytes()) {
            rawEntries_.push_back(*raw);
            continue;
        }
        const Entry& entry = *element.decoded();
        for (const auto& text : entry.owners) {
            if (auto owner = PasswordOwner::fromText(text))
                table_[entry.account].insert(*owner);
            else
                foreignOwners_[entry.account].insert(text);
        }
    }
}

void KeychainOwners::persist() const {
    if (defaults_ == nullptr) return;
    std::unordered_set<KeychainAccount> accounts;
    for (const auto& [account, set] : table_) accounts.insert(account);
    for (const auto& [account, set] : foreignOwners_) accounts.insert(account);

    std::vector<std::pair<std::string, Entry>> keyed;
    for (const auto& account : accounts) {
        if (!isHeld(account)) continue;
        std::set<std::string> texts;
        if (auto it = table_.find(account); it != table_.end())
            for (const auto& owner : it->second) texts.insert(owner.text());
        if (auto it = foreignOwners_.find(account); it != foreignOwners_.end()) texts.insert(it->second.begin(), it->second.end());
        keyed.emplace_back(sortKey(account), Entry{account, {texts.begin(), texts.end()}});
    }
    std::ranges::sort(keyed, {}, &std::pair<std::string, Entry>::first);

    std::vector<StoredElement<Entry>> list;
    list.reserve(keyed.size() + rawEntries_.size());
    for (auto& [key, entry] : keyed) list.push_back(StoredElement<Entry>::value(std::move(entry)));
    for (const auto& raw : rawEntries_) list.push_back(StoredElement<Entry>::raw(raw));
    auto bytes = RawJSON::array(list);
    if (!bytes) {
        sj::log().error("keychain owners not encodable");
        return;
    }
    if (!defaults_->set(defaultsKey, std::move(*bytes))) sj::log().error("keychain owners not written");
}

std::string KeychainOwners::sortKey(const KeychainAccount& account) {
    return std::string(serverKindText(account.kind)) + "|" + account.server + "|" + account.user + "|" +
           std::to_string(account.port);
}

std::unordered_set<PasswordOwner> KeychainOwners::owners(const KeychainAccount& account) const {
    auto it = table_.find(account);
    return it == table_.end() ? std::unordered_set<PasswordOwner>{} : it->second;
}

bool KeychainOwners::isHeld(const KeychainAccount& account) const {
    auto known = table_.find(account);
    auto foreign = foreignOwners_.find(account);
    return (known != table_.end() && !known->second.empty()) ||
           (foreign != foreignOwners_.end() && !foreign->second.empty());
}

std::vector<KeychainAccount> KeychainOwners::accounts(const PasswordOwner& owner) const {
    std::vector<KeychainAccount> out;
    for (const auto& [account, set] : table_)
        if (set.contains(owner)) out.push_back(account);
    std::ranges::sort(out, {}, [](const KeychainAccount& a) { return sortKey(a); });
    return out;
}

void KeychainOwners::add(const PasswordOwner& owner, const KeychainAccount& account) {
    if (table_[account].insert(owner).second) persist();
}

void KeychainOwners::remove(const PasswordOwner& owner, const KeychainAccount& account) {
    auto it = table_.find(account);
    if (it == table_.end() || it->second.erase(owner) == 0) return;
    if (it->second.empty()) table_.erase(it);
    persist();
}

void KeychainOwners::adoptProfiles(const std::vector<std::pair<filekitcore::Uuid, KeychainAccount>>& pairs) {
    bool changed = false;
    for (const auto& [id, account] : pairs) changed |= table_[account].insert(PasswordOwner::profile(id)).second;
    if (changed) persist();
}

void KeychainOwners::adoptAtStart(
    const std::vector<std::pair<filekitcore::Uuid, std::optional<KeychainAccount>>>& pairs, ServerKind kind,
    bool complete) {
    bool changed = false;
    for (const auto& [id, account] : pairs) {
        if (!account) continue;
        if (table_[*account].insert(PasswordOwner::profile(id)).second) {
            foreignOwners_[*account].insert(std::string(unknownOwner));
            changed = true;
        }
    }
    if (complete) {
        std::unordered_map<filekitcore::Uuid, const std::optional<KeychainAccount>*> byID;
        for (const auto& [id, account] : pairs) byID.try_emplace(id, &account);
        for (auto it = table_.begin(); it != table_.end();) {
            if (it->first.kind != kind) {
                ++it;
                continue;
            }
            const auto stale = std::erase_if(it->second, [&](const PasswordOwner& owner) {
                const auto* id = owner.profileID();
                if (id == nullptr) return false;
                auto found = byID.find(*id);
                if (found == byID.end()) return true;
                const auto& profileAccount = *found->second;
                return profileAccount.has_value() && !(*profileAccount == it->first);
            });
            changed |= stale > 0;
            it = it->second.empty() ? table_.erase(it) : std::next(it);
        }
    }
    if (changed) persist();
}

bool KeychainOwners::hasUnknownOwner(const KeychainAccount& account) const {
    auto it = foreignOwners_.find(account);
    return it != foreignOwners_.end() && it->second.contains(std::string(unknownOwner));
}

void KeychainOwners::dropUnknownOwner(const KeychainAccount& account) {
    auto it = foreignOwners_.find(account);
    if (it == foreignOwners_.end() || it->second.erase(std::string(unknownOwner)) == 0) return;
    if (it->second.empty()) foreignOwners_.erase(it);
    persist();
}

void KeychainOwners::restoreUnknownOwner(const KeychainAccount& account) {
    if (foreignOwners_[account].insert(std::string(unknownOwner)).second) persist();
}

}  // namespace zorvik::remotefs
