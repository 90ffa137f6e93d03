#pragma once
// Unmounting a volume by its mount point within a deadline: a gvfs share through GIO, a kernel
// mount with umount2.

#include "FileKitCore/Concurrency/Clock.h"
#include "VolumeTopology/VolumeUsers.h"

#include <memory>
#include <string>

namespace zorvik::netshares {

class SystemUnmounter final : public volumetopology::VolumeUnmounting {
public:
    // `gvfsFolder`: where gvfs's FUSE folders lie; empty for the system's.
    explicit SystemUnmounter(filekitcore::ClockDuration timeout, filekitcore::Clock& clock = filekitcore::ContinuousClock::shared(),
                             std::string gvfsFolder = {});
    // The unmounter of ejecting: the eject deadline of the limits in force.
    static std::unique_ptr<SystemUnmounter> forEject();

    // gvfs: BUSY → refused(EBUSY), PERMISSION_DENIED → refused(EACCES), a mount that is gone →
    // refused(ENOENT), anything else refused(EIO). Kernel mounts: umount2's errno. No answer
    // by the deadline: timedOut (the late answer is ignored).
    volumetopology::UnmountOutcome unmount(const std::string& mountPoint) override;

    filekitcore::ClockDuration timeout() const { return timeout_; }

private:
    filekitcore::ClockDuration timeout_;
    filekitcore::Clock& clock_;
    std::string gvfsFolder_;
};

}  // namespace zorvik::netshares
