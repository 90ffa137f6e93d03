#pragma once
// The window's cache of local copies of server files and archive entries, as the archive
// sessions use it: the stage copies archives are opened from, the pins of copies handed to other
// applications, the origin attribute given to a copy before it leaves the application, and the
// purges of an origin's copies.
//
// Thread-safe; every call blocks and runs on a worker thread, never on the main thread. The
// staging calls take the stop of the calling thread's task context.

#include "FileKitCore/AnyError.h"
#include "FileKitCore/Paths/FSPath.h"
#include "FileKitCore/Uuid.h"

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

namespace zorvik::commands {

class ArchiveViewSource;
struct WholeCopyReservation;

// The kinds of local copies: the first bytes of a file, a whole file, or a stage copy an
// archive is opened from.
struct RemoteCopyKind {
    enum class Case : std::uint8_t { head, whole, stage };
    Case value = Case::whole;
    std::int64_t maxBytes = 0;  // head only

    static RemoteCopyKind head(std::int64_t maxBytes) { return {Case::head, maxBytes}; }
    static RemoteCopyKind whole() { return {Case::whole, 0}; }
    static RemoteCopyKind stage() { return {Case::stage, 0}; }
    bool operator==(const RemoteCopyKind&) const = default;
};

// A local copy: its file (a local POSIX path), the source token recorded with it, the size of the
// file it was made from, and whether it holds only the first bytes of that file.
struct RemoteCopy {
    std::string url;
    std::optional<std::string> source;
    std::int64_t serverSize = 0;
    bool isTruncated = false;
    bool operator==(const RemoteCopy&) const = default;
};

struct RemoteViewError final : filekitcore::ErrorOf<RemoteViewError> {
    enum class Kind : std::uint8_t { notEnoughSpace, fileIsChanging, linkUnresolvable, notAFile };
    Kind kind = Kind::notAFile;
    std::int64_t needed = 0;  // notEnoughSpace
    std::int64_t free = 0;    // notEnoughSpace

    explicit RemoteViewError(Kind k, std::int64_t n = 0, std::int64_t f = 0) : kind(k), needed(n), free(f) {}
    static RemoteViewError notEnoughSpace(std::int64_t needed, std::int64_t free) {
        return RemoteViewError(Kind::notEnoughSpace, needed, free);
    }
    static RemoteViewError fileIsChanging() { return RemoteViewError(Kind::fileIsChanging); }
    static RemoteViewError linkUnresolvable() { return RemoteViewError(Kind::linkUnresolvable); }
    static RemoteViewError notAFile() { return RemoteViewError(Kind::notAFile); }
    std::string describe() const override;
    bool operator==(const RemoteViewError&) const = default;
};

// Where view copies come from: a server connection or an opened archive.
using ViewCopyOrigin = std::variant<filekitcore::SFTPConnectionID, filekitcore::ArchiveID>;

class RemoteViewCache {
public:
    template <class T>
    using Result = std::expected<T, filekitcore::AnyError>;
    // Bytes written so far; called on the filling thread.
    using Progress = std::function<void(std::int64_t)>;

    // The free space a stage needs beyond its own size.
    static constexpr std::int64_t stageReserveBytes = 1'073'741'824;

    virtual ~RemoteViewCache() = default;

    // Adds the owner to the stage folder of the file (a server file or an archive entry; a local
    // path fails with ENOTSUP) before anything else can fail, then answers the copy staged there
    // when it still matches the file (and, for an archive entry, the source token). A failure
    // after the claim leaves the owner in place: the caller gives it back.
    virtual Result<std::optional<RemoteCopy>> claimStage(const filekitcore::FSPath& file, const filekitcore::Uuid& owner,
                                                         const std::optional<std::string>& source) = 0;
    // Passes when the cache's volume has size + 1 GiB free (or its space cannot be measured),
    // else fails with notEnoughSpace.
    virtual Result<void> checkStageSpace(std::int64_t size) = 0;
    // Copies the file into the owner's stage folder and records the source token. Fails with
    // EINVAL when the owner no longer claims the folder, with EFBIG when more than `limit` bytes
    // come, with ArchiveStageError::inUse when a held copy would have to be replaced.
    virtual Result<RemoteCopy> fillStage(const filekitcore::FSPath& file, const filekitcore::Uuid& owner,
                                         std::int64_t limit, const std::optional<std::string>& source,
                                         const Progress& progress) = 0;
    // Gives the owner's claim back; the folder goes with its last owner unless a copy in it is held.
    virtual void releaseStage(const filekitcore::Uuid& owner) = 0;
    // An existing reusable copy of the file for the kind, without fetching.
    virtual Result<std::optional<RemoteCopy>> cachedCopy(const filekitcore::FSPath& file, RemoteCopyKind kind) = 0;
    // Marks a staged copy with the origin of the file before it is handed to another application.
    virtual Result<void> applyCurrentQuarantine(const filekitcore::FSPath& file, const std::string& copy) = 0;
    // Pins the copy (counted) while another application has it open.
    virtual void hold(const std::string& copy) = 0;
    virtual void releaseHold(const std::string& copy) = 0;
    // Drops every copy of a file that was just written, running fills included, so that its next
    // view reads it again. A copy another application has open keeps its bytes (the file is only
    // unlinked).
    virtual void invalidate(const filekitcore::FSPath& file) = 0;
    // Deletes the copies made for the origin, stopping the writes running below it.
    virtual void purge(const ViewCopyOrigin& origin) = 0;

    // Whole copies written by a queued download: space is booked and an empty private folder
    // made; the finish takes the downloaded file in as the file's copy, the cancel gives all back.
    // A cache that keeps no whole copies refuses with ENOTSUP.
    virtual Result<WholeCopyReservation> reserveWholeCopy(const filekitcore::FSPath& file);
    virtual Result<RemoteCopy> finishWholeCopy(const WholeCopyReservation& reservation);
    virtual void cancelWholeCopy(const WholeCopyReservation& reservation);
    // An existing reusable copy, pinned when `holding`; a fresh or reused copy, pinned likewise.
    virtual Result<std::optional<RemoteCopy>> cachedCopy(const filekitcore::FSPath& file, const RemoteCopyKind& kind,
                                                         bool holding);
    virtual Result<RemoteCopy> copy(const filekitcore::FSPath& file, const RemoteCopyKind& kind, bool holding);
    // Where the facts about open archives come from; a cache without archive copies ignores it.
    virtual void setArchiveSource(std::shared_ptr<ArchiveViewSource>) {}
};

}  // namespace zorvik::commands
