#pragma once
// Which mount points went away: gvfs shares as GIO's volume monitor reports them, kernel mounts
// as the mount table monitor does. Each removed mount point (without a trailing "/") is handed
// to the listener on the main queue.

#include <functional>
#include <memory>
#include <string>

namespace zorvik::filekitcore {
class MainQueue;
}

namespace zorvik::netshares {

class MountEvents {
public:
    using Listener = std::function<void(const std::string& removedMountPoint)>;

    // Starts watching the kernel's mount table at once. Main thread only.
    MountEvents(filekitcore::MainQueue& mainQueue, Listener listener);
    // Stops watching; nothing is delivered afterwards.
    ~MountEvents();
    MountEvents(const MountEvents&) = delete;
    MountEvents& operator=(const MountEvents&) = delete;

    // Also hears the process-wide GIO volume monitor. Main thread only, and only where the main
    // thread runs GLib's default main context (the application's event loop does). The removal of
    // an SMB share of gvfs is handed on once gvfs's FUSE root no longer lists its folder (the
    // mount table reads that root; it may lag behind the monitor), at the latest after 10 s.
    void watchVolumeMonitor();

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace zorvik::netshares
