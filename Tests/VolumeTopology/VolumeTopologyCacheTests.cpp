#include "VolumeTopology/VolumeTopologyCache.h"

#include "Platform/Log.h"
#include "LocalFS/Support/ScratchMount.h"
#include "Platform/TempFolder.h"
#include "VolumeTopology/VolumeCapabilities.h"

#include "Support/FailureOf.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <future>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace zorvik::volumetopology {
namespace ZORVIK_UNITY_ID {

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
    EXPECT_EQ(FAILURE_OF(cache.info(FSPath::local("/nowhere"))), AnyError(TopologyError::statfsFailed("/nowhere", ENOENT)));
    EXPECT_EQ(FAILURE_OF(cache.mount(FSPath::local("/nowhere"))), AnyError(TopologyError::statfsFailed("/nowhere", ENOENT)));

    const FSPath remote(filekitcore::FSEndpoint::sftp(filekitcore::SFTPConnectionID()), "/home/u");
    EXPECT_EQ(FAILURE_OF(cache.info(remote)), AnyError(TopologyError::notLocal("/home/u")));
    EXPECT_EQ(sys.resolves, 2);
    EXPECT_EQ(cache.probeCount(), 0);
}

// A capability probe that blocks on one mount until released.
struct StuckProbe {
    std::mutex mutex;
    std::condition_variable changed;
    bool released = false;
    int entered = 0;

    VolumeTopologyCache::ProbeCapabilities function() {
        return [this](const MountInfo& mount) -> std::expected<FSCapabilities, AnyError> {
            if (mount.mountPoint == FSPath::local("/stuck")) {
                std::unique_lock lock(mutex);
                ++entered;
                changed.notify_all();
                changed.wait(lock, [&] { return released; });
            }
            FSCapabilities c;
            c.probed = true;
            return c;
        };
    }
    bool waitUntilEntered(int n) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(20), [&] { return entered >= n; });
    }
    void release() {
        std::lock_guard lock(mutex);
        released = true;
        changed.notify_all();
    }
};

TEST(VolumeTopologyCache, AStuckProbeHoldsUpOnlyItsOwnMountAndOnlyUpToTheLimit) {
    std::map<std::string, MountInfo> mounts{{"stuck", mountOf("/stuck", "fuse", "fuse.stuck", true)},
                                            {"tmp", mountOf("/tmp", "tmpfs", "tmpfs", true)}};
    StuckProbe probe;
    filekitcore::ManualClock clock;
    VolumeTopologyCache cache(
        [&](const FSPath& path) -> std::expected<MountInfo, AnyError> { return mounts.at(path.components().front()); },
        probe.function(), VolumeTopologyCache::defaultDeviceResolver(), clock);

    std::optional<std::expected<VolumeInfo, AnyError>> first, second;
    std::thread a([&] { first = cache.info(FSPath::local("/stuck/a")); });
    ASSERT_TRUE(probe.waitUntilEntered(1));
    // Another volume is answered while the stuck probe runs.
    auto other = std::async(std::launch::async, [&] { return cache.info(FSPath::local("/tmp/x")); });
    ASSERT_EQ(other.wait_for(std::chrono::seconds(20)), std::future_status::ready) << "held up by another mount's probe";
    ASSERT_TRUE(other.get().has_value());

    // A second caller of the stuck mount waits for the same probe: no second probe starts.
    std::thread b([&] { second = cache.info(FSPath::local("/stuck/b")); });
    ASSERT_TRUE(clock.waitForSleepers(2, std::chrono::seconds(20)));
    EXPECT_EQ(cache.probeCount(), 2);
    clock.advance(VolumeTopologyCache::probeTimeout);
    a.join();
    b.join();
    for (const auto* answer : {&first, &second}) {
        ASSERT_TRUE(answer->has_value());
        ASSERT_FALSE((*answer)->has_value());
        EXPECT_EQ((*answer)->error(), AnyError(TopologyError::timedOut("/stuck")));
    }

    // Once the mount answers, its result is taken and kept.
    probe.release();
    auto later = std::async(std::launch::async, [&] { return cache.info(FSPath::local("/stuck/c")); });
    ASSERT_EQ(later.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    auto answered = later.get();
    ASSERT_TRUE(answered.has_value()) << answered.error().describe();
    ASSERT_TRUE(cache.info(FSPath::local("/stuck/d")).has_value());
    EXPECT_EQ(cache.probeCount(), 2);
    {
        std::lock_guard lock(probe.mutex);
        EXPECT_EQ(probe.entered, 1);
    }
}

TEST(VolumeTopologyCache, AnOpenFolderIsAnsweredByItsMountIDUntilItsMountGoes) {
    std::string whyNot;
    auto mount = localfs::writetests::ScratchMount::make(localfs::writetests::ScratchMount::Kind::tmpfs, whyNot);
    if (!mount) GTEST_SKIP() << whyNot;
    VolumeTopologyCache cache;
    const FSPath folder = FSPath::local(mount->path().string());
    const int fd = ::open(mount->path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    auto first = cache.info(fd, folder);
    ASSERT_TRUE(first.has_value()) << first.error().describe();
    EXPECT_EQ(first->mount.fsTypeName, "tmpfs");
    EXPECT_EQ(first->mount.mountPoint, folder);

    // Detached: the path now leads to the file system below, the descriptor still to the tmpfs.
    ASSERT_EQ(::umount2(mount->path().c_str(), MNT_DETACH), 0);
    auto byID = cache.info(fd, folder);
    ASSERT_TRUE(byID.has_value());
    EXPECT_EQ(*byID, *first);
    auto byPath = cache.info(folder);
    ASSERT_TRUE(byPath.has_value());
    EXPECT_NE(byPath->mount.mountPoint, folder);
    ::close(fd);

    // A new mount at the same place has another id: it is looked up (and, being read-only, probed) anew.
    ASSERT_EQ(::mount("tmpfs", mount->path().c_str(), "tmpfs", MS_RDONLY, "size=1m"), 0);
    const int again = ::open(mount->path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(again, 0);
    const int probes = cache.probeCount();
    auto remounted = cache.info(again, folder);
    ASSERT_TRUE(remounted.has_value());
    EXPECT_EQ(remounted->mount.mountPoint, folder);
    EXPECT_TRUE(remounted->mount.isReadOnly);
    EXPECT_FALSE(remounted->capabilities.supportsTrash);
    EXPECT_EQ(cache.probeCount(), probes + 1);
    ::close(again);
}

TEST(VolumeTopologyCache, AListedFolderIsAnsweredByItsMountIDAndANewMountThereIsLookedUp) {
    std::string whyNot;
    auto mount = localfs::writetests::ScratchMount::make(localfs::writetests::ScratchMount::Kind::tmpfs, whyNot);
    if (!mount) GTEST_SKIP() << whyNot;
    int lookups = 0;
    VolumeTopologyCache cache(VolumeTopologyCache::observedMountResolver([&](const FSPath&) { ++lookups; }));
    const FSPath folder = FSPath::local(mount->path().string());
    for (int i = 0; i < 20; ++i) std::filesystem::create_directory(mount->path() / std::to_string(i));
    for (int i = 0; i < 20; ++i) {
        auto found = cache.mountOfEntry(folder.appending(std::to_string(i)));
        ASSERT_TRUE(found.has_value()) << found.error().describe();
        EXPECT_EQ(found->fsTypeName, "tmpfs");
        EXPECT_EQ(found->mountPoint, folder);
    }
    EXPECT_EQ(lookups, 1);

    // Another file system at the same place has another id: it is looked up, not taken for the old one.
    ASSERT_EQ(::umount2(mount->path().c_str(), MNT_DETACH), 0);
    auto below = cache.mountOfEntry(folder);
    ASSERT_TRUE(below.has_value()) << below.error().describe();
    EXPECT_NE(below->mountPoint, folder);
    ASSERT_EQ(::mount("ramfs", mount->path().c_str(), "ramfs", 0, nullptr), 0);
    auto remounted = cache.mountOfEntry(folder);
    ASSERT_TRUE(remounted.has_value()) << remounted.error().describe();
    EXPECT_EQ(remounted->fsTypeName, "ramfs");
    EXPECT_EQ(remounted->mountPoint, folder);
    EXPECT_EQ(lookups, 3);

    // invalidate() forgets the mounts too.
    cache.invalidate();
    ASSERT_TRUE(cache.mountOfEntry(folder).has_value());
    EXPECT_EQ(lookups, 4);
}

// A resolver of the caller's own is asked every time: its mounts have no ids of the system.
TEST(VolumeTopologyCache, AnotherResolversMountsAreAskedEveryTime) {
    FakeSystem system;
    system.mounts["data"] = mountOf("/data", "/dev/sdb1", "ext4", true);
    auto cache = system.makeCache();
    for (int i = 0; i < 3; ++i) {
        auto found = cache.mountOfEntry(FSPath::local("/data/x" + std::to_string(i)));
        ASSERT_TRUE(found.has_value());
        EXPECT_EQ(found->fsTypeName, "ext4");
    }
    EXPECT_EQ(system.resolves, 3);
    EXPECT_FALSE(cache.mountOfEntry(FSPath::local("/elsewhere")).has_value());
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
