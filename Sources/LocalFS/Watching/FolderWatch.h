#pragma once
// A watch on one folder: picks the watching mechanism once from the folder's volume, starts the
// watchers, and hands their notices to one stream that keeps only the newest notice. Every notice
// is `invalidated` with the watched folder's own path. Ends when the consumer lets go; nothing
// is ever reported as an error.
//
//   volume that supports watching          -> EventStreamWatcher (latency 50 ms)      eventStream
//   network share whose folder opens       -> SingleFolderWatcher + poll every 30 s   singleFolder
//   network share whose folder won't open  -> poll every 2 s                           polling
//   any other volume, or lookup failed     -> poll every 2 s                           polling

#include "FileKitCore/Concurrency/Clock.h"
#include "FileKitCore/Paths/FSPath.h"
#include "FileKitCore/Listing.h"
#include "FileKitCore/Concurrency/Stream.h"
#include "FileKitCore/Concurrency/WatchArming.h"
#include "LocalFS/Watching/SingleFolderWatcher.h"
#include "LocalFS/Watching/WatcherKind.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace zorvik::localfs {

class ListingStats;

// What a watch needs to know about the volume of its folder.
struct WatchVolume {
    bool supportsWatching = false;
    std::string fsTypeName;
    bool operator==(const WatchVolume&) const = default;
};

// What a watch task started: the mechanism, and the interval of its poll when one runs.
struct WatchStart {
    WatcherKind kind = WatcherKind::polling;
    std::optional<filekitcore::ClockDuration> pollInterval;
    bool operator==(const WatchStart&) const = default;
};

struct FolderWatchSetup {
    static constexpr filekitcore::ClockDuration standardPollInterval = std::chrono::seconds(2);

    // The volume of a folder; none when the lookup failed. Called on the watch task.
    std::function<std::optional<WatchVolume>(const filekitcore::FSPath&)> lookupVolume;
    // Receives the kind the watch settled on and the descriptor of a single-folder watcher.
    std::shared_ptr<ListingStats> stats;
    // The clock of latencies and polls; the continuous clock when none.
    std::shared_ptr<filekitcore::Clock> clock;
    // The single-folder watcher's open and close; the system's when empty.
    SingleFolderWatcher::Opener opener;
    SingleFolderWatcher::Closer closer;
    // Called on the watch task once the watchers run (an event stream watcher with its watches
    // set); also when the consumer left first and nothing runs.
    std::function<void(const WatchStart&)> afterStart;
    // Armed by an event stream watcher once its watches are set; the other kinds drop it, since
    // they never look back.
    std::shared_ptr<filekitcore::WatchArming::Ticket> arming;
};

// Returns at once; watching starts in the background. `since` (from EventStreamWatcher's
// currentEventID) is passed only to an event stream watcher. A folder of another endpoint gives
// a stream that ends at once.
filekitcore::Stream<filekitcore::FSChange> watchFolder(const filekitcore::FSPath& folder,
                                                       std::optional<std::uint64_t> since, FolderWatchSetup setup);

}  // namespace zorvik::localfs
