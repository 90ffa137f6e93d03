#pragma once
// A place on a volume that survives a remount: the volume's identity (its UUID, the normalised
// source of a network mount, or an SFTP server's source and host keys) with the place's path
// relative to the volume's root and, as it was when the key was made, its absolute path.
//
// Four kinds follow from the fields present: a UUID key, a source key, a server key (source
// "sftp://…" with host keys) and a plain key (no identity; both paths hold the absolute path).

#include "FileKitCore/HashCombine.h"

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zorvik::fileops {

struct VolumeKey {
    std::optional<std::string> uuid;  // 36 upper-case hex digits in groups 8-4-4-4-12, or a volume serial
    std::optional<std::string> source;
    std::optional<std::vector<std::string>> hostKeys;  // server keys only, sorted ascending
    std::string relativePath;                          // without a leading "/"; empty for the root
    std::string absolutePath;

    // The key of a folder on a server: no uuid, `relativePath` the folder text without one
    // leading "/", `absolutePath` "/" and that. Host keys are kept in the order given.
    static VolumeKey server(std::string source, std::string_view folder, std::optional<std::vector<std::string>> hostKeys);
    // A plain key: both paths are `absolutePath`.
    static VolumeKey plain(std::string absolutePath);

    static bool isServerSource(std::string_view source) { return source.starts_with("sftp://"); }
    bool isServer() const { return source && isServerSource(*source); }
    // A UUID or a source names the volume.
    bool hasVolumeIdentity() const { return uuid || source; }

    // The key of `name` inside this place.
    VolumeKey appending(std::string_view name) const;
    // The key of a place below this one: each name of `relative` (split at "/", empty pieces
    // dropped) appended in turn.
    VolumeKey appendingPath(std::string_view relative) const;
    // The key of the root of this key's volume.
    VolumeKey volumeRoot() const;
    // The key of another place on the same volume, given relative to the volume root.
    VolumeKey sibling(std::string_view relative) const;

    // `base` extended by one name: the name alone for an empty base, no second "/" after a
    // trailing one.
    static std::string joined(std::string_view base, std::string_view name);
    // A path relative to a volume root placed on that root: the root alone for an empty
    // relative path, no doubled "/" on the root "/".
    static std::string placed(std::string_view root, std::string_view relative);

    // {"absolutePath", "hostKeys"?, "relativePath", "source"?, "uuid"?}
    nlohmann::json encode() const;
    // Requires both paths; a missing or null optional key is absent; other keys are ignored.
    static std::optional<VolumeKey> decode(const nlohmann::json& json);

    bool operator==(const VolumeKey&) const = default;
};

}  // namespace zorvik::fileops

template <>
struct std::hash<zorvik::fileops::VolumeKey> {
    std::size_t operator()(const zorvik::fileops::VolumeKey& k) const noexcept {
        std::size_t h = 0;
        auto text = [](const std::optional<std::string>& s) { return s ? std::hash<std::string>{}(*s) + 1 : 0; };
        zorvik::filekitcore::hashCombine(h, text(k.uuid));
        zorvik::filekitcore::hashCombine(h, text(k.source));
        std::size_t keys = k.hostKeys ? 1 : 0;
        if (k.hostKeys) {
            for (const auto& key : *k.hostKeys) zorvik::filekitcore::hashCombine(keys, std::hash<std::string>{}(key));
        }
        zorvik::filekitcore::hashCombine(h, keys);
        zorvik::filekitcore::hashCombine(h, std::hash<std::string>{}(k.relativePath));
        zorvik::filekitcore::hashCombine(h, std::hash<std::string>{}(k.absolutePath));
        return h;
    }
};
