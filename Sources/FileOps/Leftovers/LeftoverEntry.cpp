#include "FileOps/Leftovers/LeftoverEntry.h"

#include "FileKitCore/HashCombine.h"
#include "FileKitCore/Text/DecodingError.h"

#include <nlohmann/json.hpp>

#include <time.h>

#include <array>
#include <utility>

namespace zorvik::fileops {

namespace {

constexpr std::array<std::pair<LeftoverKind, std::string_view>, 6> kKindTexts{{
    {LeftoverKind::undo, "undo"},
    {LeftoverKind::rn, "rn"},
    {LeftoverKind::temp, "temp"},
    {LeftoverKind::probe, "probe"},
    {LeftoverKind::aside, "aside"},
    {LeftoverKind::link, "link"},
}};

}  // namespace

std::string_view storedText(LeftoverKind kind) {
    for (const auto& [k, text] : kKindTexts)
        if (k == kind) return text;
    return "temp";
}

std::optional<LeftoverKind> leftoverKindFromText(std::string_view text) {
    for (const auto& [k, stored] : kKindTexts)
        if (stored == text) return k;
    return std::nullopt;
}

filekitcore::FileTimestamp LeftoverEntry::claimTime() {
    struct timespec now {};
    if (::clock_gettime(CLOCK_REALTIME_COARSE, &now) != 0) return filekitcore::FileTimestamp::now();
    return {static_cast<std::int64_t>(now.tv_sec), static_cast<std::int32_t>(now.tv_nsec)};
}

nlohmann::json LeftoverEntry::encode() const {
    nlohmann::json j{{"discard", discard},
                     {"kind", std::string(storedText(kind))},
                     {"location", location.encode()},
                     {"owner", owner.upperText()}};
    if (identity) j["identity"] = identity->encode();
    if (referenceName) j["referenceName"] = *referenceName;
    if (claimedAt) j["claimedAt"] = claimedAt->encode();
    if (referenceLocation) j["referenceLocation"] = referenceLocation->encode();
    return j;
}

std::optional<LeftoverEntry> LeftoverEntry::decode(const nlohmann::json& json) {
    if (!json.is_object()) return std::nullopt;
    const auto discard = json.find("discard");
    const auto kind = json.find("kind");
    const auto location = json.find("location");
    const auto owner = json.find("owner");
    if (discard == json.end() || kind == json.end() || location == json.end() || owner == json.end()) return std::nullopt;
    if (!discard->is_boolean() || !kind->is_string() || !owner->is_string()) return std::nullopt;

    LeftoverEntry entry;
    entry.discard = discard->get<bool>();
    const auto k = leftoverKindFromText(kind->get_ref<const std::string&>());
    auto key = VolumeKey::decode(*location);
    const auto uuid = filekitcore::Uuid::parse(owner->get_ref<const std::string&>());
    if (!k || !key || !uuid) return std::nullopt;
    entry.kind = *k;
    entry.location = std::move(*key);
    entry.owner = *uuid;

    if (const auto it = json.find("identity"); it != json.end() && !it->is_null()) {
        auto identity = filekitcore::EntryIdentity::decode(*it);
        if (!identity) return std::nullopt;
        entry.identity = *identity;
    }
    if (const auto it = json.find("referenceName"); it != json.end() && !it->is_null()) {
        if (!it->is_string()) return std::nullopt;
        entry.referenceName = it->get<std::string>();
    }
    if (const auto it = json.find("claimedAt"); it != json.end() && !it->is_null()) {
        auto at = filekitcore::FileTimestamp::decode(*it);
        if (!at) return std::nullopt;
        entry.claimedAt = *at;
    }
    if (const auto it = json.find("referenceLocation"); it != json.end() && !it->is_null()) {
        auto place = VolumeKey::decode(*it);
        if (!place) return std::nullopt;
        entry.referenceLocation = std::move(*place);
    }
    return entry;
}

}  // namespace zorvik::fileops

std::size_t std::hash<zorvik::fileops::LeftoverEntry>::operator()(const zorvik::fileops::LeftoverEntry& entry) const noexcept {
    using zorvik::filekitcore::hashField;
    std::size_t seed = 0;
    hashField(seed, entry.kind);
    hashField(seed, entry.location);
    hashField(seed, entry.referenceName);
    hashField(seed, entry.identity);
    hashField(seed, entry.owner);
    hashField(seed, entry.discard);
    hashField(seed, entry.claimedAt);
    hashField(seed, entry.referenceLocation);
    return seed;
}
