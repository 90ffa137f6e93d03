#include "FileKitCore/Remote/ServerPathMap.h"

#include "FileKitCore/HashCombine.h"
#include "FileKitCore/JSONFields.h"

#include <cerrno>
#include <unordered_set>

namespace zorvik::filekitcore {

nlohmann::json ServerPathMapEntry::encode() const { return nlohmann::json{{"zorvik", zorvik}, {"server", server}}; }

std::expected<ServerPathMapEntry, DecodingError> ServerPathMapEntry::decode(const nlohmann::json& json) {
    namespace jf = json_fields;
    auto obj = jf::object(json, "");
    if (!obj) return std::unexpected(obj.error());
    auto zorvik = jf::stringMember(json, "", "zorvik");
    if (!zorvik) return std::unexpected(zorvik.error());
    auto server = jf::stringMember(json, "", "server");
    if (!server) return std::unexpected(server.error());
    return ServerPathMapEntry{std::move(*zorvik), std::move(*server)};
}

std::optional<ServerPathMapRules::Reason> ServerPathMapRules::reason(std::string_view path) {
    if (path.empty()) return Reason::notAbsolute;
    if (path.find_first_of(std::string_view("\0\n\r", 3)) != std::string_view::npos)
        return Reason::forbiddenCharacter;
    auto isEdgeSpace = [](char c) { return c == ' ' || c == '\t'; };
    if (isEdgeSpace(path.front()) || isEdgeSpace(path.back())) return Reason::edgeWhitespace;
    if (path.front() != '/') return Reason::notAbsolute;
    if (path.size() > maxPathBytes) return Reason::tooLong;
    if (path == "/") return std::nullopt;
    if (path.back() == '/') return Reason::notNormalized;
    std::size_t start = 1;
    while (start <= path.size()) {
        std::size_t slash = path.find('/', start);
        if (slash == std::string_view::npos) slash = path.size();
        std::string_view part = path.substr(start, slash - start);
        if (part.empty() || part == "." || part == "..") return Reason::notNormalized;
        start = slash + 1;
    }
    return std::nullopt;
}

std::optional<ServerPathMapRules::Issue> ServerPathMapRules::firstIssue(std::span<const ServerPathMapEntry> entries) {
    if (entries.size() > maxEntries) return Issue{maxEntries, Side::zorvik, Reason::tooMany};
    std::unordered_set<std::string_view> seen;
    for (std::size_t row = 0; row < entries.size(); ++row) {
        const auto& e = entries[row];
        if (auto r = reason(e.zorvik)) return Issue{row, Side::zorvik, *r};
        if (auto r = reason(e.server)) return Issue{row, Side::server, *r};
        if (!seen.insert(e.zorvik).second) return Issue{row, Side::zorvik, Reason::duplicate};
    }
    return std::nullopt;
}

ServerFolderCheck ServerFolderProbe::fromErrno(std::optional<std::int32_t> errnoValue) {
    if (errnoValue && (*errnoValue == ENOENT || *errnoValue == ENOTDIR)) return ServerFolderCheck::missing;
    return ServerFolderCheck::unknown;
}

}  // namespace zorvik::filekitcore

using namespace zorvik::filekitcore;

std::size_t std::hash<ServerPathMapEntry>::operator()(const ServerPathMapEntry& e) const noexcept {
    std::size_t seed = 0;
    hashField(seed, e.zorvik);
    hashField(seed, e.server);
    return seed;
}

std::size_t std::hash<ServerPathMapRules::Issue>::operator()(const ServerPathMapRules::Issue& i) const noexcept {
    std::size_t seed = 0;
    hashField(seed, i.row);
    hashCombine(seed, static_cast<std::size_t>(i.side));
    hashCombine(seed, static_cast<std::size_t>(i.reason));
    return seed;
}
