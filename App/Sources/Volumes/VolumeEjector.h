#pragma once
// The engine behind ejecting a local volume: SMB shares go to the unmounter, every other volume to
// the desktop's eject; either way the result becomes one report, which names the processes that
// keep the volume busy when it stays mounted.

#include "VolumeTopology/VolumeUsers.h"

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace zorvik::filekitcore {
class MainQueue;
}  // namespace zorvik::filekitcore

namespace zorvik::app {

// Why the desktop's eject failed: the system's errno, none when the failure came without one.
struct WorkspaceEjectError {
    std::optional<std::int32_t> posixCode;
    bool operator==(const WorkspaceEjectError&) const = default;
};

class VolumeEjector {
public:
    using FSTypeName = std::function<std::optional<std::string>(const std::string& mountPoint)>;
    using UnmounterFactory = std::function<std::unique_ptr<volumetopology::VolumeUnmounting>()>;
    // Blocking, on a worker.
    using WorkspaceEject = std::function<std::expected<void, WorkspaceEjectError>(const std::string& mountPoint)>;
    // Runs on the main thread.
    using Forget = std::function<void(const std::string& mountPoint)>;

    VolumeEjector(FSTypeName fsTypeName, UnmounterFactory unmounter, WorkspaceEject workspaceEject,
                  std::shared_ptr<volumetopology::VolumeUserListing> users, Forget forget,
                  filekitcore::MainQueue& mainQueue);

    // The system's parts: the type from the mount table, umount2 for SMB shares, the processes
    // from /proc; `mainQueue` must outlive the ejector.
    static std::shared_ptr<VolumeEjector> live(Forget forget, WorkspaceEject workspaceEject,
                                               filekitcore::MainQueue& mainQueue);

    // Blocking, on a worker: any volume.
    volumetopology::EjectReport ejectVolume(const std::string& mountPoint) const;
    // Blocking, on a worker: a share this application mounted; always the unmounter.
    volumetopology::EjectReport ejectOwnMount(const std::string& mountPoint) const;

    // The type of the file system mounted exactly at the path (trailing "/" ignored), from the
    // mount table, which is read without touching any file system; none when nothing is mounted there.
    static std::optional<std::string> liveFSTypeName(const std::string& mountPoint);
    // The desktop's eject: GIO's eject, else its unmount, each bounded; else umount2 where this
    // process may unmount. The errno is umount2's.
    static std::expected<void, WorkspaceEjectError> desktopEject(const std::string& mountPoint);

private:
    volumetopology::EjectReport report(volumetopology::UnmountOutcome outcome, const std::string& mountPoint) const;

    FSTypeName fsTypeName_;
    UnmounterFactory unmounter_;
    WorkspaceEject workspaceEject_;
    std::shared_ptr<volumetopology::VolumeUserListing> users_;
    Forget forget_;
    filekitcore::MainQueue& mainQueue_;
};

}  // namespace zorvik::app
