#include "VolumeTopology/PhysicalDevice.h"
#include "VolumeTopology/VolumeTopologyCache.h"

#include "Platform/TempFolder.h"

#include <gtest/gtest.h>

#include <fstream>

namespace zorvik::volumetopology {
namespace ZORVIK_UNITY_ID {

namespace fs = std::filesystem;

// A sysfs and /dev of a machine with a SATA disk, a USB stick, an NVMe disk with an encrypted
// partition on it, a loop device and an SD card.
class FakeDeviceTree {
public:
    FakeDeviceTree() {
        const fs::path pci = sys() / "devices" / "pci0000:00";
        disk(pci / "0000:00:17.0/ata3/host2/target2:0:0/2:0:0:0/block/sda", "1", "0", {"sda1", "sda2"});
        disk(pci / "0000:00:14.0/usb2/2-1/2-1:1.0/host4/target4:0:0/4:0:0:0/block/sdb", "0", "1", {"sdb1"});
        disk(pci / "0000:00:1d.0/0000:3d:00.0/nvme/nvme0/nvme0n1", "0", "0", {"nvme0n1p1", "nvme0n1p2"});
        disk(sys() / "devices/virtual/block/loop0", "1", "0", {});
        disk(sys() / "devices/platform/soc/mmc_host/mmc0/mmc0:0001/block/mmcblk0", nullptr, "1", {"mmcblk0p1"});

        const fs::path dm = sys() / "devices/virtual/block/dm-0";
        disk(dm, "0", "0", {});
        fs::create_directories(dm / "slaves");
        fs::create_symlink(pci / "0000:00:1d.0/0000:3d:00.0/nvme/nvme0/nvme0n1/nvme0n1p2", dm / "slaves" / "nvme0n1p2");

        fs::create_directories(dev() / "mapper");
        write(dev() / "dm-0", "");
        fs::create_symlink("../dm-0", dev() / "mapper" / "cryptroot");
    }

    DeviceTree tree() const { return {sys().string(), dev().string()}; }

private:
    fs::path sys() const { return temp_.path() / "sys"; }
    fs::path dev() const { return temp_.path() / "dev"; }

    static void write(const fs::path& file, const char* text) {
        fs::create_directories(file.parent_path());
        std::ofstream(file) << text;
    }

    void disk(const fs::path& path, const char* rotational, const char* removable, std::initializer_list<const char*> partitions) {
        fs::create_directories(path);
        if (rotational) write(path / "queue" / "rotational", (std::string(rotational) + "\n").c_str());
        write(path / "removable", (std::string(removable) + "\n").c_str());
        link(path);
        for (const char* partition : partitions) {
            write(path / partition / "partition", "1\n");
            link(path / partition);
        }
    }

    void link(const fs::path& device) {
        fs::create_directories(sys() / "class" / "block");
        fs::create_symlink(device, sys() / "class" / "block" / device.filename());
    }

    platform::testing::TempFolder temp_;
};

TEST(PhysicalDevice, FindsTheWholeDiskAndItsBus) {
    FakeDeviceTree fake;
    struct Case {
        const char* name;
        PhysicalDevice expected;
        DeviceClass deviceClass;
    };
    const Case cases[] = {
        {"sda1", {"sda", true, "SATA", false}, DeviceClass::rotational},
        {"sda", {"sda", true, "SATA", false}, DeviceClass::rotational},
        {"sdb1", {"sdb", false, "USB", true}, DeviceClass::solidState},
        {"nvme0n1p1", {"nvme0n1", false, "PCI-Express", false}, DeviceClass::solidState},
        {"loop0", {"loop0", true, "Virtual Interface", false}, DeviceClass::diskImage},  // an image, whatever the medium says
        {"mmcblk0p1", {"mmcblk0", std::nullopt, "Secure Digital", true}, DeviceClass::unknown},  // no medium type
        {"dm-0", {"nvme0n1", false, "PCI-Express", false}, DeviceClass::solidState},  // down to the disk below
        {"mapper/cryptroot", {"nvme0n1", false, "PCI-Express", false}, DeviceClass::solidState},
    };
    MountInfo local;
    local.isLocal = true;
    for (const auto& c : cases) {
        auto device = physicalDevice(c.name, fake.tree());
        ASSERT_TRUE(device.has_value()) << c.name << ": " << device.error().describe();
        EXPECT_EQ(*device, c.expected) << c.name;
        EXPECT_EQ(VolumeTopologyCache::classify(local, *device), c.deviceClass) << c.name;
    }

    for (const char* unknown : {"", "sdz9", "../sys", "mapper/none", "/dev/sda1"})
        EXPECT_EQ(physicalDevice(unknown, fake.tree()), std::unexpected(TopologyError::deviceNotFound(unknown))) << unknown;
}

TEST(PhysicalDevice, ClassAndTransferLimits) {
    MountInfo local;
    local.isLocal = true;
    MountInfo network;
    const PhysicalDevice ssd{"nvme0n1", false, "PCI-Express", false};
    EXPECT_EQ(VolumeTopologyCache::classify(network, ssd), DeviceClass::network);
    EXPECT_EQ(VolumeTopologyCache::classify(network, std::nullopt), DeviceClass::network);
    EXPECT_EQ(VolumeTopologyCache::classify(local, std::nullopt), DeviceClass::unknown);

    EXPECT_EQ(concurrentTransfers(DeviceClass::rotational), 1);
    EXPECT_EQ(concurrentTransfers(DeviceClass::solidState), 4);
    EXPECT_EQ(concurrentTransfers(DeviceClass::diskImage), 4);
    EXPECT_EQ(concurrentTransfers(DeviceClass::network), 4);
    EXPECT_EQ(concurrentTransfers(DeviceClass::unknown), 1);
}

}  // namespace
}  // namespace zorvik::volumetopology
