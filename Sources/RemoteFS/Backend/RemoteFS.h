#pragma once
// The file-system backend of one SFTP connection: listing, reading, writing, naming operations,
// links, stat, capacity, editor metadata and change polling over the session the connection
// manager hands in.
//
// One mutex guards the backend's fields and is never held across a request; the commit strategy
// has a small lock of its own, so that reading it never waits. Every operation blocks its worker,
// takes its lane from TaskContext::current(), and keeps the session it read at its start for all
// its requests; server information and poll results are stored only while that session is still
// the current one. Failures leave as RemoteFSError, WriteError or the cancellation error.
//
// Create with make(); the clock must outlive the backend.

#include "FileKitCore/Concurrency/Clock.h"
#include "FileKitCore/Concurrency/TaskContext.h"
#include "FileKitCore/FileSystem.h"
#include "RemoteFS/Backend/RemoteFSError.h"

#include <cstdint>
#include <deque>
#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <stop_token>
#include <string_view>
#include <thread>
#include <unordered_map>

namespace zorvik::remotefs {

class SFTPSession;
class SFTPHandleSlots;
struct SFTPAttributes;
struct SFTPHandle;
struct SFTPServerInfo;
struct RemoteOpenedFile;
enum class SFTPRequestPriority;

// How polling is driven: by a poll thread on the backend's clock, or only by calls of pollTick().
enum class PollDriver { clock, manual };

// The outcome of listing a watched folder for a poll.
struct PollFingerprint {
    enum class Kind { value, tooLarge, failed };
    Kind kind = Kind::failed;
    std::uint64_t value = 0;

    static PollFingerprint of(std::uint64_t v) { return {Kind::value, v}; }
    static PollFingerprint tooLarge() { return {Kind::tooLarge, 0}; }
    static PollFingerprint failed() { return {Kind::failed, 0}; }
    bool operator==(const PollFingerprint&) const = default;
};

class RemoteFS final : public filekitcore::FileSystem,
                       public filekitcore::TransferStreaming,
                       public std::enable_shared_from_this<RemoteFS> {
public:
    template <class T>
    using Result = std::expected<T, filekitcore::AnyError>;
    using FSPath = filekitcore::FSPath;

    static std::shared_ptr<RemoteFS> make(filekitcore::SFTPConnectionID connectionID,
                                          std::shared_ptr<SFTPSession> session, filekitcore::Clock& clock,
                                          PollDriver pollDriver = PollDriver::clock);
    ~RemoteFS() override;
    RemoteFS(const RemoteFS&) = delete;
    RemoteFS& operator=(const RemoteFS&) = delete;

    const filekitcore::SFTPConnectionID& connectionID() const { return connectionID_; }

    // Lifecycle, driven by the connection manager.
    void replaceSession(std::shared_ptr<SFTPSession> session);
    void sessionLost();
    std::shared_ptr<SFTPSession> currentSession() const;

    // Polling (see RemoteFSPolling.cpp).
    void pausePolling();
    void resumePolling();  // also starts the poll thread when watches wait
    bool isPollingPaused() const;
    void startPollLoopIfNeeded();
    void invalidateWatchers();
    // One step of polling: lists at most the one watched folder that has been due longest.
    void pollTick();
    bool isPollLoopRunning() const;
    std::size_t watcherCount() const;
    static PollFingerprint fingerprint(std::string_view wire, SFTPSession& session);

    // Most entries one listing delivers (counted as the listing describes).
    std::int64_t listingEntryLimit() const;
    void setListingEntryLimit(std::int64_t limit);
    // Most bytes of names one listing takes in, its entries' names counted as the entries are.
    std::int64_t listingByteLimit() const;
    void setListingByteLimit(std::int64_t limit);

    // Paths and errors.
    // A path text from the server that names a folder canonically: absolute, no empty, "." or
    // ".." piece, every piece below 256 UTF-16 units, at most 4096 bytes. Bytes that are not
    // UTF-8 are allowed: names on servers are bytes.
    static bool isCanonical(std::string_view text);
    // The server form of a path: "/" and the components joined with "/", as their bytes.
    std::expected<std::string, RemoteFSError> wirePath(const FSPath& path) const;
    static std::optional<std::string> parentWire(std::string_view wire);
    // The error a reading operation ends with for a failure of one of its requests.
    filekitcore::AnyError readError(const filekitcore::AnyError& error, const FSPath& path) const;
    RemoteFSError readFailure(std::int32_t errnoValue, const FSPath& path) const;
    static filekitcore::WriteError writeError(const filekitcore::AnyError& error, const FSPath& path);
    static std::int32_t errnoOf(const filekitcore::AnyError& error);
    // The status code of a failed request, when the server answered with a status.
    static std::optional<std::uint32_t> statusOf(const filekitcore::AnyError& error);
    // The server refused to change attributes: a status of permission denied, failure or
    // operation unsupported.
    static bool isRefusal(const filekitcore::AnyError& error);

    filekitcore::FileItem item(std::string name, const SFTPAttributes& attributes, std::string_view canonical) const;
    static filekitcore::FileKind kind(const SFTPAttributes& attributes);
    static SFTPRequestPriority priorityOf(filekitcore::RemoteRequestLane lane);

    // The canonical path of a folder's wire path through the real-path cache.
    Result<std::string> canonicalFolder(const std::string& wire, SFTPSession& session, SFTPRequestPriority priority);
    std::size_t realpathCacheSize() const;
    std::optional<SFTPServerInfo> serverInfo();
    bool supports(std::string_view name, std::string_view version);

    // Commits and moves onto names with the same key run one after the other: the destination's
    // wire path in NFC, case-folded without a locale.
    static std::string reservationKey(std::string_view wire);
    std::size_t nameReservationCount() const;
    // Operations waiting for a reserved key.
    std::size_t nameWaiterCount(const std::string& key) const;
    // Two paths in one folder whose last names differ in letter case only.
    static bool isCaseOnlyRename(const FSPath& a, const FSPath& b);

    // The hard-link count of an `ls -l` style long name whose last column is `name` (both bytes),
    // for a regular file only; none for any line the rules do not trust.
    static std::optional<std::int64_t> linkCount(std::span<const std::uint8_t> longname,
                                                 std::span<const std::uint8_t> name);
    // Most folder entries a link-count scan looks at.
    std::int64_t linkCountScanLimit() const;
    void setLinkCountScanLimit(std::int64_t limit);

    // Opens a file for the reader of readContents and transferContents: on the current session,
    // or on `session` with a slot of `slots` when given.
    Result<RemoteOpenedFile> openForReading(const FSPath& path, filekitcore::RemoteRequestLane lane,
                                            std::shared_ptr<SFTPSession> session = nullptr,
                                            SFTPHandleSlots* slots = nullptr);

    // FileSystem.
    std::string scheme() const override { return "sftp"; }
    filekitcore::CommitStrategy commitStrategy() const override;
    filekitcore::FSResult<filekitcore::FSCapabilities> capabilities(const FSPath& from, const FSPath& to) override;
    filekitcore::Stream<filekitcore::ListingEvent> list(const FSPath& folder) override;
    filekitcore::FSResult<filekitcore::FileItem> stat(const FSPath& path) override;
    filekitcore::FSResult<filekitcore::FileKind> resolvedKind(const FSPath& path) override;
    filekitcore::FSResult<FSPath> resolvedPath(const FSPath& path) override;
    filekitcore::FSResult<std::int64_t> availableCapacity(const FSPath& path) override;
    filekitcore::FSResult<filekitcore::VolumeCapacity> volumeCapacity(const FSPath& path) override;
    filekitcore::BlockStream readContents(const FSPath& file) override;
    filekitcore::Stream<filekitcore::FSChange> watch(const FSPath& folder) override;
    filekitcore::FSResult<filekitcore::CreatedFile> createExclusive(const FSPath& path) override;
    filekitcore::FSResult<void> copyContents(const FSPath& from, const FSPath& toTemp,
                                             const filekitcore::ProgressCallback& progress) override;
    filekitcore::FSResult<void> writeContents(filekitcore::BlockStream source, const FSPath& toTemp,
                                              std::int64_t expectedBytes,
                                              const filekitcore::TransferAttributes& attributes,
                                              const filekitcore::ProgressCallback& progress) override;
    filekitcore::FSResult<void> commit(const FSPath& temp, const FSPath& to, filekitcore::CommitMode mode,
                                       filekitcore::Durability durability) override;
    using FileSystem::commit;
    filekitcore::FSResult<FSPath> swapKeepingDisplaced(const FSPath& temp, const FSPath& over) override;
    filekitcore::FSResult<void> removeFile(const FSPath& path) override;
    filekitcore::FSResult<void> makeDirectory(const FSPath& path) override;
    filekitcore::FSResult<void> removeDirectory(const FSPath& path) override;
    filekitcore::FSResult<FSPath> trashItem(const FSPath& path) override;
    filekitcore::FSResult<void> relocate(const FSPath& from, const FSPath& to) override;
    filekitcore::FSResult<filekitcore::FileOwnership> ownership(const FSPath& path) override;
    filekitcore::FSResult<filekitcore::FileOwnership> adoptMetadata(const FSPath& from, const FSPath& onto) override;
    filekitcore::FSResult<std::vector<std::uint8_t>> readLink(const FSPath& path) override;

    // TransferStreaming.
    filekitcore::BlockStream transferContents(const FSPath& file) override;

private:
    struct CachedRealpath {
        std::string value;
        filekitcore::ClockDuration storedAt{};
    };
    struct PollWatcher {
        FSPath path;
        std::optional<std::string> wire;
        filekitcore::StreamContinuation<filekitcore::FSChange> continuation;
        std::optional<std::uint64_t> fingerprint;
        filekitcore::ClockDuration dueAt{};
        bool tooLarge = false;
    };
    struct PollLoop {
        filekitcore::TaskContext context;
        std::thread thread;
    };

    RemoteFS(filekitcore::SFTPConnectionID connectionID, std::shared_ptr<SFTPSession> session,
             filekitcore::Clock& clock, PollDriver pollDriver);

    filekitcore::ClockDuration uptime() const;
    // The session for an operation whose paths passed their checks, or notConnected.
    Result<std::shared_ptr<SFTPSession>> sessionFor() const;
    // The wire path for a writing operation (WriteError on failure).
    std::expected<std::string, filekitcore::WriteError> writeWire(const FSPath& path) const;
    // Server information of `session`, stored when it is still the current session.
    std::optional<SFTPServerInfo> serverInfo(const std::shared_ptr<SFTPSession>& session);
    void setStrategy(filekitcore::CommitStrategy strategy);
    filekitcore::BlockStream readerStream(const FSPath& file, std::int64_t window);

    // Writing (see RemoteFSWriting.cpp).
    std::int64_t writeChunk(const std::shared_ptr<SFTPSession>& session);
    // Creates `wire` exclusively with `permissions` and opens it for writing.
    std::expected<SFTPHandle, filekitcore::WriteError> openExclusive(const std::string& wire, const FSPath& path,
                                                                      std::uint32_t permissions,
                                                                      const std::shared_ptr<SFTPSession>& session,
                                                                      SFTPRequestPriority priority,
                                                                      SFTPHandleSlots* slots = nullptr);
    // writeContents on `session`, the temporary file opened with a slot of `slots` when given.
    filekitcore::FSResult<void> writeStream(filekitcore::BlockStream source, const FSPath& toTemp,
                                            std::int64_t expectedBytes, const filekitcore::TransferAttributes& attributes,
                                            const filekitcore::ProgressCallback& progress,
                                            const std::shared_ptr<SFTPSession>& session, SFTPHandleSlots* slots);
    filekitcore::FSResult<void> applyAttributes(const std::shared_ptr<SFTPSession>& session, const SFTPHandle& handle,
                                                const std::string& wire,
                                                const filekitcore::TransferAttributes& attributes,
                                                SFTPRequestPriority priority);
    filekitcore::FSResult<void> closeWritten(const std::shared_ptr<SFTPSession>& session, const SFTPHandle& handle,
                                             const std::string& wire, const FSPath& path, std::int64_t chunk,
                                             SFTPRequestPriority priority);
    // The error of a write the server answered with the generic failure: ENOSPC when the folder
    // of `wire` has less than `room` bytes left for the user, EIO otherwise.
    filekitcore::WriteError spaceFailure(const std::string& wire, const FSPath& path, std::uint64_t room,
                                         const std::shared_ptr<SFTPSession>& session, SFTPRequestPriority priority);

    // The link count of the regular file at `path` from its folder's long names; 1 when the
    // scan gives up.
    std::int64_t scanLinkCount(const FSPath& path, const std::shared_ptr<SFTPSession>& session,
                               SFTPRequestPriority priority);

    class NameReservation;
    // Takes the key, waiting at most `deadline` for its holder and those before in line to hand
    // it over; false when the wait ran out.
    bool reserveName(const std::string& key, filekitcore::ClockDuration deadline);
    void releaseName(const std::string& key);
    filekitcore::FSResult<void> durableFlush(const std::string& tempWire, const FSPath& to,
                                             const std::shared_ptr<SFTPSession>& session, SFTPRequestPriority priority);
    bool foldsOntoSource(const std::string& parentWire, const FSPath& source, const FSPath& destination,
                         const std::shared_ptr<SFTPSession>& session, SFTPRequestPriority priority);
    // True when the folder holds an entry other than "." and ".." (false when it cannot be read).
    bool hasEntries(const std::string& wire, const std::shared_ptr<SFTPSession>& session, SFTPRequestPriority priority);
    void clearRealpathCache();

    void runListing(const FSPath& path, filekitcore::StreamContinuation<filekitcore::ListingEvent> continuation);
    void removeWatcher(std::uint64_t id);
    // Takes the poll thread out while the lock is held; stop and join it after releasing.
    std::optional<PollLoop> takePollLoopLocked();
    static void stopPollLoop(std::optional<PollLoop> loop);
    void startPollLoopLocked();

    const filekitcore::SFTPConnectionID connectionID_;
    filekitcore::Clock& clock_;
    const filekitcore::ClockInstant createdAt_;
    const PollDriver pollDriver_;

    mutable std::mutex strategyLock_;
    filekitcore::CommitStrategy strategy_;

    mutable std::mutex lock_;
    std::shared_ptr<SFTPSession> session_;
    std::shared_ptr<const SFTPServerInfo> info_;
    std::unordered_map<std::string, CachedRealpath> realpathCache_;
    std::int64_t listingEntryLimit_;
    std::int64_t listingByteLimit_;
    std::int64_t linkCountScanLimit_;
    // The waiters of each key held, in line; a waiter's stop source is stopped to hand it the key.
    std::map<std::string, std::deque<std::shared_ptr<std::stop_source>>> nameReservations_;
    std::map<std::uint64_t, PollWatcher> watchers_;  // by registration number: ties go to the older
    std::uint64_t nextWatcherID_ = 1;
    bool pollPaused_ = false;
    std::optional<PollLoop> pollLoop_;
};

}  // namespace zorvik::remotefs
