#pragma once
// What the transfer rows of a job are counted against: a volume (by its scheduling key) or a
// server connection, its kind of device, whether it is removable media, and whether it takes
// one transfer at a time whatever the device.

#include "VolumeTopology/DeviceClass.h"

#include <cstddef>
#include <string>

namespace zorvik::fileops {

struct SchedulingProfile {
    std::string key;
    volumetopology::DeviceClass deviceClass = volumetopology::DeviceClass::unknown;
    bool removableMedia = false;
    bool serial = false;

    // Transfers that may run at once under the key: 1 when serial, else the device class's.
    int transferLimit() const { return serial ? 1 : volumetopology::concurrentTransfers(deviceClass); }
    // Without a topology cache or an anchor.
    static SchedulingProfile memory() { return {"memory", volumetopology::DeviceClass::unknown, false, false}; }

    bool operator==(const SchedulingProfile&) const = default;
};

}  // namespace zorvik::fileops

template <>
struct std::hash<zorvik::fileops::SchedulingProfile> {
    std::size_t operator()(const zorvik::fileops::SchedulingProfile& p) const noexcept {
        std::size_t h = std::hash<std::string>{}(p.key);
        h = h * 31 + static_cast<std::size_t>(p.deviceClass);
        return (h * 31 + (p.removableMedia ? 1 : 0)) * 31 + (p.serial ? 1 : 0);
    }
};
