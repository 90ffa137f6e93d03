// LocalFS: watching folders and the event identifiers that a later watch resumes from.

#include "LocalFS/EventStreamWatcher.h"
#include "LocalFS/FolderWatch.h"
#include "LocalFS/LocalFS.h"
#include "VolumeTopology/MountInfo.h"

namespace zorvik::localfs {

using namespace filekitcore;

Stream<FSChange> LocalFS::watch(const FSPath& folder) { return watch(folder, std::nullopt); }

Stream<FSChange> LocalFS::watch(const FSPath& folder, std::optional<std::uint64_t> sinceEventID) {
    FolderWatchSetup setup;
    setup.lookupVolume = [](const FSPath& path) -> std::optional<WatchVolume> {
        auto mount = volumetopology::MountInfo::forPath(path, volumetopology::MountInfo::statfsTimeout);
        if (!mount) return std::nullopt;
        // Local mounts can be watched through kernel events.
        return WatchVolume{mount->isLocal, mount->fsTypeName};
    };
    setup.stats = stats;
    setup.clock = clock;
    return watchFolder(folder, sinceEventID, std::move(setup));
}

std::optional<std::uint64_t> LocalFS::currentEventID(const FSPath& path) {
    if (!path.isLocal()) return std::nullopt;
    return EventStreamWatcher::currentEventID();
}

}  // namespace zorvik::localfs
