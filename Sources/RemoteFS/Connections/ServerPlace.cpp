#include "RemoteFS/Connections/ServerPlace.h"

#include "RemoteFS/Connections/StoredJSONSupport.h"

#include "FileKitCore/HashCombine.h"
#include "FileKitCore/Text/UnicodeText.h"

namespace zorvik::remotefs {

namespace unicode = filekitcore::unicode;
namespace sj = stored_json;

namespace {
std::optional<std::string> composed(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    return unicode::nfc(*text);
}
}  // namespace

ServerPlace::ServerPlace(filekitcore::Uuid id, std::string name, std::optional<std::string> share, std::string path)
    : id_(id), name_(std::move(name)), share_(composed(share)), path_(unicode::nfc(path)) {}

void ServerPlace::setShare(std::optional<std::string> share) { share_ = composed(share); }

void ServerPlace::setPath(std::string path) { path_ = unicode::nfc(path); }

bool ServerPlace::operator==(const ServerPlace& o) const {
    return id_ == o.id_ && unicode::canonicallyEqual(name_, o.name_) && sj::sameText(share_, o.share_) &&
           unicode::canonicallyEqual(path_, o.path_);
}

std::optional<ServerPlace> JSONCoding<ServerPlace>::decode(std::span<const std::uint8_t> bytes) {
    auto json = sj::parse(bytes);
    if (!json || !json->is_object()) return std::nullopt;
    auto id = sj::requiredUuid(*json, "id");
    auto name = sj::requiredString(*json, "name");
    auto share = sj::optionalString(*json, "share");
    auto path = sj::requiredString(*json, "path");
    if (!id || !name || !share || !path) return std::nullopt;
    return ServerPlace(*id, std::move(*name), std::move(*share), std::move(*path));
}

std::optional<JSONBytes> JSONCoding<ServerPlace>::encode(const ServerPlace& place) {
    nlohmann::json json{{"id", place.id().upperText()}, {"name", place.name()}, {"path", place.path()}};
    if (place.share()) json["share"] = *place.share();
    return sj::encode(json);
}

}  // namespace zorvik::remotefs

std::size_t std::hash<zorvik::remotefs::ServerPlace>::operator()(const zorvik::remotefs::ServerPlace& p) const noexcept {
    namespace fk = zorvik::filekitcore;
    std::size_t seed = 0;
    fk::hashField(seed, p.id());
    fk::hashCombine(seed, fk::unicode::canonicalHash(p.name()));
    fk::hashCombine(seed, zorvik::remotefs::stored_json::textHash(p.share()));
    fk::hashCombine(seed, fk::unicode::canonicalHash(p.path()));
    return seed;
}
