// LocalFS: watching folders and the event identifiers that a later watch resumes from.

#include "FileKitCore/Concurrency/WatchArming.h"
#include "LocalFS/Watching/EventStreamWatcher.h"
#include "LocalFS/Watching/FolderWatch.h"
#include "LocalFS/LocalFS.h"
#include "VolumeTopology/VolumeTopologyCache.h"

namespace zorvik::localfs {

using namespace filekitcore;

Stream<FSChange> LocalFS::watch(const FSPath& folder) { return watch(folder, std::nullopt); }

Stream<FSChange> LocalFS::watch(const FSPath& folder, std::optional<std::uint64_t> sinceEventID) {
    return armedWatch(folder, sinceEventID, nullptr);
}

Stream<FSChange> LocalFS::armedWatch(const FSPath& folder, std::optional<std::uint64_t> sinceEventID,
                                     std::shared_ptr<WatchArming::Ticket> ticket) {
    FolderWatchSetup setup;
    // Without a volume model the lookup fails, as a failed probe does: the folder is polled.
    setup.lookupVolume = [topology = topology](const FSPath& path) -> std::optional<WatchVolume> {
        if (!topology) return std::nullopt;
        auto info = topology->info(path);
        if (!info) return std::nullopt;
        return WatchVolume{info->supportsWatching, info->mount.fsTypeName};
    };
    setup.stats = stats;
    setup.clock = clock;
    setup.arming = std::move(ticket);
    return watchFolder(folder, sinceEventID, std::move(setup));
}

std::optional<std::uint64_t> LocalFS::currentEventID(const FSPath& path) {
    if (!path.isLocal()) return std::nullopt;
    return EventStreamWatcher::currentEventID();
}

}  // namespace zorvik::localfs
