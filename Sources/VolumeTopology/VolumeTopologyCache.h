#pragma once
// The one place that answers questions about the volume a local path lives on.
//
// info() looks up the mount of the path every time (so a remount is noticed at once) and keeps the
// expensive part, the disk and capability probe, per mount point for as long as the same file
// system stays mounted there. Calls may come from any thread; probes run one at a time, so a
// second caller for the same volume waits for the first probe and then finds its result.

#include "FileKitCore/AnyError.h"
#include "FileKitCore/Paths/FSPath.h"
#include "VolumeTopology/VolumeInfo.h"

#include <expected>
#include <functional>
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
    VolumeTopologyCache(const VolumeTopologyCache&) = delete;
    VolumeTopologyCache& operator=(const VolumeTopologyCache&) = delete;

    // The mount of the path, uncached; the resolver's errors pass through.
    std::expected<MountInfo, filekitcore::AnyError> mount(const filekitcore::FSPath& path) const;
    // The volume holding the path. Fails with TopologyError::notLocal for another endpoint, else with
    // the resolver's error, or the capability probe's error on a local mount.
    std::expected<VolumeInfo, filekitcore::AnyError> info(const filekitcore::FSPath& path);
    // Forgets every volume and sets probeCount to 0.
    void invalidate();
    // Full probes since creation or the last invalidate().
    int probeCount() const;

    static ResolveMount defaultMountResolver();
    static ProbeCapabilities defaultCapabilityProbe();
    static ResolveDevice defaultDeviceResolver();

    // network for a mount that is not local; else unknown without a disk; diskImage for a disk on the
    // virtual interface; else by the disk's medium (unknown when it does not say).
    static DeviceClass classify(const MountInfo& mount, const std::optional<PhysicalDevice>& device);

private:
    const ResolveMount resolveMount_;
    const ProbeCapabilities probeCapabilities_;
    const ResolveDevice resolveDevice_;

    std::mutex probing_;        // held through one probe: probes run one at a time
    mutable std::mutex state_;  // guards the two fields below; never held while calling out
    std::unordered_map<std::string, VolumeInfo> cache_;
    int probeCount_ = 0;
};

}  // namespace zorvik::volumetopology
