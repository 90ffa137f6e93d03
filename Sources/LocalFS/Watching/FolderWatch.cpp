#include "LocalFS/Watching/FolderWatch.h"

#include "FileKitCore/Remote/NetShareLimits.h"
#include "FileKitCore/Concurrency/TaskContext.h"
#include "FileKitCore/Concurrency/WorkerPool.h"
#include "LocalFS/Watching/EventStreamWatcher.h"
#include "LocalFS/ListingStats.h"
#include "LocalFS/Watching/PollingWatcher.h"
#include "LocalFS/Watching/WatchHandle.h"
#include "VolumeTopology/NetworkShare.h"

namespace zorvik::localfs {

using namespace filekitcore;

namespace {

// The watch tasks. A task ends once its watchers run; only an open that hangs on a stalled share
// holds a thread longer, so the pool is generous.
WorkerPool& watchTasks() {
    static auto* pool = &WorkerPool::lifelong("zv.watch", 64);  // lives until the process ends
    return *pool;
}

void record(const std::shared_ptr<ListingStats>& stats, WatcherKind kind) {
    if (stats) stats->recordWatcherKind(kind);
}

// Registers a watcher's stop with the handle, then starts it: a watcher that comes after the
// consumer left is stopped before its start, which then does nothing.
template <class Watcher>
void registerStop(WatchHandle& handle, const std::shared_ptr<Watcher>& watcher) {
    handle.add([watcher] { watcher->stop(); });
}

WatchStart runWatch(const FSPath& folder, std::optional<std::uint64_t> since, const FolderWatchSetup& setup,
                    std::shared_ptr<WatchArming::Ticket> arming, const StreamContinuation<FSChange>& out,
                    WatchHandle& handle) {
    Clock* clock = setup.clock.get();
    const auto poll = [&](ClockDuration interval) {
        PollingWatcher::Options options;
        options.clock = clock;
        options.output = out;
        auto poller = std::make_shared<PollingWatcher>(folder, interval, options);
        registerStop(handle, poller);
        poller->start();
        return interval;
    };

    const std::optional<WatchVolume> volume = setup.lookupVolume ? setup.lookupVolume(folder) : std::nullopt;

    if (!volume || !volume->supportsWatching) arming.reset();  // a poll never looks back: the listing goes on
    if (volume && volume->supportsWatching) {
        record(setup.stats, WatcherKind::eventStream);
        EventStreamWatcher::Options options;
        options.clock = clock;
        options.output = out;
        options.arming = std::move(arming);
        auto watcher = std::make_shared<EventStreamWatcher>(folder, EventStreamWatcher::defaultLatency, since, options);
        registerStop(handle, watcher);
        watcher->start();
        if (setup.afterStart) watcher->waitUntilArmed(std::chrono::seconds(30));
        return {WatcherKind::eventStream, std::nullopt};
    }

    if (volume && volumetopology::isNetworkShare(volume->fsTypeName)) {
        const ClockDuration slowPoll = NetShareLimits::active().pollingFallback;
        auto watcher = setup.opener ? std::make_shared<SingleFolderWatcher>(folder, setup.opener, setup.closer, out)
                                    : std::make_shared<SingleFolderWatcher>(folder, out);
        registerStop(handle, watcher);
        const bool started = watcher->start();  // may block for long on a stalled share
        if (started) {
            if (setup.stats) setup.stats->recordSingleFolderFD(watcher->descriptor());
            record(setup.stats, WatcherKind::singleFolder);
        } else {
            record(setup.stats, WatcherKind::polling);
        }
        const ClockDuration interval = poll(started ? slowPoll : FolderWatchSetup::standardPollInterval);
        if (!started) watcher->stop();
        return {started ? WatcherKind::singleFolder : WatcherKind::polling, interval};
    }

    record(setup.stats, WatcherKind::polling);
    return {WatcherKind::polling, poll(FolderWatchSetup::standardPollInterval)};
}

}  // namespace

Stream<FSChange> watchFolder(const FSPath& folder, std::optional<std::uint64_t> since, FolderWatchSetup setup) {
    if (!folder.isLocal()) return Stream<FSChange>::finished();
    if (!setup.clock) setup.clock = std::shared_ptr<Clock>(&ContinuousClock::shared(), [](Clock*) {});

    auto [stream, continuation] = makeStream<FSChange>(Buffering::newest(1));
    auto handle = std::make_shared<WatchHandle>();
    const TaskContext task = TaskContext::makeRoot();
    continuation.onTermination([handle, task](StreamTermination) {
        handle->terminate();
        task.requestStop();
    });
    // Held by the task alone, so that a task that never runs lets the listing go on as it ends.
    auto arming = std::make_shared<std::shared_ptr<WatchArming::Ticket>>(std::move(setup.arming));
    setup.arming.reset();
    watchTasks().submit(task, [folder, since, setup = std::move(setup), arming, out = continuation, handle] {
        const WatchStart started = runWatch(folder, since, setup, std::move(*arming), out, *handle);
        if (setup.afterStart) setup.afterStart(started);
    });
    return std::move(stream);
}

}  // namespace zorvik::localfs
