#include "AppShell/Connect/SMB/ZorvikMountRegistry.h"

#include "NetShares/MountEvents.h"

#include <algorithm>

namespace zorvik::appshell {

std::shared_ptr<ZorvikMountRegistry> ZorvikMountRegistry::make(std::shared_ptr<netshares::MountTableReading> table) {
    return std::shared_ptr<ZorvikMountRegistry>(new ZorvikMountRegistry(std::move(table)));
}

ZorvikMountRegistry::ZorvikMountRegistry(std::shared_ptr<netshares::MountTableReading> table) : table_(std::move(table)) {}

ZorvikMountRegistry::~ZorvikMountRegistry() = default;

void ZorvikMountRegistry::observeUnmounts(filekitcore::MainQueue& mainQueue, bool gioVolumes) {
    events_ = std::make_unique<netshares::MountEvents>(mainQueue, [weak = weak_from_this()](const std::string& mountPoint) {
        if (const auto self = weak.lock()) self->unmountNoticed(mountPoint);
    });
    if (gioVolumes) events_->watchVolumeMonitor();
}

void ZorvikMountRegistry::unmountNoticed(const std::string& mountPoint) {
    if (mountPoint.empty()) return;
    prune();
}

bool ZorvikMountRegistry::Entry::matches(const netshares::MountedShare& mount) const {
    return mount.mountPoint == mountPoint && mount.mntFrom == mntFrom && mount.fsid0 == fsid0 && mount.fsid1 == fsid1;
}

void ZorvikMountRegistry::record(const netshares::MountedShare& mount) {
    entries_[mount.mountPoint] = Entry{mount.mntFrom, mount.mountPoint, mount.fsid0, mount.fsid1};
}

void ZorvikMountRegistry::prune() {
    const auto mounts = table_ ? table_->smbMounts() : std::vector<netshares::MountedShare>{};
    std::erase_if(entries_, [&](const auto& item) {
        return std::none_of(mounts.begin(), mounts.end(), [&](const auto& m) { return item.second.matches(m); });
    });
}

std::vector<netshares::MountedShare> ZorvikMountRegistry::validEntries(netshares::MountTableReading& table) const {
    const auto mounts = table.smbMounts();
    std::vector<netshares::MountedShare> valid;
    for (const auto& [point, entry] : entries_) {
        const auto found = std::find_if(mounts.begin(), mounts.end(), [&](const auto& m) { return entry.matches(m); });
        if (found != mounts.end()) valid.push_back(*found);
    }
    std::stable_sort(valid.begin(), valid.end(), [](const auto& a, const auto& b) { return a.mountPoint < b.mountPoint; });
    return valid;
}

std::string ZorvikMountRegistry::displayName(const netshares::MountedShare& mount) {
    std::string_view point = mount.mountPoint;
    while (point.size() > 1 && point.back() == '/') point.remove_suffix(1);
    const auto slash = point.rfind('/');
    const std::string_view last = slash == std::string_view::npos ? point : point.substr(slash + 1);
    if (last.starts_with("smb-share:") && !mount.share.empty()) return mount.share;
    return std::string(last);
}

std::vector<ZorvikMountRegistry::EjectCandidate> ZorvikMountRegistry::ejectCandidates(netshares::MountTableReading& table) const {
    std::vector<EjectCandidate> candidates;
    for (const auto& mount : validEntries(table)) candidates.push_back({displayName(mount), mount.mountPoint});
    return candidates;
}

bool ZorvikMountRegistry::validate(const std::string& mountPoint, netshares::MountTableReading& table) {
    const auto valid = validEntries(table);
    if (std::any_of(valid.begin(), valid.end(), [&](const auto& m) { return m.mountPoint == mountPoint; })) return true;
    entries_.erase(mountPoint);
    return false;
}

void ZorvikMountRegistry::forget(const std::string& mountPoint) { entries_.erase(mountPoint); }

}  // namespace zorvik::appshell
