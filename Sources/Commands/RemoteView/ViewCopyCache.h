#pragma once
// The view-copy cache: one marked folder of sealed local copies of server files, local files and
// archive entries. Each copy folder is filled once for all equal requests (a flight: a job on the
// cache's own pool, owned by the cache and cancelled when its last waiter leaves), kept under a
// byte cap, and deleted only below a root whose marker file is intact.
//
// Thread-safe. Every operation blocks and runs on a worker taking the calling thread's task
// context; the cache's state sits behind one mutex that is never held across file work or a call
// into other code. Holds and the archive view source have mutexes of their own, so hold(),
// releaseHold() and setArchiveSource() are cheap from any thread.

#include "Commands/RemoteView/RemoteViewCache.h"
#include "Commands/RemoteView/ViewCopyValues.h"
#include "FileKitCore/Concurrency/Clock.h"
#include "FileKitCore/Concurrency/TaskContext.h"
#include "FileOps/Leftovers/VolumeKey.h"

#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace zorvik::filekitcore {
class FileSystem;
class WorkerPool;
}  // namespace zorvik::filekitcore

namespace zorvik::commands {

class ArchiveRegistry;
class SpaceBook;
struct SpaceToken;

class ViewCopyCache final : public RemoteViewCache {
public:
    static constexpr std::int64_t defaultCapBytes = 2'147'483'648;
    static constexpr std::int64_t reserveBytes = 1'073'741'824;

    // Free bytes of the volume holding a path; none when it cannot be told.
    using FreeSpace = std::function<std::optional<std::int64_t>(const std::string&)>;
    // The origin URL a view copy of the path is marked with.
    using OriginURL = std::function<std::optional<std::string>(const filekitcore::FSPath&)>;

    struct Options {
        std::int64_t capBytes = defaultCapBytes;
        FreeSpace freeSpace;                // the system's (statvfs) when none
        std::shared_ptr<SpaceBook> book;    // a book of its own when none
        OriginURL originURL;                // file URLs and "sftp://<connection>/<path>" when none
    };

    ViewCopyCache(std::string root, std::shared_ptr<filekitcore::FileSystem> fs, Options options);
    // Cancels the running fills and waits for them; touches no file.
    ~ViewCopyCache() override;
    ViewCopyCache(const ViewCopyCache&) = delete;
    ViewCopyCache& operator=(const ViewCopyCache&) = delete;

    // The application's cache below $XDG_CACHE_HOME/quintaris.zorvik/RemoteView, with an archive
    // source over the registry; removes the stage folder that earlier versions kept beside it.
    static std::shared_ptr<ViewCopyCache> makeForApplication(std::shared_ptr<filekitcore::FileSystem> fs,
                                                             std::shared_ptr<SpaceBook> book,
                                                             std::weak_ptr<ArchiveRegistry> registry,
                                                             OriginURL originURL = {});

    const std::string& rootPath() const { return rootPath_; }

    // The root as a real folder of ours (0700) carrying an intact marker.
    Result<void> prepareRoot();
    Result<void> writeMarker();
    bool markerIsValid() const;
    // Deletes the tree at the path when it lies below the root, has no ".." and the marker is
    // intact; forgets the entries of that folder and below.
    void removeBelowRoot(const std::string& path);

    void setArchiveSource(std::shared_ptr<ArchiveViewSource> source) override;
    Result<Placement> placement(const filekitcore::FSPath& path, const RemoteCopyKind& kind);

    Result<RemoteCopy> copy(const filekitcore::FSPath& path, const RemoteCopyKind& kind, bool holding = false) override;
    Result<std::optional<RemoteCopy>> cachedCopy(const filekitcore::FSPath& path, const RemoteCopyKind& kind,
                                                 bool holding) override;

    // Whole copies downloaded by queued jobs (ViewCopyReservations.cpp).
    Result<WholeCopyReservation> reserveWholeCopy(const filekitcore::FSPath& file) override;
    Result<RemoteCopy> finishWholeCopy(const WholeCopyReservation& reservation) override;
    void cancelWholeCopy(const WholeCopyReservation& reservation) override;
    std::size_t reservationCount() const;
    // Runs while a finish waits for a fill of its copy folder, before it looks again.
    std::function<void()> whileFinishWaitsForTests;

    // RemoteViewCache
    Result<std::optional<RemoteCopy>> claimStage(const filekitcore::FSPath& file, const filekitcore::Uuid& owner,
                                                 const std::optional<std::string>& source) override;
    Result<void> checkStageSpace(std::int64_t size) override;
    Result<RemoteCopy> fillStage(const filekitcore::FSPath& file, const filekitcore::Uuid& owner, std::int64_t limit,
                                 const std::optional<std::string>& source, const Progress& progress) override;
    void releaseStage(const filekitcore::Uuid& owner) override;
    Result<std::optional<RemoteCopy>> cachedCopy(const filekitcore::FSPath& file, RemoteCopyKind kind) override;
    Result<void> applyCurrentQuarantine(const filekitcore::FSPath& file, const std::string& copy) override;
    void hold(const std::string& copy) override;
    void releaseHold(const std::string& copy) override;
    void invalidate(const filekitcore::FSPath& file) override;
    // A connection's copies, or those of an opened archive through its remembered cache key.
    void purge(const ViewCopyOrigin& origin) override;

    // A queued job joins the claim on the folder holding the copy file; false when unclaimed.
    bool claimStage(const std::string& copyFile, const filekitcore::Uuid& owner);
    void purge(const ArchiveCacheKey& key);
    void enforceCap() { enforceCap(std::nullopt); }
    // Stops every fill, waits for them at most `within` on the clock, then deletes every folder of
    // its own but those of fills still running; answers how many folders were spared.
    std::size_t purgeAll(filekitcore::ClockDuration within, filekitcore::Clock& clock);
    // The same, waiting for every fill however long it takes.
    void purgeAll();

    // Observation for tests and the quit log.
    std::size_t claimCount() const;
    std::size_t flightCount() const;
    std::size_t waiterCount() const;
    std::int64_t holdCount(const std::string& folder) const;
    // Called after the marker check of a removal, before anything is removed.
    std::function<void(const std::string& path)> beforeRemovalForTests;
    // Called with the temporary's name once the marker's temporary is written, before it is renamed.
    std::function<void(const std::string& temp)> beforeMarkerCommitForTests;

private:
    struct FlightTask;
    struct Flight {
        filekitcore::Uuid id;
        RemoteViewKey key;
        std::optional<std::string> source;
        std::shared_ptr<FlightTask> task;
        std::unordered_set<filekitcore::Uuid> waiters;
    };
    struct Entry {
        RemoteViewKey key;
        RemoteCopy copy;
        std::uint64_t access = 0;
        LocalStamp stamp;
        QuarantineMode quarantine;
    };
    struct Resolved {
        filekitcore::FSPath path;
        filekitcore::FileItem item;
        std::optional<std::vector<std::uint8_t>> linkText;
    };
    struct FillRequest {
        std::string folder;
        std::string name;
        filekitcore::FSPath path;
        Resolved resolved;
        RemoteCopyKind kind;
        filekitcore::Uuid flightID;
        Placement place;
        std::optional<WriteBound> bound;
        Progress progress;
        std::optional<std::string> stand;
    };

    Result<RemoteCopy> copy(const filekitcore::FSPath& path, const RemoteCopyKind& kind, const Progress& progress,
                            std::optional<std::int64_t> stageLimit, const std::optional<std::string>& source);
    Result<RemoteCopy> join(const std::string& folder, const filekitcore::Uuid& flightID,
                            const filekitcore::Uuid& waiter, const std::shared_ptr<FlightTask>& task);
    void leave(const std::string& folder, const filekitcore::Uuid& flightID, const filekitcore::Uuid& waiter);
    Result<RemoteCopy> fill(FillRequest request);
    Result<std::int64_t> transfer(const filekitcore::FSPath& source, const filekitcore::FileID& sourceID,
                                  const std::string& temp, std::optional<std::int64_t> limit, const Placement& place,
                                  const std::optional<std::vector<std::uint8_t>>& text,
                                  const std::optional<WriteBound>& bound, const Progress& progress);
    Result<void> openFolder(const std::string& folder);
    Result<void> swapIn(const std::string& sibling, const std::string& folder);
    std::optional<RemoteCopy> reusable(const std::string& folder, const RemoteViewKey& key,
                                       const QuarantineMode& expected, std::optional<bool> heldByOthers,
                                       const std::optional<std::string>& source);
    Result<Resolved> resolve(const filekitcore::FSPath& path);
    Result<SpaceToken> bookSpace(std::int64_t bytes);
    fileops::VolumeKey volumeOfRoot();
    Result<std::string> stageFolder(const filekitcore::FSPath& path);
    std::shared_ptr<ArchiveViewSource> archiveSource() const;
    std::string originURLOf(const filekitcore::FSPath& path) const;

    bool isHeld(const std::string& folder) const;
    bool isJobHeldLocked(const std::string& folder) const;
    void noteContentStamp(const std::string& stamp, const ArchiveCacheKey& key);
    void stopWriters(const std::string& folder, bool including);
    void purgeOrigin(const std::string& originName, const std::optional<ArchiveCacheKey>& archiveKey);
    void enforceCap(const std::optional<std::string>& keeping);
    void removeAllOwn(const std::unordered_set<std::string>& sparing);
    void removeBelowRoot(const std::string& path, const std::unordered_set<std::string>& sparing);
    void forgetEntriesBelow(const std::string& path);
    // Removes the entry at the path when it is a symbolic link, reached as removeBelowRoot reaches it.
    void removeLinkBelowRoot(const std::string& path);
    void discardReservation(const std::string& target);
    void forgetReservations(const std::string& folder);
    Result<RemoteCopy> takeIn(const WholeCopyReservation& r, const std::string& target, const std::string& canonical,
                              std::int64_t size, const filekitcore::FileTimestamp& modified);
    static void cancel(const FlightTask& task);
    static void await(const FlightTask& task);

    const std::string rootPath_;
    const std::shared_ptr<filekitcore::FileSystem> fs_;
    const std::int64_t capBytes_;
    const FreeSpace freeSpace_;
    const std::shared_ptr<SpaceBook> book_;
    const OriginURL originURL_;

    mutable std::mutex mutex_;
    std::unordered_map<std::string, Entry> entries_;
    std::unordered_map<std::string, Flight> flights_;
    std::uint64_t accessClock_ = 0;
    std::unordered_map<filekitcore::ArchiveID, ArchiveCacheKey> archiveKeys_;
    std::unordered_map<std::string, std::unordered_set<filekitcore::Uuid>> stageOwners_;
    std::unordered_set<filekitcore::Uuid> jobOwners_;
    std::unordered_set<std::string> loadingSiblings_;
    std::optional<fileops::VolumeKey> rootVolume_;
    std::unordered_map<std::string, std::string> contentStamps_;
    struct Reservation {
        std::string canonical;
        std::int64_t bytes = 0;
        std::shared_ptr<SpaceToken> token;
    };
    std::unordered_map<std::string, Reservation> reservations_;
    std::unordered_set<std::string> finishing_;

    mutable std::mutex sourceMutex_;
    std::shared_ptr<ArchiveViewSource> source_;

    mutable std::mutex heldMutex_;
    std::unordered_map<std::string, std::int64_t> held_;

    std::unique_ptr<filekitcore::WorkerPool> pool_;
};

}  // namespace zorvik::commands
