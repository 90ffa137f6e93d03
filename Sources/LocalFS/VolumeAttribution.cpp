#include "LocalFS/VolumeAttribution.h"

#include <string>

namespace zorvik::localfs {

using filekitcore::FSPath;
using volumetopology::MountInfo;

namespace {

struct VolumeKey {
    std::string deviceNode;
    std::string mountPoint;  // empty for mounts of a device file
    bool operator==(const VolumeKey&) const = default;
};

// The volume of the path or, when the path cannot be looked up, of its parent; one level only.
std::optional<VolumeKey> volumeOf(const FSPath& path, const MountLookup& lookup) {
    auto mount = lookup(path);
    if (!mount) {
        auto parent = path.parent();
        if (!parent) return std::nullopt;
        mount = lookup(*parent);
        if (!mount) return std::nullopt;
    }
    VolumeKey key{mount->deviceNode, {}};
    if (mount->isLocal && mount->bsdName().empty()) key.mountPoint = mount->mountPoint.posix();
    return key;
}

}  // namespace

std::optional<bool> onSameVolume(const FSPath& a, const FSPath& b) {
    return onSameVolume(a, b, [](const FSPath& path) { return MountInfo::forPath(path, MountInfo::statfsTimeout); });
}

std::optional<bool> onSameVolume(const FSPath& a, const FSPath& b, const MountLookup& lookup) {
    auto first = volumeOf(a, lookup);
    if (!first) return std::nullopt;
    auto second = volumeOf(b, lookup);
    if (!second) return std::nullopt;
    return *first == *second;
}

}  // namespace zorvik::localfs
