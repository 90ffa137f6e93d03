#include "VolumeTopology/VolumeTopologyCache.h"

#include "Platform/Log.h"
#include "VolumeTopology/LookupWorkers.h"
#include "VolumeTopology/VolumeCapabilities.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <stop_token>

namespace zorvik::volumetopology {

using filekitcore::AnyError;
using filekitcore::FSCapabilities;
using filekitcore::FSPath;

namespace {

// The never reused 64-bit mount id of newer kernels (not in every header yet).
#ifndef STATX_MNT_ID_UNIQUE
constexpr unsigned int STATX_MNT_ID_UNIQUE = 0x00004000U;
#endif

const platform::Log& deviceLog() {
    static const platform::Log log("quintaris.zorvik.volumetopology", "device-resolution");
    return log;
}

// The system's resolver, as a type of its own so that the cache can tell it from others.
struct SystemMountResolver {
    std::function<void(const FSPath&)> observer;

    std::expected<MountInfo, AnyError> operator()(const FSPath& path) const {
        if (observer) observer(path);
        auto mount = MountInfo::forPath(path, MountInfo::statfsTimeout);
        if (!mount) return std::unexpected(AnyError(std::move(mount.error())));
        return std::move(*mount);
    }
};

// The threads that run probes: apart from the mount lookups, so that a stuck probe never holds
// up a lookup.
LookupWorkers& probeWorkers() {
    static auto* workers = new LookupWorkers;  // its threads live as long as the process
    return *workers;
}

}  // namespace

// One probe of one mount, shared by every caller that waits for it.
struct VolumeTopologyCache::Probe {
    explicit Probe(MountInfo m, std::uint64_t g) : mount(std::move(m)), generation(g) {}
    const MountInfo mount;
    const std::uint64_t generation;
    std::mutex lock;  // guards outcome
    std::optional<std::expected<VolumeInfo, AnyError>> outcome;
    std::stop_source done;
};

namespace {

// The device walk and the capability probe of one mount; may block as long as the mount does.
std::expected<VolumeInfo, AnyError> probeVolume(const MountInfo& mount, const VolumeTopologyCache::ResolveDevice& resolveDevice,
                                                const VolumeTopologyCache::ProbeCapabilities& probeCapabilities) {
    VolumeInfo info;
    info.mount = mount;
    info.deviceResolved = true;
    // A local file system mounted from something that is no device file (tmpfs, overlay, proc)
    // has no disk to find.
    const std::string bsdName = mount.bsdName();
    if (mount.isLocal && !bsdName.empty()) {
        if (auto device = resolveDevice(bsdName)) {
            info.device = std::move(*device);
        } else {
            deviceLog().error("Geraeteaufloesung gescheitert: bsdName={} fehler={}", platform::Public(bsdName),
                              platform::Public(device.error().describe()));
            info.deviceResolved = false;
        }
    }
    info.deviceClass = VolumeTopologyCache::classify(info.mount, info.device);

    auto caps = probeCapabilities(info.mount);
    info.capabilitiesProbed = caps.has_value();
    if (!caps) {
        if (mount.isLocal) return std::unexpected(std::move(caps.error()));
        caps = FSCapabilities{};
    }
    info.capabilities = *caps;
    info.capabilities.supportsTrash = mount.isLocal && !mount.isReadOnly;
    info.capabilities.isLocalMount = mount.isLocal;

    info.schedulingKey = info.device ? info.device->bsdName : mount.deviceNode;
    info.supportsWatching = mount.isLocal;
    return info;
}

}  // namespace

std::size_t VolumeTopologyCache::MountIdentityHash::operator()(const MountIdentity& m) const noexcept {
    return std::hash<std::uint64_t>{}(m.id * 0x9E3779B97F4A7C15ULL ^ (std::uint64_t{m.deviceMajor} << 32 | m.deviceMinor));
}

VolumeTopologyCache::ResolveMount VolumeTopologyCache::defaultMountResolver() { return SystemMountResolver{}; }

VolumeTopologyCache::ResolveMount VolumeTopologyCache::observedMountResolver(
    std::function<void(const FSPath&)> observer) {
    return SystemMountResolver{std::move(observer)};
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
    : VolumeTopologyCache(std::move(resolveMount), std::move(probeCapabilities), std::move(resolveDevice),
                          filekitcore::ContinuousClock::shared()) {}

VolumeTopologyCache::VolumeTopologyCache(ResolveMount resolveMount, ProbeCapabilities probeCapabilities,
                                         ResolveDevice resolveDevice, filekitcore::Clock& clock)
    : resolveMount_(std::move(resolveMount)),
      probeCapabilities_(std::move(probeCapabilities)),
      resolveDevice_(std::move(resolveDevice)),
      clock_(clock),
      systemResolver_(resolveMount_.target<SystemMountResolver>() != nullptr) {}

VolumeTopologyCache::~VolumeTopologyCache() = default;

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

    std::shared_ptr<Probe> running;
    bool start = false;
    {
        std::lock_guard lock(state_);
        if (auto it = cache_.find(key); it != cache_.end() && it->second.mount == *mount) return it->second;
        if (auto it = probing_.find(key); it != probing_.end() && it->second->mount == *mount) {
            running = it->second;
        } else {
            running = std::make_shared<Probe>(*mount, generation_);
            probing_.insert_or_assign(key, running);
            ++probeCount_;
            start = true;
        }
    }
    if (start) {
        probeWorkers().submit([running, resolveDevice = resolveDevice_, probeCapabilities = probeCapabilities_] {
            auto outcome = probeVolume(running->mount, resolveDevice, probeCapabilities);
            {
                std::lock_guard lock(running->lock);
                running->outcome = std::move(outcome);
            }
            running->done.request_stop();
        });
    }

    (void)clock_.sleepUntil(clock_.now() + probeTimeout, running->done.get_token());
    std::optional<std::expected<VolumeInfo, AnyError>> answered;
    {
        std::lock_guard lock(running->lock);
        answered = running->outcome;
    }
    // A probe that did not answer in time stays the mount's probe, so that later callers wait
    // for it instead of tying up one more thread each.
    if (!answered) return std::unexpected(AnyError(TopologyError::timedOut(key)));
    std::expected<VolumeInfo, AnyError> outcome = std::move(*answered);
    std::lock_guard lock(state_);
    if (auto it = probing_.find(key); it != probing_.end() && it->second == running) probing_.erase(it);
    if (outcome && outcome->capabilitiesProbed && outcome->deviceResolved && running->generation == generation_) {
        cache_.insert_or_assign(key, *outcome);
    }
    return outcome;
}

std::expected<VolumeInfo, AnyError> VolumeTopologyCache::info(int folderFD, const FSPath& path) {
    if (!path.isLocal()) return std::unexpected(AnyError(TopologyError::notLocal(path.posix())));
    if (folderFD < 0) return info(path);
    return infoByMountID(folderFD, "", AT_EMPTY_PATH | AT_NO_AUTOMOUNT, path);
}

std::expected<VolumeInfo, AnyError> VolumeTopologyCache::infoOfEntry(const FSPath& path) {
    if (!path.isLocal()) return std::unexpected(AnyError(TopologyError::notLocal(path.posix())));
    // An automount point is mounted, as opening it would: the id is then that of what info(path) finds.
    const std::string text = path.posix();
    return infoByMountID(AT_FDCWD, text.c_str(), 0, path);
}

std::optional<VolumeTopologyCache::MountIdentity> VolumeTopologyCache::mountIdentity(int dirFD, const char* name,
                                                                                     int flags) const {
    struct statx record {};
    // Only the descriptor (or the path) is asked, and no file system is asked anything (a dead share answers too).
    if (systemResolver_ &&
        ::statx(dirFD, name, flags | AT_STATX_DONT_SYNC, STATX_MNT_ID | STATX_MNT_ID_UNIQUE,
                &record) == 0 &&
        (record.stx_mask & (STATX_MNT_ID | STATX_MNT_ID_UNIQUE)) != 0) {
        // Without unique ids an id may pass to a later mount: the device number must match too.
        return MountIdentity{record.stx_mnt_id, record.stx_dev_major, record.stx_dev_minor};
    }
    return std::nullopt;
}

std::expected<MountInfo, AnyError> VolumeTopologyCache::mountOfEntry(const FSPath& path) {
    if (!path.isLocal() || !systemResolver_) return mount(path);
    // Followed and mounted on the way as the reading of the folder will be.
    const std::string text = path.posix();
    const std::optional<MountIdentity> identity = mountIdentity(AT_FDCWD, text.c_str(), 0);
    std::uint64_t generation = 0;
    if (identity) {
        std::lock_guard lock(state_);
        if (auto it = mountsByID_.find(*identity); it != mountsByID_.end()) return it->second;
        generation = generation_;
    }
    auto result = mount(path);
    if (identity && result) {
        std::lock_guard lock(state_);
        if (generation == generation_) mountsByID_.insert_or_assign(*identity, *result);
    }
    return result;
}

std::expected<VolumeInfo, AnyError> VolumeTopologyCache::infoByMountID(int dirFD, const char* name, int flags,
                                                                       const FSPath& path) {
    const std::optional<MountIdentity> identity = mountIdentity(dirFD, name, flags);
    std::uint64_t generation = 0;
    if (identity) {
        std::lock_guard lock(state_);
        if (auto it = byMountID_.find(*identity); it != byMountID_.end()) return it->second;
        generation = generation_;
    }
    auto result = info(path);
    if (identity && result && result->capabilitiesProbed && result->deviceResolved) {
        std::lock_guard lock(state_);
        if (generation == generation_) byMountID_.insert_or_assign(*identity, *result);
    }
    return result;
}

void VolumeTopologyCache::invalidate() {
    std::lock_guard lock(state_);
    cache_.clear();
    byMountID_.clear();
    mountsByID_.clear();
    probing_.clear();
    ++generation_;
    probeCount_ = 0;
}

int VolumeTopologyCache::probeCount() const {
    std::lock_guard lock(state_);
    return probeCount_;
}

}  // namespace zorvik::volumetopology
