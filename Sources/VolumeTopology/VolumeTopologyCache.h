#pragma once
// The one place that answers questions about the volume a local path lives on.
//
// info() looks up the mount of the path every time (so a remount is noticed at once) and keeps the
// expensive part, the disk and capability probe, per mount point for as long as the same file
// system stays mounted there. Calls may come from any thread. Each mount is probed by one job at a
// time, outside every shared lock and under a time limit: a second caller for the same volume
// waits for the running probe and takes its result, while callers for other volumes go on, so a
// stuck mount stalls only its own callers, and those only up to the limit.
//
// A caller that already holds a folder open asks with the descriptor: a volume seen before is then
// found by the folder's mount id on the caller's own thread, without a mount lookup.

#include "FileKitCore/AnyError.h"
#include "FileKitCore/Concurrency/Clock.h"
#include "FileKitCore/Paths/FSPath.h"
#include "VolumeTopology/VolumeInfo.h"

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace zorvik::volumetopology {

class VolumeTopologyCache {
public:
    using ResolveMount = std::function<std::expected<MountInfo, filekitcore::AnyError>(const filekitcore::FSPath&)>;
    using ProbeCapabilities = std::function<std::expected<filekitcore::FSCapabilities, filekitcore::AnyError>(const MountInfo&)>;
    using ResolveDevice = std::function<std::expected<PhysicalDevice, TopologyError>(const std::string& bsdName)>;

    // The system's mount lookup (MountInfo::forPath with statfsTimeout), capability probe and sysfs.
    VolumeTopologyCache();
    explicit VolumeTopologyCache(ResolveMount resolveMount);
    VolumeTopologyCache(ResolveMount resolveMount, ProbeCapabilities probeCapabilities);
    VolumeTopologyCache(ResolveMount resolveMount, ProbeCapabilities probeCapabilities, ResolveDevice resolveDevice);
    // `clock` times the probe limit; it must outlive the cache.
    VolumeTopologyCache(ResolveMount resolveMount, ProbeCapabilities probeCapabilities, ResolveDevice resolveDevice,
                        filekitcore::Clock& clock);
    ~VolumeTopologyCache();
    VolumeTopologyCache(const VolumeTopologyCache&) = delete;
    VolumeTopologyCache& operator=(const VolumeTopologyCache&) = delete;

    // The mount of the path, uncached; the resolver's errors pass through.
    std::expected<MountInfo, filekitcore::AnyError> mount(const filekitcore::FSPath& path) const;
    // The volume holding the path. Fails with TopologyError::notLocal for another endpoint, else with
    // the resolver's error, or the capability probe's error on a local mount.
    std::expected<VolumeInfo, filekitcore::AnyError> info(const filekitcore::FSPath& path);
    // The volume of the open folder `folderFD` at `path`. A mount met before through this call is
    // answered from its mount id, without a lookup and without leaving the calling thread; else as
    // info(path), whose complete result is then kept under the id. (A mount id of the system is
    // never given to another mount; with a resolver other than the system's this is info(path).)
    std::expected<VolumeInfo, filekitcore::AnyError> info(int folderFD, const filekitcore::FSPath& path);
    // The same for a caller without a descriptor: the mount id is asked of the path itself (a
    // final symbolic link followed, as opening it would), without mounting anything on the way.
    std::expected<VolumeInfo, filekitcore::AnyError> infoOfEntry(const filekitcore::FSPath& path);
    // The mount of the path for a caller that reads the folder there and needs only what a mount
    // keeps for its whole life (its file-system type, whether it is local, where it came from).
    // The mount id is asked of the path itself as infoOfEntry() asks it: a mount met before
    // through this call is answered from that id, without a lookup and without leaving the calling
    // thread; else as mount(path), whose answer is then kept under the id. A flag that a remount in
    // place may change (isReadOnly) is that of the first answer: ask mount() or info() for it.
    // With a resolver other than the system's this is mount(path).
    std::expected<MountInfo, filekitcore::AnyError> mountOfEntry(const filekitcore::FSPath& path);
    // Forgets every volume and sets probeCount to 0.
    void invalidate();
    // Full probes since creation or the last invalidate().
    int probeCount() const;

    // The longest a caller waits for the probe of a volume (device walk and capability probe).
    static constexpr std::chrono::seconds probeTimeout{5};

    static ResolveMount defaultMountResolver();
    // The system's lookup, telling `observer` of every path before it looks it up; the cache
    // treats it as the system's (mount ids name its mounts).
    static ResolveMount observedMountResolver(std::function<void(const filekitcore::FSPath&)> observer);
    static ProbeCapabilities defaultCapabilityProbe();
    static ResolveDevice defaultDeviceResolver();

    // network for a mount that is not local; else unknown without a disk; diskImage for a disk on the
    // virtual interface; else by the disk's medium (unknown when it does not say).
    static DeviceClass classify(const MountInfo& mount, const std::optional<PhysicalDevice>& device);

private:
    struct Probe;
    struct MountIdentity {
        std::uint64_t id = 0;
        std::uint32_t deviceMajor = 0;
        std::uint32_t deviceMinor = 0;
        bool operator==(const MountIdentity&) const = default;
    };
    struct MountIdentityHash {
        std::size_t operator()(const MountIdentity& m) const noexcept;
    };

    // The mount id that statx reports for `name` relative to `dirFD`, where the resolver is the
    // system's and the system tells it.
    std::optional<MountIdentity> mountIdentity(int dirFD, const char* name, int flags) const;
    // info(path) kept under the mount id that statx reports for `name` relative to `dirFD`.
    std::expected<VolumeInfo, filekitcore::AnyError> infoByMountID(int dirFD, const char* name, int flags,
                                                                   const filekitcore::FSPath& path);

    const ResolveMount resolveMount_;
    const ProbeCapabilities probeCapabilities_;
    const ResolveDevice resolveDevice_;
    filekitcore::Clock& clock_;
    const bool systemResolver_;  // the resolver is the system's: mount ids name its mounts

    mutable std::mutex state_;  // guards the fields below; never held while calling out
    std::unordered_map<std::string, VolumeInfo> cache_;
    std::unordered_map<MountIdentity, VolumeInfo, MountIdentityHash> byMountID_;
    std::unordered_map<MountIdentity, MountInfo, MountIdentityHash> mountsByID_;  // for mountOfEntry()
    std::unordered_map<std::string, std::shared_ptr<Probe>> probing_;  // the running probe per mount point
    int probeCount_ = 0;
    std::uint64_t generation_ = 0;  // raised by invalidate(): results of older probes are not kept
};

}  // namespace zorvik::volumetopology
