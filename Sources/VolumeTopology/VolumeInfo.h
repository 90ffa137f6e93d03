#pragma once
// Everything the program knows about one mounted volume.

#include "FileKitCore/FileSystem.h"
#include "VolumeTopology/DeviceClass.h"
#include "VolumeTopology/MountInfo.h"
#include "VolumeTopology/PhysicalDevice.h"

#include <cstddef>
#include <optional>
#include <string>

namespace zorvik::volumetopology {

struct VolumeInfo {
    MountInfo mount;
    std::optional<PhysicalDevice> device;  // local mounts whose disk was found
    DeviceClass deviceClass = DeviceClass::unknown;
    filekitcore::FSCapabilities capabilities;
    std::string schedulingKey;      // the disk's name, else the mount's device node
    bool supportsWatching = false;  // the mount is local
    bool capabilitiesProbed = false;
    bool deviceResolved = false;  // false only when the disk of a local mount could not be found

    bool operator==(const VolumeInfo&) const = default;
};

}  // namespace zorvik::volumetopology

template <>
struct std::hash<zorvik::volumetopology::VolumeInfo> {
    std::size_t operator()(const zorvik::volumetopology::VolumeInfo& v) const noexcept;
};
