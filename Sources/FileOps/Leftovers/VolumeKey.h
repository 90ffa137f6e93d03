#pragma once
// A place on a volume that survives a remount: the volume's identity (its UUID, the normalised
// source of a network mount, or an SFTP server's source and host keys) with the place's path
// relative to the volume's root and, as it was when the key was made, its absolute path.

#include "FileKitCore/HashCombine.h"

#include <optional>
#include <string>
#include <vector>

namespace zorvik::fileops {

struct VolumeKey {
    std::optional<std::string> uuid;  // 36 upper-case hex digits in groups 8-4-4-4-12
    std::optional<std::string> source;
    std::optional<std::vector<std::string>> hostKeys;  // server keys only, sorted ascending
    std::string relativePath;                          // without a leading "/"; empty for the root
    std::string absolutePath;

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
