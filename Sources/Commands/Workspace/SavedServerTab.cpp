#include "Commands/Workspace/SavedServerTab.h"

#include "FileKitCore/HashCombine.h"

#include <nlohmann/json.hpp>

#include <cctype>

namespace zorvik::commands {

using filekitcore::DecodingError;
using Kind = DecodingError::Kind;

namespace {

// A member that may be missing or null (none), else must hold the expected type.
const nlohmann::json* optionalMember(const nlohmann::json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) return nullptr;
    return &*it;
}

std::expected<std::string, DecodingError> requiredString(const nlohmann::json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end()) return DecodingError::failure(Kind::keyNotFound, key, "missing");
    if (!it->is_string()) return DecodingError::failure(Kind::typeMismatch, key, "expected a string");
    return it->get<std::string>();
}


}  // namespace

std::string_view savedServerKindText(SavedServerKind kind) { return kind == SavedServerKind::sftp ? "sftp" : "smb"; }

std::optional<SavedServerKind> savedServerKindFromText(std::string_view text) {
    if (text == "sftp") return SavedServerKind::sftp;
    if (text == "smb") return SavedServerKind::smb;
    return std::nullopt;
}

nlohmann::ordered_json SavedServerAddress::encode() const {
    nlohmann::ordered_json j;
    j["host"] = host;
    if (user) j["user"] = *user;
    if (port) j["port"] = *port;
    if (share) j["share"] = *share;
    return j;
}

std::expected<SavedServerAddress, DecodingError> SavedServerAddress::decode(const nlohmann::json& json) {
    if (!json.is_object()) return DecodingError::failure(Kind::typeMismatch, "", "expected an object");
    auto host = requiredString(json, "host");
    if (!host) return std::unexpected(host.error());
    SavedServerAddress a{*host, std::nullopt, std::nullopt, std::nullopt};
    if (auto* v = optionalMember(json, "user")) {
        if (!v->is_string()) return DecodingError::failure(Kind::typeMismatch, "user", "expected a string");
        a.user = v->get<std::string>();
    }
    if (auto* v = optionalMember(json, "port")) {
        if (!v->is_number_integer() || (v->is_number_unsigned() && v->get<std::uint64_t>() > INT64_MAX))
            return DecodingError::failure(Kind::typeMismatch, "port", "expected an integer");
        a.port = v->get<std::int64_t>();
    }
    if (auto* v = optionalMember(json, "share")) {
        if (!v->is_string()) return DecodingError::failure(Kind::typeMismatch, "share", "expected a string");
        a.share = v->get<std::string>();
    }
    return a;
}

nlohmann::ordered_json SavedServerTab::encode() const {
    nlohmann::ordered_json j;
    j["kind"] = std::string(savedServerKindText(kind));
    if (profileID) j["profileID"] = profileID->upperText();
    if (address) j["address"] = address->encode();
    j["path"] = path;
    j["title"] = title;
    return j;
}

std::expected<SavedServerTab, DecodingError> SavedServerTab::decode(const nlohmann::json& json) {
    if (!json.is_object()) return DecodingError::failure(Kind::typeMismatch, "", "expected an object");
    auto kindText = requiredString(json, "kind");
    if (!kindText) return std::unexpected(kindText.error());
    auto kind = savedServerKindFromText(*kindText);
    if (!kind) return DecodingError::failure(Kind::dataCorrupted, "kind", "unknown server kind");
    SavedServerTab tab;
    tab.kind = *kind;
    if (auto* v = optionalMember(json, "profileID")) {
        std::optional<filekitcore::Uuid> id;
        if (v->is_string()) id = filekitcore::Uuid::parse(v->get<std::string>());
        if (!id) return DecodingError::failure(Kind::dataCorrupted, "profileID", "not a UUID");
        tab.profileID = id;
    }
    if (auto* v = optionalMember(json, "address")) {
        auto address = SavedServerAddress::decode(*v);
        if (!address) return std::unexpected(address.error());
        tab.address = std::move(*address);
    }
    auto path = requiredString(json, "path");
    if (!path) return std::unexpected(path.error());
    auto title = requiredString(json, "title");
    if (!title) return std::unexpected(title.error());
    tab.path = std::move(*path);
    tab.title = std::move(*title);
    return tab;
}

nlohmann::ordered_json ServerTabSnapshot::encode() const {
    nlohmann::ordered_json j;
    j["before"] = before;
    j["server"] = server.encode();
    return j;
}

std::expected<ServerTabSnapshot, DecodingError> ServerTabSnapshot::decode(const nlohmann::json& json) {
    if (!json.is_object()) return DecodingError::failure(Kind::typeMismatch, "", "expected an object");
    auto before = json.find("before");
    if (before == json.end()) return DecodingError::failure(Kind::keyNotFound, "before", "missing");
    if (!before->is_number_integer() || (before->is_number_unsigned() && before->get<std::uint64_t>() > INT64_MAX))
        return DecodingError::failure(Kind::typeMismatch, "before", "expected an integer");
    auto server = json.find("server");
    if (server == json.end()) return DecodingError::failure(Kind::keyNotFound, "server", "missing");
    auto tab = SavedServerTab::decode(*server);
    if (!tab) return std::unexpected(tab.error());
    return ServerTabSnapshot{before->get<std::int64_t>(), std::move(*tab)};
}

}  // namespace zorvik::commands

using namespace zorvik::filekitcore;

std::size_t std::hash<zorvik::commands::SavedServerAddress>::operator()(
    const zorvik::commands::SavedServerAddress& a) const noexcept {
    std::size_t seed = 0;
    hashField(seed, a.host);
    hashField(seed, a.user.value_or(std::string()));
    hashField(seed, a.user.has_value());
    hashField(seed, a.port.value_or(0));
    hashField(seed, a.port.has_value());
    hashField(seed, a.share.value_or(std::string()));
    hashField(seed, a.share.has_value());
    return seed;
}

std::size_t std::hash<zorvik::commands::SavedServerTab>::operator()(
    const zorvik::commands::SavedServerTab& t) const noexcept {
    std::size_t seed = static_cast<std::size_t>(t.kind);
    if (t.profileID) hashField(seed, *t.profileID);
    hashField(seed, t.profileID.has_value());
    if (t.address) hashField(seed, *t.address);
    hashField(seed, t.address.has_value());
    hashField(seed, t.path);
    hashField(seed, t.title);
    return seed;
}

std::size_t std::hash<zorvik::commands::ServerTabSnapshot>::operator()(
    const zorvik::commands::ServerTabSnapshot& s) const noexcept {
    std::size_t seed = 0;
    hashField(seed, s.before);
    hashField(seed, s.server);
    return seed;
}
