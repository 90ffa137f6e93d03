#pragma once
// The disk a block device belongs to, read from sysfs.

#include "VolumeTopology/TopologyError.h"

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace zorvik::volumetopology {

struct PhysicalDevice {
    std::string bsdName;                      // the whole disk: "sda", "nvme0n1", "loop3"
    std::optional<bool> isRotational;         // none when the disk does not say
    std::optional<std::string> interconnect;  // "USB", "SATA", "PCI-Express", "Virtual Interface" ...; none when unknown
    bool isRemovableMedia = false;

    bool operator==(const PhysicalDevice&) const = default;
};

// The interconnect of loop devices: the disk is an image file.
inline constexpr std::string_view kVirtualInterface = "Virtual Interface";

// Where sysfs and the device folder are; tests point them at a tree of their own.
struct DeviceTree {
    std::string sys = "/sys";
    std::string dev = "/dev";
};

// The whole disk below a block device name ("sda1", "dm-0", "mapper/root"): a partition leads to its
// disk, a device-mapper or RAID device to the first device it is built on.
std::expected<PhysicalDevice, TopologyError> physicalDevice(std::string_view bsdName, const DeviceTree& tree = {});

}  // namespace zorvik::volumetopology

template <>
struct std::hash<zorvik::volumetopology::PhysicalDevice> {
    std::size_t operator()(const zorvik::volumetopology::PhysicalDevice& d) const noexcept;
};
