#include "VolumeTopology/MountInfo.h"
#include "VolumeTopology/NetworkShare.h"

#include "Platform/TempFolder.h"

#include <gtest/gtest.h>

namespace zorvik::volumetopology {
namespace ZORVIK_UNITY_ID {

using filekitcore::FSPath;

MountInfo mountAt(const char* mountPoint, const char* type, bool isLocal) {
    MountInfo m;
    m.mountPoint = FSPath::local(mountPoint);
    m.deviceNode = "src";
    m.fsTypeName = type;
    m.isLocal = isLocal;
    return m;
}

TEST(NetworkMountBelow, FindsNetworkMountsStrictlyBelowAFolder) {
    const std::vector<MountInfo> mounts{
        mountAt("/", "ext4", true),
        mountAt("/media/u/disk", "ext4", true),
        mountAt("/mnt/share", "cifs", false),
        mountAt("/srv/odd", "smb3", true),     // a local mount of a network type counts
        mountAt("/data/remote", "ext4", false),  // so does any mount that is not local
    };
    // Resolves every path to itself, except /link which leads to /mnt.
    const RealPath realPath = [](const std::string& p) -> std::optional<std::string> {
        if (p == "/gone") return std::nullopt;
        if (p == "/link") return std::string("/mnt");
        return p;
    };
    struct Case {
        const char* folder;
        std::optional<bool> expected;
    };
    const Case cases[] = {
        {"/", true},           {"/mnt", true},         {"/mnt/share", false}, {"/mnt/sh", false}, {"/media", false},
        {"/srv", true},        {"/data", true},        {"/gone", std::nullopt}, {"/link", true},
        {"/System/Volumes/Data/mnt", true},  // the other spelling of /mnt
    };
    for (const auto& c : cases)
        EXPECT_EQ(MountInfo::containsNetworkMount(FSPath::local(c.folder), mounts, realPath), c.expected) << c.folder;

    platform::testing::TempFolder temp;
    EXPECT_EQ(MountInfo::containsNetworkMount(FSPath::local((temp.path() / "missing").string()), mounts), std::nullopt);
    EXPECT_EQ(MountInfo::containsNetworkMount(FSPath::local(temp.path().string()), mounts), false);
}

TEST(NetworkMountBelow, FirmlinkSpellings) {
    using Pair = std::array<std::string, 2>;
    EXPECT_EQ(MountInfo::firmlinkSpellings("/"), (Pair{"/", "/System/Volumes/Data"}));
    EXPECT_EQ(MountInfo::firmlinkSpellings("/System/Volumes/Data"), (Pair{"/System/Volumes/Data", "/"}));
    EXPECT_EQ(MountInfo::firmlinkSpellings("/System/Volumes/Data/Users"), (Pair{"/System/Volumes/Data/Users", "/Users"}));
    EXPECT_EQ(MountInfo::firmlinkSpellings("/Users/x"), (Pair{"/Users/x", "/System/Volumes/Data/Users/x"}));
    EXPECT_EQ(MountInfo::firmlinkSpellings("/System/Volumes/DataX"), (Pair{"/System/Volumes/DataX", "/System/Volumes/Data/System/Volumes/DataX"}));
}

TEST(NetworkShare, TypePredicates) {
    for (const char* type : {"cifs", "smb3", "nfs", "nfs4", "fuse.sshfs", "fuse.gvfsd-fuse"}) EXPECT_TRUE(isNetworkShare(type)) << type;
    for (const char* type : {"ext4", "vfat", "tmpfs", "fuse", ""}) EXPECT_FALSE(isNetworkShare(type)) << type;
    EXPECT_TRUE(isNetworkShare(mountAt("/mnt/s", "cifs", false)));

    for (const char* type : {"cifs", "smb3", "vfat", "exfat", "msdos"}) EXPECT_TRUE(pairsAppleDoubleSidecars(type)) << type;
    for (const char* type : {"ext4", "nfs4", "btrfs", "hfsplus"}) EXPECT_FALSE(pairsAppleDoubleSidecars(type)) << type;
}

}  // namespace
}  // namespace zorvik::volumetopology
