#include "RemoteFS/Connections/KeychainAccount.h"

#include "RemoteFS/Connections/StoredJSONSupport.h"

#include "FileKitCore/HashCombine.h"
#include "FileKitCore/Text/UnicodeText.h"

namespace zorvik::remotefs {

namespace unicode = filekitcore::unicode;

std::string_view serverKindText(ServerKind kind) { return kind == ServerKind::smb ? "smb" : "sftp"; }

std::optional<ServerKind> serverKindFromText(std::string_view text) {
    if (text == "sftp") return ServerKind::sftp;
    if (text == "smb") return ServerKind::smb;
    return std::nullopt;
}

bool KeychainAccount::operator==(const KeychainAccount& other) const {
    return unicode::canonicallyEqual(server, other.server) && unicode::canonicallyEqual(user, other.user) &&
           port == other.port && kind == other.kind;
}

nlohmann::json KeychainAccount::encode() const {
    nlohmann::json json{{"server", server}, {"user", user}, {"port", port}};
    if (kind == ServerKind::smb) json["kind"] = "smb";
    return json;
}

std::optional<KeychainAccount> KeychainAccount::decode(const nlohmann::json& json) {
    namespace sj = stored_json;
    if (!json.is_object()) return std::nullopt;
    auto server = sj::requiredString(json, "server");
    auto user = sj::requiredString(json, "user");
    auto port = sj::requiredInt(json, "port");
    if (!server || !user || !port) return std::nullopt;
    ServerKind kind = ServerKind::sftp;
    if (const auto* k = sj::optionalMember(json, "kind")) {
        if (!k->is_string()) return std::nullopt;
        auto parsed = serverKindFromText(k->get_ref<const std::string&>());
        if (!parsed) return std::nullopt;
        kind = *parsed;
    }
    return KeychainAccount{std::move(*server), std::move(*user), *port, kind};
}

}  // namespace zorvik::remotefs

std::size_t std::hash<zorvik::remotefs::KeychainAccount>::operator()(
    const zorvik::remotefs::KeychainAccount& a) const noexcept {
    namespace fk = zorvik::filekitcore;
    std::size_t seed = 0;
    fk::hashCombine(seed, fk::unicode::canonicalHash(a.server));
    fk::hashCombine(seed, fk::unicode::canonicalHash(a.user));
    fk::hashField(seed, a.port);
    fk::hashField(seed, a.kind);
    return seed;
}
