#include "VolumeTopology/VolumeTopologyCache.h"

#include "Platform/Log.h"
#include "Platform/TempFolder.h"
#include "VolumeTopology/VolumeCapabilities.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <map>
#include <mutex>
#include <vector>

namespace zorvik::volumetopology {
namespace {

using filekitcore::AnyError;
using filekitcore::FSCapabilities;
using filekitcore::FSPath;

MountInfo mountOf(const char* mountPoint, const char* device, const char* type, bool isLocal, bool isReadOnly = false) {
    MountInfo m;
    m.mountPoint = FSPath::local(mountPoint);
    m.deviceNode = device;
    m.fsTypeName = type;
    m.isLocal = isLocal;
    m.isReadOnly = isReadOnly;
    return m;
}

// Mounts by path prefix, capability probes and disks that the test controls and counts.
struct FakeSystem {
    std::map<std::string, MountInfo> mounts;  // first path component -> mount
    int resolves = 0;
    int probes = 0;
    int deviceLookups = 0;
    bool probeFails = false;
    FSCapabilities probed = [] {
        FSCapabilities c;
        c.probed = true;
        c.clone = true;
        c.renameExcl = true;
        c.atomicReplace = false;
        return c;
    }();
    std::map<std::string, PhysicalDevice> disks;

    VolumeTopologyCache makeCache() {
        return VolumeTopologyCache(
            [this](const FSPath& path) -> std::expected<MountInfo, AnyError> {
                ++resolves;
                auto it = mounts.find(path.components().empty() ? "" : path.components().front());
                if (it == mounts.end()) return std::unexpected(AnyError(TopologyError::statfsFailed(path.posix(), ENOENT)));
                return it->second;
            },
            [this](const MountInfo& mount) -> std::expected<FSCapabilities, AnyError> {
                ++probes;
                if (probeFails) return std::unexpected(AnyError(TopologyError::getattrlistFailed(mount.mountPoint.posix(), EIO)));
                return probed;
            },
            [this](const std::string& bsdName) -> std::expected<PhysicalDevice, TopologyError> {
                ++deviceLookups;
                const std::string disk = bsdName.substr(0, 3);
                auto it = disks.find(disk);
                if (it == disks.end()) return std::unexpected(TopologyError::deviceNotFound(bsdName));
                return it->second;
            });
    }
};

class LogLines {
public:
    LogLines() : capture_([this](const platform::LogLine& line) {
        std::lock_guard lock(mutex_);
        lines_.push_back(line);
    }) {}
    std::vector<platform::LogLine> lines() {
        std::lock_guard lock(mutex_);
        return lines_;
    }

private:
    std::mutex mutex_;
    std::vector<platform::LogLine> lines_;
    platform::LogCapture capture_;
};

TEST(VolumeTopologyCache, ProbesOncePerMountAndAgainAfterARemount) {
    FakeSystem sys;
    sys.mounts["data"] = mountOf("/data", "/dev/sda1", "ext4", true);
    sys.disks["sda"] = PhysicalDevice{"sda", true, "SATA", false};
    auto cache = sys.makeCache();

    auto first = cache.info(FSPath::local("/data/a"));
    ASSERT_TRUE(first.has_value()) << first.error().describe();
    auto second = cache.info(FSPath::local("/data/b/c"));
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(*first, *second);
    EXPECT_EQ(cache.probeCount(), 1);
    EXPECT_EQ(sys.probes, 1);
    EXPECT_EQ(sys.deviceLookups, 1);
    EXPECT_EQ(sys.resolves, 2);  // the mount is looked up every time

    EXPECT_EQ(first->deviceClass, DeviceClass::rotational);
    EXPECT_EQ(first->schedulingKey, "sda");
    EXPECT_TRUE(first->supportsWatching);
    EXPECT_TRUE(first->capabilitiesProbed);
    EXPECT_TRUE(first->deviceResolved);
    EXPECT_TRUE(first->capabilities.clone);
    EXPECT_TRUE(first->capabilities.supportsTrash);
    EXPECT_TRUE(first->capabilities.isLocalMount);

    // Another file system at the same place is probed and replaces the entry.
    sys.mounts["data"] = mountOf("/data", "/dev/sda2", "xfs", true);
    auto remounted = cache.info(FSPath::local("/data/a"));
    ASSERT_TRUE(remounted.has_value());
    EXPECT_EQ(remounted->mount.fsTypeName, "xfs");
    EXPECT_EQ(remounted->schedulingKey, "sda");  // the same disk
    EXPECT_EQ(cache.probeCount(), 2);
    ASSERT_TRUE(cache.info(FSPath::local("/data")).has_value());
    EXPECT_EQ(cache.probeCount(), 2);

    cache.invalidate();
    EXPECT_EQ(cache.probeCount(), 0);
    ASSERT_TRUE(cache.info(FSPath::local("/data")).has_value());
    EXPECT_EQ(cache.probeCount(), 1);
    EXPECT_EQ(sys.probes, 3);
}

TEST(VolumeTopologyCache, NetworkMounts) {
    FakeSystem sys;
    sys.mounts["share"] = mountOf("/share", "//nas/share", "cifs", false);
    auto cache = sys.makeCache();

    auto share = cache.info(FSPath::local("/share/x"));
    ASSERT_TRUE(share.has_value());
    EXPECT_EQ(share->deviceClass, DeviceClass::network);
    EXPECT_EQ(share->device, std::nullopt);
    EXPECT_TRUE(share->deviceResolved);
    EXPECT_FALSE(share->supportsWatching);
    EXPECT_FALSE(share->capabilities.supportsTrash);
    EXPECT_FALSE(share->capabilities.isLocalMount);
    EXPECT_EQ(share->schedulingKey, "//nas/share");
    EXPECT_EQ(sys.deviceLookups, 0);
    ASSERT_TRUE(cache.info(FSPath::local("/share/y")).has_value());
    EXPECT_EQ(cache.probeCount(), 1);

    // A failing probe is tolerated on a network mount, but nothing is kept.
    sys.probeFails = true;
    sys.mounts["share"] = mountOf("/share", "//nas/other", "cifs", false);
    for (int i = 0; i < 2; ++i) {
        auto failed = cache.info(FSPath::local("/share/x"));
        ASSERT_TRUE(failed.has_value());
        EXPECT_FALSE(failed->capabilitiesProbed);
        EXPECT_EQ(failed->capabilities, FSCapabilities{});
    }
    EXPECT_EQ(cache.probeCount(), 3);
}

TEST(VolumeTopologyCache, LocalFailuresAreNotCached) {
    FakeSystem sys;
    sys.mounts["data"] = mountOf("/data", "/dev/sda1", "ext4", true);
    sys.mounts["usb"] = mountOf("/usb", "/dev/sdz1", "vfat", true, true);
    sys.mounts["tmp"] = mountOf("/tmp", "tmpfs", "tmpfs", true);
    sys.disks["sda"] = PhysicalDevice{"sda", false, "SATA", false};
    auto cache = sys.makeCache();

    // The capability probe of a local mount fails: the error passes, nothing is kept.
    sys.probeFails = true;
    for (int i = 0; i < 2; ++i) {
        auto failed = cache.info(FSPath::local("/data/a"));
        ASSERT_FALSE(failed.has_value());
        EXPECT_EQ(failed.error(), AnyError(TopologyError::getattrlistFailed("/data", EIO)));
    }
    EXPECT_EQ(cache.probeCount(), 2);
    sys.probeFails = false;

    // The disk of a local mount is not found: one log line per call, unknown class, not kept.
    LogLines log;
    for (int i = 0; i < 2; ++i) {
        auto usb = cache.info(FSPath::local("/usb/file"));
        ASSERT_TRUE(usb.has_value());
        EXPECT_EQ(usb->device, std::nullopt);
        EXPECT_FALSE(usb->deviceResolved);
        EXPECT_EQ(usb->deviceClass, DeviceClass::unknown);
        EXPECT_EQ(usb->schedulingKey, "/dev/sdz1");
        EXPECT_FALSE(usb->capabilities.supportsTrash);  // read-only
        EXPECT_TRUE(usb->capabilities.isLocalMount);
    }
    EXPECT_EQ(cache.probeCount(), 4);
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].level, platform::LogLevel::error);
    EXPECT_EQ(lines[0].subsystem, "quintaris.zorvik.volumetopology");
    EXPECT_EQ(lines[0].category, "device-resolution");
    EXPECT_EQ(lines[0].message, "Geraeteaufloesung gescheitert: bsdName=sdz1 fehler=" + TopologyError::deviceNotFound("sdz1").describe());

    // A local file system without a device file has no disk to find; that is no failure.
    auto tmp = cache.info(FSPath::local("/tmp/x"));
    ASSERT_TRUE(tmp.has_value());
    EXPECT_TRUE(tmp->deviceResolved);
    EXPECT_EQ(tmp->deviceClass, DeviceClass::unknown);
    EXPECT_EQ(tmp->schedulingKey, "tmpfs");
    ASSERT_TRUE(cache.info(FSPath::local("/tmp/y")).has_value());
    EXPECT_EQ(cache.probeCount(), 5);
    EXPECT_EQ(log.lines().size(), 2u);
}

TEST(VolumeTopologyCache, ErrorsOfTheLookupPassThrough) {
    FakeSystem sys;
    auto cache = sys.makeCache();
    EXPECT_EQ(cache.info(FSPath::local("/nowhere")).error(), AnyError(TopologyError::statfsFailed("/nowhere", ENOENT)));
    EXPECT_EQ(cache.mount(FSPath::local("/nowhere")).error(), AnyError(TopologyError::statfsFailed("/nowhere", ENOENT)));

    const FSPath remote(filekitcore::FSEndpoint::sftp(filekitcore::SFTPConnectionID()), "/home/u");
    EXPECT_EQ(cache.info(remote).error(), AnyError(TopologyError::notLocal("/home/u")));
    EXPECT_EQ(sys.resolves, 2);
    EXPECT_EQ(cache.probeCount(), 0);
}

TEST(VolumeTopologyCache, TheSystemsVolumeOfATemporaryFolder) {
    platform::testing::TempFolder temp;
    VolumeTopologyCache cache;
    const FSPath folder = FSPath::local(temp.path().string());
    auto info = cache.info(folder);
    ASSERT_TRUE(info.has_value()) << info.error().describe();
    auto mount = cache.mount(folder);
    ASSERT_TRUE(mount.has_value());
    EXPECT_EQ(info->mount, *mount);
    EXPECT_TRUE(info->capabilitiesProbed);
    EXPECT_TRUE(info->capabilities.isLocalMount);
    EXPECT_TRUE(info->supportsWatching);
    EXPECT_EQ(info->capabilities.identityPolicy, tableCapabilities(mount->fsTypeName).identityPolicy);
    std::filesystem::create_directory(temp.path() / "x");
    ASSERT_TRUE(cache.info(FSPath::local((temp.path() / "x").string())).has_value());
    EXPECT_EQ(cache.probeCount(), info->deviceResolved ? 1 : 2);
}

}  // namespace
}  // namespace zorvik::volumetopology
