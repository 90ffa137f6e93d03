#include "LocalFS/VolumeAttribution.h"

#include "Platform/TempFolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <map>
#include <vector>

namespace zorvik::localfs {
namespace ZORVIK_UNITY_ID {

using filekitcore::FSPath;
using volumetopology::MountInfo;
using volumetopology::TopologyError;

TEST(VolumeAttribution, RealFolders) {
    platform::testing::TempFolder temp;
    const auto a = temp.path() / "a";
    const auto b = temp.path() / "b";
    std::filesystem::create_directory(a);
    std::filesystem::create_directory(b);

    EXPECT_EQ(onSameVolume(FSPath::local(a.string()), FSPath::local(b.string())), true);
    // A file not made yet is decided by its folder.
    EXPECT_EQ(onSameVolume(FSPath::local((a / "new.txt").string()), FSPath::local(b.string())), true);
    // Neither the path nor its parent exists.
    EXPECT_EQ(onSameVolume(FSPath::local((temp.path() / "x" / "y").string()), FSPath::local(b.string())), std::nullopt);
    EXPECT_EQ(onSameVolume(FSPath::local(a.string()), FSPath::local((temp.path() / "x" / "y").string())), std::nullopt);
    EXPECT_EQ(onSameVolume(FSPath::local("/proc"), FSPath::local(a.string())), false);
}

MountInfo mountOf(const char* mountPoint, const char* device, const char* type, bool isLocal) {
    MountInfo m;
    m.mountPoint = FSPath::local(mountPoint);
    m.deviceNode = device;
    m.fsTypeName = type;
    m.isLocal = isLocal;
    return m;
}

TEST(VolumeAttribution, ComparesTheDeviceAndForVirtualFileSystemsTheMount) {
    const std::map<std::string, MountInfo> mounts{
        {"/home", mountOf("/", "/dev/sda1", "ext4", true)},
        {"/srv", mountOf("/srv", "/dev/sda1", "ext4", true)},  // a bind mount of the same file system
        {"/media", mountOf("/media/u/usb", "/dev/sdb1", "vfat", true)},
        {"/tmp", mountOf("/tmp", "tmpfs", "tmpfs", true)},
        {"/shm", mountOf("/dev/shm", "tmpfs", "tmpfs", true)},
        {"/tmp2", mountOf("/tmp", "tmpfs", "tmpfs", true)},
        {"/share", mountOf("/mnt/share", "//nas/share", "cifs", false)},
        {"/share2", mountOf("/mnt/again", "//nas/share", "cifs", false)},
    };
    std::vector<std::string> asked;
    const MountLookup lookup = [&](const FSPath& path) -> std::expected<MountInfo, TopologyError> {
        asked.push_back(path.posix());
        auto it = mounts.find(path.posix());
        if (it == mounts.end()) return std::unexpected(TopologyError::statfsFailed(path.posix(), ENOENT));
        return it->second;
    };
    struct Case {
        const char* a;
        const char* b;
        std::optional<bool> expected;
    };
    const Case cases[] = {
        {"/home", "/srv", true},    {"/home", "/media", false}, {"/tmp", "/shm", false},   {"/tmp", "/tmp2", true},
        {"/share", "/share2", true}, {"/home", "/share", false}, {"/tmp", "/share", false},
    };
    for (const auto& c : cases) EXPECT_EQ(onSameVolume(FSPath::local(c.a), FSPath::local(c.b), lookup), c.expected) << c.a << " " << c.b;

    // The first path cannot be placed: the second is not looked up.
    asked.clear();
    EXPECT_EQ(onSameVolume(FSPath::local("/nowhere/x"), FSPath::local("/home"), lookup), std::nullopt);
    EXPECT_EQ(asked, (std::vector<std::string>{"/nowhere/x", "/nowhere"}));
    // A file not made yet in a known folder.
    EXPECT_EQ(onSameVolume(FSPath::local("/media/new"), FSPath::local("/media"), lookup), true);
    // No parent to fall back to.
    EXPECT_EQ(onSameVolume(FSPath::local("/"), FSPath::local("/home"), lookup), std::nullopt);
}

}  // namespace
}  // namespace zorvik::localfs
