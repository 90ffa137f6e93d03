#include "RemoteFS/Connections/ConnectionProfile.h"

#include "RemoteFS/Connections/StoredJSONSupport.h"

#include "FileKitCore/HashCombine.h"
#include "FileKitCore/Text/DecodingError.h"
#include "FileKitCore/Text/UnicodeText.h"
#include "Platform/Log.h"
#include "Platform/UserDefaults.h"

namespace zorvik::remotefs {

namespace unicode = filekitcore::unicode;
namespace sj = stored_json;

namespace {

void putIfPresent(nlohmann::json& json, const char* key, const std::optional<std::string>& value) {
    if (value) json[key] = *value;
}

}  // namespace

bool ConnectionProfile::operator==(const ConnectionProfile& o) const {
    return id == o.id && unicode::canonicallyEqual(name, o.name) && unicode::canonicallyEqual(host, o.host) &&
           sj::sameText(user, o.user) && port == o.port && sj::sameText(startDirectory, o.startDirectory) &&
           sj::sameText(identityFile, o.identityFile) && sj::sameText(jumpHost, o.jumpHost) &&
           savesPassword == o.savesPassword && keychainAccount == o.keychainAccount && pathMap == o.pathMap;
}

nlohmann::json ConnectionProfile::encode() const {
    nlohmann::json json{{"id", id.upperText()}, {"name", name}, {"host", host}};
    putIfPresent(json, "user", user);
    if (port) json["port"] = *port;
    putIfPresent(json, "startDirectory", startDirectory);
    putIfPresent(json, "identityFile", identityFile);
    putIfPresent(json, "jumpHost", jumpHost);
    json["savesPassword"] = savesPassword;
    if (keychainAccount) json["keychainAccount"] = keychainAccount->encode();
    if (!pathMap.empty()) {
        auto rows = nlohmann::json::array();
        for (const auto& row : pathMap) rows.push_back(row.encode());
        json["pathMap"] = std::move(rows);
    }
    return json;
}

std::optional<ConnectionProfile> ConnectionProfile::decode(const nlohmann::json& json) {
    if (!json.is_object()) return std::nullopt;
    auto id = sj::requiredUuid(json, "id");
    auto name = sj::requiredString(json, "name");
    auto host = sj::requiredString(json, "host");
    auto user = sj::optionalString(json, "user");
    auto port = sj::optionalInt(json, "port");
    auto startDirectory = sj::optionalString(json, "startDirectory");
    auto identityFile = sj::optionalString(json, "identityFile");
    auto jumpHost = sj::optionalString(json, "jumpHost");
    auto savesPassword = sj::requiredBool(json, "savesPassword");
    if (!id || !name || !host || !user || !port || !startDirectory || !identityFile || !jumpHost || !savesPassword)
        return std::nullopt;
    ConnectionProfile profile{*id,
                              std::move(*name),
                              std::move(*host),
                              std::move(*user),
                              *port,
                              std::move(*startDirectory),
                              std::move(*identityFile),
                              std::move(*jumpHost),
                              *savesPassword,
                              std::nullopt,
                              {}};
    if (const auto* account = sj::optionalMember(json, "keychainAccount")) {
        profile.keychainAccount = KeychainAccount::decode(*account);
        if (!profile.keychainAccount) return std::nullopt;
    }
    if (const auto* rows = sj::optionalMember(json, "pathMap")) {
        if (!rows->is_array()) return std::nullopt;
        for (const auto& row : *rows) {
            auto entry = filekitcore::ServerPathMapEntry::decode(row);
            if (!entry) return std::nullopt;
            profile.pathMap.push_back(std::move(*entry));
        }
    }
    return profile;
}

ConnectionStore::Loaded ConnectionStore::loadChecked() const {
    const std::string asideKey = UnreadableCopy::keyFor(key_);
    auto aside = defaults_->data(asideKey);
    const bool complete = !aside || aside->empty();

    auto stored = defaults_->data(key_);
    if (!stored) return {{}, complete};

    Loaded loaded{{}, complete};
    auto json = sj::parse(*stored);
    bool readable = json && json->is_array();
    if (readable) {
        for (const auto& element : *json) {
            auto profile = ConnectionProfile::decode(element);
            if (!profile) {
                readable = false;
                break;
            }
            loaded.profiles.push_back(std::move(*profile));
        }
    }
    if (readable) return loaded;

    sj::log().error("connection profiles unreadable, kept aside");
    // The latest unreadable list is kept; an empty value never displaces a copy of real data.
    if (!stored->empty() || complete) (void)defaults_->set(asideKey, *stored);
    return {{}, false};
}

void ConnectionStore::save(const std::vector<ConnectionProfile>& profiles) const {
    auto list = nlohmann::json::array();
    for (const auto& profile : profiles) list.push_back(profile.encode());
    auto bytes = sj::encode(list);
    if (!bytes) {
        sj::log().error("connection profiles not encodable");
        return;
    }
    (void)defaults_->set(key_, std::move(*bytes));
}

}  // namespace zorvik::remotefs

std::size_t std::hash<zorvik::remotefs::ConnectionProfile>::operator()(
    const zorvik::remotefs::ConnectionProfile& p) const noexcept {
    namespace fk = zorvik::filekitcore;
    namespace sj = zorvik::remotefs::stored_json;
    std::size_t seed = 0;
    fk::hashField(seed, p.id);
    fk::hashCombine(seed, fk::unicode::canonicalHash(p.name));
    fk::hashCombine(seed, fk::unicode::canonicalHash(p.host));
    fk::hashCombine(seed, sj::textHash(p.user));
    fk::hashCombine(seed, sj::optionalHash(p.port));
    fk::hashCombine(seed, sj::textHash(p.startDirectory));
    fk::hashCombine(seed, sj::textHash(p.identityFile));
    fk::hashCombine(seed, sj::textHash(p.jumpHost));
    fk::hashField(seed, p.savesPassword);
    fk::hashCombine(seed, sj::optionalHash(p.keychainAccount));
    for (const auto& row : p.pathMap) fk::hashField(seed, row);
    return seed;
}
