#pragma once
// The volumes of the panes' volume menu and their eject: the root, what is mounted below the
// platform's volume roots and below the home folder, read from the kernel's mount table without
// touching any file system. Pseudo file systems, mounts the system table marks "x-gvfs-hide" and
// the desktop's one FUSE folder for all its network mounts are left out.

#include "App/Volumes/VolumeEjector.h"
#include "NetShares/ShareMounting.h"
#include "PaneUI/PathBar/VolumeEntry.h"
#include "Platform/Environment.h"

#include <memory>
#include <string>
#include <vector>

namespace zorvik::filekitcore {
class MainQueue;
class WorkerPool;
}  // namespace zorvik::filekitcore

namespace zorvik::app {

// Where the listing reads the system; tests point them at files of their own.
struct VolumeSources {
    std::string mountTable = "/proc/self/mountinfo";
    std::string fstab = "/etc/fstab";
    std::string labelFolder = "/dev/disk/by-label";
    std::string sys = "/sys";
    std::string dev = "/dev";
    platform::EnvLookup env = platform::systemEnvironment();
    // The SMB shares the desktop mounted in its FUSE folder, which the mount table does not list
    // one by one; none: no such shares.
    std::function<std::vector<netshares::MountedShare>()> shares;
};

// The entries in the mount table's order, then the desktop's SMB shares; a mount point met twice is
// listed once.
std::vector<paneui::VolumeEntry> listLocalVolumes(const VolumeSources& sources);

class LocalVolumeListing final : public paneui::VolumeListing, public paneui::VolumeEjecting {
public:
    // `mainQueue` and `workers` must outlive every reply.
    LocalVolumeListing(std::shared_ptr<VolumeEjector> ejector, filekitcore::MainQueue& mainQueue,
                       filekitcore::WorkerPool& workers, VolumeSources sources = {});

    void volumes(std::function<void(std::vector<paneui::VolumeEntry>)> reply) override;
    void eject(const paneui::VolumeEntry& entry, std::function<void(bool)> reply) override;
    void ejectWithReport(const paneui::VolumeEntry& entry, std::function<void(paneui::VolumeEjectReport)> reply) override;

    const std::shared_ptr<VolumeEjector>& ejector() const { return ejector_; }

private:
    std::shared_ptr<VolumeEjector> ejector_;
    filekitcore::MainQueue& mainQueue_;
    filekitcore::WorkerPool& workers_;
    VolumeSources sources_;
};

}  // namespace zorvik::app
