#pragma once
// Watches one folder's own node through kernel events: entries added, removed or renamed, its
// attributes, its deletion or move. Used on network shares, where the kernel sees only this
// machine's changes, always together with a slow PollingWatcher.
//
// start() performs the open and may block for a long time on a stalled share. A stop() during
// that open is honoured when the open returns: the new descriptor is closed at once and start()
// reports false. After a stop, start() opens nothing.

#include "FileKitCore/Paths/FSPath.h"
#include "LocalFS/Watching/WatchSink.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace zorvik::localfs {

class SingleFolderWatcher {
public:
    // Opens the folder for event notification; a negative value on failure.
    using Opener = std::function<int(const std::string& posix)>;
    using Closer = std::function<void(int fd)>;

    explicit SingleFolderWatcher(filekitcore::FSPath path, std::optional<WatchSink::Continuation> output = {});
    SingleFolderWatcher(filekitcore::FSPath path, Opener opener, Closer closer,
                        std::optional<WatchSink::Continuation> output = {});
    ~SingleFolderWatcher();
    SingleFolderWatcher(const SingleFolderWatcher&) = delete;
    SingleFolderWatcher& operator=(const SingleFolderWatcher&) = delete;

    // Blocking. True when watching is active after the call: false when the open failed, when
    // the watcher was stopped (before or during the open), and for a second start while an open
    // is still pending. A start on a running watcher returns true and opens nothing.
    bool start();
    // Ends watching (the descriptor is closed before this returns) and finishes changes(); any
    // number of times, from any thread.
    void stop();

    // The watched descriptor; -1 when none.
    int descriptor() const;
    const filekitcore::FSPath& path() const { return path_; }
    filekitcore::Stream<filekitcore::FSChange>& changes() { return sink_.changes(); }

    // The default opener: a kernel event instance watching the folder's own node (entries
    // created, deleted or moved, attributes, the folder's deletion or move); it follows a final
    // symbolic link.
    static int openForEvents(const std::string& posix);
    static void closeDescriptor(int fd);

private:
    struct Source;

    filekitcore::FSPath path_;
    Opener opener_;
    Closer closer_;
    WatchSink sink_;

    mutable std::mutex mutex_;
    std::unique_ptr<Source> source_;
    int fd_ = -1;
    bool starting_ = false;
    bool stopped_ = false;
};

}  // namespace zorvik::localfs
