#include "LocalFS/Watching/MountTableMonitor.h"

#include <gtest/gtest.h>

namespace zorvik::localfs {
namespace ZORVIK_UNITY_ID {

TEST(MountTableMonitor, ParsesMountPointsAndTellsWhichCameOrWent) {
    const std::string before =
        "22 1 0:21 / / rw,relatime shared:1 - ext4 /dev/vda rw\n"
        "30 22 0:25 / /mnt/with\\040space rw - tmpfs none rw\n"
        "31 22 0:26 / /mnt/back\\134slash rw - tmpfs none rw\n"
        "broken line\n";
    const auto mounts = MountTableMonitor::parse(before);
    ASSERT_EQ(mounts.size(), 3u);
    EXPECT_EQ(mounts[0], (MountTableMonitor::Mount{22, "/"}));
    EXPECT_EQ(mounts[1].mountPoint, "/mnt/with space");
    EXPECT_EQ(mounts[2].mountPoint, "/mnt/back\\slash");

    // 30 unmounted, 40 mounted, and 31 replaced by another mount at the same place.
    const std::string after =
        "22 1 0:21 / / rw,relatime shared:1 - ext4 /dev/vda rw\n"
        "41 22 0:26 / /mnt/back\\134slash rw - tmpfs none rw\n"
        "40 22 0:27 / /media/usb rw - vfat /dev/sdb1 rw\n";
    auto changed = MountTableMonitor::changedMountPoints(mounts, MountTableMonitor::parse(after));
    std::sort(changed.begin(), changed.end());
    EXPECT_EQ(changed, (std::vector<std::string>{"/media/usb", "/mnt/back\\slash", "/mnt/with space"}));
}

}  // namespace
}  // namespace zorvik::localfs
