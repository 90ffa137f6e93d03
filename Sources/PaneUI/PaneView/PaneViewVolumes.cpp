// The pane's picture of the mounted volumes: the volume menu and the table's volume roots, the
// free space under the shown folder, the reactions to volumes that come, go or are about to go,
// and ejecting a volume with the checks that protect running jobs and the terminal.

#include "Commands/Pane/PaneStore.h"
#include "Commands/Workspace/WorkspaceStore.h"
#include "FileKitCore/Concurrency/MainQueue.h"
#include "FileKitCore/Concurrency/WorkerPool.h"
#include "FileKitCore/FileSystem.h"
#include "LocalFS/Watching/VolumeNotifications.h"
#include "Platform/Log.h"
#include "PaneUI/FileTable/PaneTableController.h"
#include "PaneUI/FileTable/PaneTableView.h"
#include "PaneUI/PaneView/PaneChrome.h"
#include "PaneUI/PaneView/PaneViewController.h"
#include "PaneUI/PathBar/PathBarView.h"
#include "PaneUI/PathBar/VolumeEntry.h"
#include "PaneUI/TabStrip/PaneTabBarView.h"
#include "PaneUI/TerminalCoupling/TerminalEjectGuard.h"
#include "VolumeTopology/MountTable.h"

#include <algorithm>
#include <cerrno>
#include <thread>

namespace zorvik::paneui {

using commands::TransientStatus;
using commands::WorkspaceStore;
using filekitcore::FSPath;

filekitcore::ClockDuration PaneViewController::externalEjectRecoveryDelay = std::chrono::seconds(15);

// A wait before a volume announced to unmount is taken up again; ending it stops the wait.
struct PaneViewController::Recovery {
    std::uint64_t run = 0;
    std::jthread waiter;
};

namespace {

const platform::Log& volumeLog() {
    static const platform::Log log("quintaris.zorvik.app", "volumes");
    return log;
}

std::string quoted(const std::string& name) { return "\u201E" + name + "\u201C"; }

}  // namespace

bool PaneViewController::systemVolumeIsMounted(const std::string& mountPoint) {
    const auto table = volumetopology::readMountTable();
    if (!table) return false;
    const auto entries = volumetopology::parseMountTable(*table);
    return std::any_of(entries.begin(), entries.end(),
                       [&](const volumetopology::MountTableEntry& entry) { return entry.mountPoint == mountPoint; });
}

TransientStatus PaneViewController::ejectFailureStatus(const std::string& text, const std::string& volumeName,
                                                       const std::string& reason) {
    volumeLog().notice("Auswerfen fehlgeschlagen: {}: {}", platform::Public(volumeName), platform::Public(reason));
    return TransientStatus{text, true, TransientStatus::ejectFailureDuration};
}

std::string PaneViewController::blockedByUsersText(const std::vector<VolumeEjectReport::User>& users,
                                                  const std::string& volumeName) {
    std::string list;
    for (std::size_t i = 0; i < users.size(); ++i) {
        list += (i == 0 ? "" : ", ") + quoted(users[i].name) + " (PID " + std::to_string(users[i].pid) + ")";
    }
    return list + (users.size() == 1 ? " benutzt " : " benutzen ") + quoted(volumeName) + ".";
}

// --- Volume list ------------------------------------------------------------------------------------

void PaneViewController::reloadVolumes() {
    const std::int64_t run = ++volumeReloadRun_;
    QPointer<PaneViewController> weak(this);
    chrome_->availableVolumes([weak, run](std::vector<VolumeEntry> list) {
        if (!weak || weak->volumeReloadRun_ != run) return;
        std::vector<FSPath> roots;
        roots.reserve(list.size());
        for (const VolumeEntry& entry : list) roots.push_back(entry.path);
        *weak->volumes_ = std::move(list);
        weak->table_->volumeRoots = std::move(roots);
        const auto apply = [weak, run](std::vector<ServerEntry> servers) {
            if (!weak || weak->volumeReloadRun_ != run) return;
            weak->pathBar_->servers = std::move(servers);
            weak->pathBar_->update(*weak->volumes_);
            weak->tabBar_->reload();
        };
        if (weak->collaborators_.serverListing) return weak->collaborators_.serverListing->servers(apply);
        apply({});
    });
}

void PaneViewController::observeVolumeChanges() {
    QPointer<PaneViewController> weak(this);
    // A job that wrote on the shown folder's volume changed its free space. Which volume a folder
    // lies on takes the file system to tell, so every job on the same endpoint asks again.
    jobWritesObservation_ = workspace_->observeJobWrites([weak](const std::vector<FSPath>& folders) {
        if (!weak || weak->contentMode_ != PaneContentMode::listing) return;
        const commands::PaneState& pane = weak->store_->pane();
        if (pane.isVirtual()) return;
        const FSPath& shown = pane.location.path;
        const bool sameEndpoint = std::any_of(folders.begin(), folders.end(), [&](const FSPath& folder) {
            return folder.endpoint() == shown.endpoint();
        });
        if (sameEndpoint) weak->refreshFreeSpace();
    });
    localfs::VolumeNotifications* notifications = collaborators_.volumeNotifications;
    if (!notifications) return;
    // The mount table tells which mount points came or went; one still in the table came.
    volumeObservation_ = notifications->observe([weak](const std::vector<std::string>& mountPoints) {
        if (!weak) return;
        if (mountPoints.empty()) return weak->volumesDidChange(std::nullopt);
        for (const std::string& point : mountPoints) {
            if (!weak) return;
            if (!weak->volumeIsMounted || !weak->volumeIsMounted(point)) weak->cancelRecovery(point);
            weak->volumesDidChange(point);
        }
    });
}

void PaneViewController::volumesDidChange(const std::optional<std::string>& mountPath) {
    reloadVolumes();
    if (!mountPath) {
        // A notice that names no volume may concern the shown one.
        if (contentMode_ == PaneContentMode::listing) refreshFreeSpace();
        return;
    }
    const FSPath mount = FSPath::local(*mountPath);
    const bool activeUnder = store_->activeLocationIsUnder(mount);
    store_->volumeChanged(mount);
    if (activeUnder && contentMode_ == PaneContentMode::listing) {
        const FSPath current = store_->pane().location.path;
        chrome_->locationDidChange(current);
        fetchFreeSpace(current);
    }
}

void PaneViewController::cancelRecovery(const std::string& mountPath) { pendingExternalUnmounts_.erase(mountPath); }

void PaneViewController::volumeWillUnmount(const std::optional<std::string>& mountPath) {
    if (!mountPath) return;
    store_->releaseVolume(FSPath::local(*mountPath));
    cancelRecovery(*mountPath);

    auto recovery = std::make_shared<Recovery>();
    recovery->run = ++recoveryRun_;
    const std::uint64_t run = recovery->run;
    filekitcore::Clock& clock = workspace_->clock();
    filekitcore::MainQueue& queue = workspace_->mainQueue();
    const filekitcore::ClockInstant deadline = clock.now() + externalEjectRecoveryDelay;
    QPointer<PaneViewController> weak(this);
    const std::string path = *mountPath;
    recovery->waiter = std::jthread([&clock, &queue, deadline, weak, path, run](std::stop_token stop) {
        clock.sleepUntil(deadline, stop);
        if (stop.stop_requested()) return;
        queue.post([weak, path, run] {
            if (!weak) return;
            auto it = weak->pendingExternalUnmounts_.find(path);
            if (it == weak->pendingExternalUnmounts_.end() || it->second->run != run) return;
            // Let the waiter finish on its own: it has nothing left to do but return.
            it->second->waiter.detach();
            weak->pendingExternalUnmounts_.erase(it);
            if (weak->volumeIsMounted && weak->volumeIsMounted(path)) weak->store_->volumeChanged(FSPath::local(path));
        });
    });
    pendingExternalUnmounts_[*mountPath] = std::move(recovery);
}

void PaneViewController::volumeWasRenamed(const std::optional<std::string>& from, const std::optional<std::string>& to) {
    const std::vector<VolumeEntry> before = *volumes_;
    reloadVolumes();
    if (!from || !to) return;
    const FSPath old = FSPath::local(*from);
    const bool networkMount = std::any_of(before.begin(), before.end(), [&](const VolumeEntry& entry) {
        return entry.kind == VolumeEntry::Kind::network && entry.path.sameSpelling(old);
    });
    if (networkMount) return;
    const bool activeUnder = store_->activeLocationIsUnder(old);
    if (!store_->volumeRenamed(*from, *to)) return;
    const FSPath renamed = FSPath::local(*to);
    const std::optional<std::string> last = renamed.lastComponent();
    const std::string name = last && !last->empty() ? *last : *to;
    workspace_->post(TransientStatus{"Datenträger umbenannt: " + name, false, TransientStatus::defaultDuration});
    if (activeUnder && contentMode_ == PaneContentMode::listing) {
        const FSPath current = store_->pane().location.path;
        chrome_->locationDidChange(current);
        fetchFreeSpace(current);
    }
}

// --- Free space -----------------------------------------------------------------------------------

void PaneViewController::fetchFreeSpace(const FSPath& path) {
    freeBytes_.reset();
    totalBytes_.reset();
    freeSpaceUnknown_ = false;
    queryFreeSpace(path);
}

void PaneViewController::refreshFreeSpace() { queryFreeSpace(store_->pane().location.path); }

void PaneViewController::queryFreeSpace(const FSPath& path) {
    const std::int64_t run = ++freeSpaceRun_;
    std::shared_ptr<filekitcore::FileSystem> fileSystem = workspace_->services().fileSystem;
    if (!fileSystem) return;
    filekitcore::MainQueue* queue = &workspace_->mainQueue();
    QPointer<PaneViewController> weak(this);
    workspace_->workers().submit([fileSystem, path, queue, weak, run] {
        auto answer = fileSystem->volumeCapacity(path);
        queue->post([weak, run, answer = std::move(answer)] {
            if (!weak || weak->freeSpaceRun_ != run) return;
            if (answer) {
                weak->freeBytes_ = answer->available;
                weak->totalBytes_ = answer->total;
                weak->freeSpaceUnknown_ = false;
            } else {
                weak->freeBytes_.reset();
                weak->totalBytes_.reset();
                weak->freeSpaceUnknown_ = answer.error().errnoValue() == ENOTSUP;
            }
            weak->updateChrome();
            ++weak->freeSpaceAnswerCount_;
        });
    });
}

// --- Ejecting -------------------------------------------------------------------------------------

bool PaneViewController::isEjecting(const FSPath& root) const {
    return std::find(ejectingVolumes_.begin(), ejectingVolumes_.end(), root) != ejectingVolumes_.end();
}

void PaneViewController::finishEject(const VolumeEntry& entry) { std::erase(ejectingVolumes_, entry.path); }

void PaneViewController::ejectVolume(const VolumeEntry& entry) {
    if (!collaborators_.volumeEjecting || isEjecting(entry.path)) return;
    ejectingVolumes_.push_back(entry.path);
    if (!workspace_->hasRunningJobs(entry.path)) return ejectAfterJobCheck(entry);
    QPointer<PaneViewController> weak(this);
    workspace_->confirmEject(entry.name, [weak, entry](bool eject) {
        if (!weak) return;
        if (!eject) return weak->finishEject(entry);
        weak->ejectAfterJobCheck(entry);
    });
}

void PaneViewController::ejectAfterJobCheck(const VolumeEntry& entry) {
    const std::shared_ptr<TerminalEjectGuard> guard = collaborators_.terminalEjectGuard;
    if (!guard) return releaseAndEject(entry);
    QPointer<PaneViewController> weak(this);
    guard->prepare(entry.path, [weak, entry](TerminalEjectGuard::Readiness readiness) {
        if (!weak) return;
        using Readiness = TerminalEjectGuard::Readiness;
        const std::string head = quoted(entry.name) + " l\u00E4sst sich nicht auswerfen: ";
        switch (readiness) {
            case Readiness::ready: return weak->releaseAndEject(entry);
            case Readiness::busy:
                weak->workspace_->post(
                    ejectFailureStatus(head + "Das Terminal arbeitet noch darin.", entry.name, "terminal busy"));
                break;
            case Readiness::unfinishedLine:
                weak->workspace_->post(ejectFailureStatus(head + "Im Terminal steht eine angefangene Zeile.", entry.name,
                                                          "terminal unfinished line"));
                break;
            case Readiness::lineNotReported:
                weak->workspace_->post(ejectFailureStatus(
                    head + "Bei bash kann Zorvik nicht sehen, ob die Zeile im Terminal leer ist. Wechseln Sie dort mit "
                           "cd in einen anderen Ordner und versuchen Sie es erneut.",
                    entry.name, "terminal line not reported"));
                break;
        }
        weak->finishEject(entry);
    });
}

void PaneViewController::releaseAndEject(const VolumeEntry& entry) {
    workspace_->releaseVolume(entry.path);
    workspace_->noteOwnEject(entry.path);
    QPointer<PaneViewController> weak(this);
    collaborators_.volumeEjecting->ejectWithReport(entry, [weak, entry](VolumeEjectReport report) {
        if (!weak) return;
        if (report.ejected) {
            weak->reloadVolumes();
            return weak->finishEject(entry);
        }
        WorkspaceStore& workspace = *weak->workspace_;
        workspace.forgetOwnEject(entry.path);
        workspace.reacquireVolume(entry.path);
        if (!report.users.empty()) {
            std::string reason = "in use by ";
            for (std::size_t i = 0; i < report.users.size(); ++i) {
                const auto& user = report.users[i];
                reason += (i == 0 ? "" : ", ") + user.name + " (PID " + std::to_string(user.pid) + ")";
            }
            workspace.post(ejectFailureStatus(blockedByUsersText(report.users, entry.name), entry.name, reason));
        } else if (weak->collaborators_.terminalEjectGuard && weak->collaborators_.terminalEjectGuard->holdsVolume(entry.path)) {
            workspace.post(ejectFailureStatus(
                "Auswerfen fehlgeschlagen: Das Terminal steht noch in " + quoted(entry.name) + ".", entry.name,
                "terminal still in volume"));
        } else {
            workspace.post(ejectFailureStatus("Auswerfen fehlgeschlagen", entry.name, "refused"));
        }
        weak->finishEject(entry);
    });
}

}  // namespace zorvik::paneui
