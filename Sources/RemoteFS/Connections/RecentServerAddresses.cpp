#include "RemoteFS/Connections/RecentServerAddresses.h"

#include "RemoteFS/Connections/StoredJSONSupport.h"

#include "FileKitCore/HashCombine.h"
#include "FileKitCore/Text/UnicodeText.h"

#include <algorithm>

namespace zorvik::remotefs {

namespace unicode = filekitcore::unicode;
namespace sj = stored_json;

std::optional<RecentServerAddress> RecentServerAddress::decode(const nlohmann::json& json) {
    if (!json.is_object()) return std::nullopt;
    auto host = sj::requiredString(json, "host");
    auto kindText = sj::requiredString(json, "kind");
    auto port = sj::optionalInt(json, "port");
    auto share = sj::optionalString(json, "share");
    auto user = sj::optionalString(json, "user");
    if (!host || !kindText || !port || !share || !user) return std::nullopt;
    auto kind = serverKindFromText(*kindText);
    if (!kind) return std::nullopt;
    return RecentServerAddress{*kind, std::move(*host), std::move(*user), *port, std::move(*share)};
}

bool RecentServerAddress::operator==(const RecentServerAddress& o) const {
    return kind == o.kind && unicode::canonicallyEqual(host, o.host) && sj::sameText(user, o.user) && port == o.port &&
           sj::sameText(share, o.share);
}

bool RecentServerAddress::namesSameServer(const RecentServerAddress& o) const {
    return kind == o.kind && unicode::canonicallyEqual(unicode::lowercased(host), unicode::lowercased(o.host)) &&
           sj::sameText(user, o.user) && port == o.port && sj::sameText(share, o.share);
}

std::optional<std::vector<RecentServerAddress>> JSONCoding<std::vector<RecentServerAddress>>::decode(
    std::span<const std::uint8_t> bytes) {
    auto json = sj::parse(bytes);
    if (!json || !json->is_array()) return std::nullopt;
    std::vector<RecentServerAddress> list;
    for (const auto& element : *json) {
        auto address = RecentServerAddress::decode(element);
        if (!address) return std::nullopt;
        list.push_back(std::move(*address));
    }
    return list;
}

std::optional<JSONBytes> JSONCoding<std::vector<RecentServerAddress>>::encode(
    const std::vector<RecentServerAddress>& list) {
    auto json = nlohmann::json::array();
    for (const auto& address : list) {
        nlohmann::json element{{"host", address.host}, {"kind", serverKindText(address.kind)}};
        if (address.port) element["port"] = *address.port;
        if (address.share) element["share"] = *address.share;
        if (address.user) element["user"] = *address.user;
        json.push_back(std::move(element));
    }
    return sj::encode(json);
}

void RecentServerAddresses::record(const RecentServerAddress& address) const {
    auto list = slot_.load();
    std::erase_if(list, [&](const RecentServerAddress& entry) { return entry.namesSameServer(address); });
    list.insert(list.begin(), address);
    if (list.size() > limit) list.resize(limit);
    slot_.save(list);
}

}  // namespace zorvik::remotefs

std::size_t std::hash<zorvik::remotefs::RecentServerAddress>::operator()(
    const zorvik::remotefs::RecentServerAddress& a) const noexcept {
    namespace fk = zorvik::filekitcore;
    namespace sj = zorvik::remotefs::stored_json;
    std::size_t seed = 0;
    fk::hashField(seed, a.kind);
    fk::hashCombine(seed, fk::unicode::canonicalHash(a.host));
    fk::hashCombine(seed, sj::textHash(a.user));
    fk::hashCombine(seed, sj::optionalHash(a.port));
    fk::hashCombine(seed, sj::textHash(a.share));
    return seed;
}
