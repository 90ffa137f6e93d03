#include "RemoteFS/Connections/SMBProfile.h"

#include "RemoteFS/Connections/StoredJSONSupport.h"

#include "FileKitCore/HashCombine.h"
#include "FileKitCore/Text/UnicodeText.h"
#include "Platform/Log.h"
#include "Platform/UserDefaults.h"

#include <unicode/uchar.h>

#include <algorithm>

namespace zorvik::remotefs {

namespace unicode = filekitcore::unicode;
namespace sj = stored_json;

bool SMBProfile::operator==(const SMBProfile& o) const {
    return id == o.id && unicode::canonicallyEqual(name, o.name) && unicode::canonicallyEqual(host, o.host) &&
           unicode::canonicallyEqual(user, o.user) && port == o.port && savesPassword == o.savesPassword &&
           keychainAccount == o.keychainAccount;
}

std::optional<SMBProfile> JSONCoding<SMBProfile>::decode(std::span<const std::uint8_t> bytes) {
    auto json = sj::parse(bytes);
    if (!json || !json->is_object()) return std::nullopt;
    auto id = sj::requiredUuid(*json, "id");
    auto name = sj::requiredString(*json, "name");
    auto host = sj::requiredString(*json, "host");
    auto user = sj::requiredString(*json, "user");
    auto port = sj::optionalInt(*json, "port");
    auto savesPassword = sj::requiredBool(*json, "savesPassword");
    if (!id || !name || !host || !user || !port || !savesPassword) return std::nullopt;
    SMBProfile profile{*id, std::move(*name), std::move(*host), std::move(*user), *port, *savesPassword, std::nullopt};
    if (const auto* account = sj::optionalMember(*json, "keychainAccount")) {
        profile.keychainAccount = KeychainAccount::decode(*account);
        if (!profile.keychainAccount) return std::nullopt;
    }
    return profile;
}

std::optional<JSONBytes> JSONCoding<SMBProfile>::encode(const SMBProfile& profile) {
    nlohmann::json json{{"host", profile.host},
                        {"id", profile.id.upperText()},
                        {"name", profile.name},
                        {"savesPassword", profile.savesPassword},
                        {"user", profile.user}};
    if (profile.port) json["port"] = *profile.port;
    if (profile.keychainAccount) json["keychainAccount"] = profile.keychainAccount->encode();
    return sj::encode(json);
}

bool SMBUserRule::isValid(std::string_view user) {
    if (user.empty() || user.size() > 256) return false;
    const auto codePoints = unicode::codePoints(user);
    if (!codePoints) return false;
    return std::none_of(codePoints->begin(), codePoints->end(), [](char32_t c) {
        const auto type = u_charType(static_cast<UChar32>(c));
        return c == U':' || type == U_CONTROL_CHAR || type == U_LINE_SEPARATOR || type == U_PARAGRAPH_SEPARATOR;
    });
}

SMBProfileStore::Loaded SMBProfileStore::loadChecked() const {
    Loaded loaded;
    std::size_t unreadable = 0;
    if (auto stored = sj::storedData(*defaults_, key_)) {
        auto elements = RawJSON::decodedElements<SMBProfile>(*stored);
        if (!elements) {
            sj::log().error("smb profiles unreadable, kept aside");
            UnreadableCopy::keep(*stored, *defaults_, key_);
            return {{}, false};
        }
        for (auto& element : *elements) {
            if (const auto* profile = element.decoded())
                loaded.profiles.push_back(*profile);
            else
                ++unreadable;
        }
    }
    if (unreadable > 0) sj::log().error("{} smb profile(s) unreadable, kept as they are", unreadable);
    loaded.complete = unreadable == 0 && !sj::storedData(*defaults_, UnreadableCopy::keyFor(key_));
    return loaded;
}

void SMBProfileStore::save(const std::vector<SMBProfile>& profiles) const {
    std::vector<StoredElement<SMBProfile>> list;
    list.reserve(profiles.size());
    for (const auto& profile : profiles) list.push_back(StoredElement<SMBProfile>::value(profile));

    if (auto stored = sj::storedData(*defaults_, key_)) {
        if (auto old = RawJSON::decodedElements<SMBProfile>(*stored)) {
            for (std::size_t i = 0; i < old->size(); ++i) {
                auto& element = (*old)[i];
                if (element.rawBytes() == nullptr) continue;
                const auto at = static_cast<std::ptrdiff_t>(std::min(i, list.size()));
                list.insert(list.begin() + at, std::move(element));
            }
        } else {
            sj::log().error("smb profiles unreadable before save, kept aside");
            UnreadableCopy::keep(*stored, *defaults_, key_);
        }
    }

    auto bytes = RawJSON::array(list);
    if (!bytes) {
        sj::log().error("smb profiles not encodable");
        return;
    }
    (void)defaults_->set(key_, std::move(*bytes));
}

}  // namespace zorvik::remotefs

std::size_t std::hash<zorvik::remotefs::SMBProfile>::operator()(const zorvik::remotefs::SMBProfile& p) const noexcept {
    namespace fk = zorvik::filekitcore;
    std::size_t seed = 0;
    fk::hashField(seed, p.id);
    fk::hashCombine(seed, fk::unicode::canonicalHash(p.name));
    fk::hashCombine(seed, fk::unicode::canonicalHash(p.host));
    fk::hashCombine(seed, fk::unicode::canonicalHash(p.user));
    fk::hashCombine(seed, zorvik::remotefs::stored_json::optionalHash(p.port));
    fk::hashField(seed, p.savesPassword);
    fk::hashCombine(seed, zorvik::remotefs::stored_json::optionalHash(p.keychainAccount));
    return seed;
}
