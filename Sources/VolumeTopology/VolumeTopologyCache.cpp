#include "VolumeTopology/VolumeTopologyCache.h"

#include "Platform/Log.h"
#include "VolumeTopology/VolumeCapabilities.h"

namespace zorvik::volumetopology {

using filekitcore::AnyError;
using filekitcore::FSCapabilities;
using filekitcore::FSPath;

namespace {

const platform::Log& deviceLog() {
    static const platform::Log log("quintaris.zorvik.volumetopology", "device-resolution");
    return log;
}

}  // namespace

VolumeTopologyCache::ResolveMount VolumeTopologyCache::defaultMountResolver() {
    return [](const FSPath& path) -> std::expected<MountInfo, AnyError> {
        auto mount = MountInfo::forPath(path, MountInfo::statfsTimeout);
        if (!mount) return std::unexpected(AnyError(std::move(mount.error())));
        return std::move(*mount);
    };
}

VolumeTopologyCache::ProbeCapabilities VolumeTopologyCache::defaultCapabilityProbe() {
    return [](const MountInfo& mount) -> std::expected<FSCapabilities, AnyError> {
        auto caps = volumeCapabilities(mount);
        if (!caps) return std::unexpected(AnyError(std::move(caps.error())));
        return *caps;
    };
}

VolumeTopologyCache::ResolveDevice VolumeTopologyCache::defaultDeviceResolver() {
    return [](const std::string& bsdName) { return physicalDevice(bsdName); };
}

VolumeTopologyCache::VolumeTopologyCache() : VolumeTopologyCache(defaultMountResolver()) {}

VolumeTopologyCache::VolumeTopologyCache(ResolveMount resolveMount)
    : VolumeTopologyCache(std::move(resolveMount), defaultCapabilityProbe(), defaultDeviceResolver()) {}

VolumeTopologyCache::VolumeTopologyCache(ResolveMount resolveMount, ProbeCapabilities probeCapabilities)
    : VolumeTopologyCache(std::move(resolveMount), std::move(probeCapabilities), defaultDeviceResolver()) {}

VolumeTopologyCache::VolumeTopologyCache(ResolveMount resolveMount, ProbeCapabilities probeCapabilities, ResolveDevice resolveDevice)
    : resolveMount_(std::move(resolveMount)),
      probeCapabilities_(std::move(probeCapabilities)),
      resolveDevice_(std::move(resolveDevice)) {}

std::expected<MountInfo, AnyError> VolumeTopologyCache::mount(const FSPath& path) const { return resolveMount_(path); }

DeviceClass VolumeTopologyCache::classify(const MountInfo& mount, const std::optional<PhysicalDevice>& device) {
    if (!mount.isLocal) return DeviceClass::network;
    if (!device) return DeviceClass::unknown;
    if (device->interconnect == kVirtualInterface) return DeviceClass::diskImage;
    if (!device->isRotational) return DeviceClass::unknown;
    return *device->isRotational ? DeviceClass::rotational : DeviceClass::solidState;
}

std::expected<VolumeInfo, AnyError> VolumeTopologyCache::info(const FSPath& path) {
    if (!path.isLocal()) return std::unexpected(AnyError(TopologyError::notLocal(path.posix())));

    // Bounded by the resolver's own time limit; needs no lock.
    auto mount = resolveMount_(path);
    if (!mount) return std::unexpected(std::move(mount.error()));
    const std::string key = mount->mountPoint.posix();

    std::lock_guard probing(probing_);
    {
        std::lock_guard lock(state_);
        if (auto it = cache_.find(key); it != cache_.end() && it->second.mount == *mount) return it->second;
        ++probeCount_;
    }

    VolumeInfo info;
    info.mount = *mount;
    info.deviceResolved = true;
    // A local file system mounted from something that is no device file (tmpfs, overlay, proc)
    // has no disk to find.
    const std::string bsdName = mount->bsdName();
    if (mount->isLocal && !bsdName.empty()) {
        if (auto device = resolveDevice_(bsdName)) {
            info.device = std::move(*device);
        } else {
            deviceLog().error("Geraeteaufloesung gescheitert: bsdName={} fehler={}", platform::Public(bsdName),
                              platform::Public(device.error().describe()));
            info.deviceResolved = false;
        }
    }
    info.deviceClass = classify(info.mount, info.device);

    auto caps = probeCapabilities_(info.mount);
    info.capabilitiesProbed = caps.has_value();
    if (!caps) {
        if (mount->isLocal) return std::unexpected(std::move(caps.error()));
        caps = FSCapabilities{};
    }
    info.capabilities = *caps;
    info.capabilities.supportsTrash = mount->isLocal && !mount->isReadOnly;
    info.capabilities.isLocalMount = mount->isLocal;

    info.schedulingKey = info.device ? info.device->bsdName : mount->deviceNode;
    info.supportsWatching = mount->isLocal;

    if (info.capabilitiesProbed && info.deviceResolved) {
        std::lock_guard lock(state_);
        cache_.insert_or_assign(key, info);
    }
    return info;
}

void VolumeTopologyCache::invalidate() {
    std::lock_guard probing(probing_);
    std::lock_guard lock(state_);
    cache_.clear();
    probeCount_ = 0;
}

int VolumeTopologyCache::probeCount() const {
    std::lock_guard lock(state_);
    return probeCount_;
}

}  // namespace zorvik::volumetopology
