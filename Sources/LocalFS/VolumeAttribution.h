#pragma once
// Whether two local paths lie on the same volume.

#include "FileKitCore/Paths/FSPath.h"
#include "VolumeTopology/MountInfo.h"

#include <expected>
#include <functional>
#include <optional>

namespace zorvik::localfs {

using MountLookup =
    std::function<std::expected<volumetopology::MountInfo, volumetopology::TopologyError>(const filekitcore::FSPath&)>;

// True when both paths are on the same volume, false when they are not, none when the mount of
// either (or, for a path that does not exist yet, of its parent folder) cannot be found. Mounts
// compare by the device they were mounted from; file systems that are not mounted from a device
// file (tmpfs, overlay) also by their mount point, since their source names only the type.
// Each lookup waits at most MountInfo::statfsTimeout.
std::optional<bool> onSameVolume(const filekitcore::FSPath& a, const filekitcore::FSPath& b);
std::optional<bool> onSameVolume(const filekitcore::FSPath& a, const filekitcore::FSPath& b, const MountLookup& lookup);

}  // namespace zorvik::localfs
