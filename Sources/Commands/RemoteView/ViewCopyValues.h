#pragma once
// The values the view-copy cache keeps about its copies: which version of a file a copy stands
// for, where archives' copies go, what origin mark a copy must carry, and the identity of a sealed
// copy file.

#include "Commands/RemoteView/RemoteViewCache.h"
#include "FileKitCore/Paths/FileItem.h"
#include "FileKitCore/Paths/FSPath.h"

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace zorvik::commands {

// The version of a file that a copy stands for: the path as asked (a link's own path), and the
// size and modification time of the file it resolved to.
struct RemoteViewKey {
    filekitcore::FSPath path;
    std::int64_t size = 0;
    filekitcore::FileTimestamp modified;
    bool operator==(const RemoteViewKey&) const = default;
};

// The identity of an archive for view copies, stable across re-opens of the unchanged file.
struct ArchiveCacheKey {
    std::string hash;  // 32 lower-case hexadecimal digits

    // SHA-256 over "archive\n<size>\n<seconds>\n<nanoseconds>\n<path>", first 16 bytes in hex.
    static ArchiveCacheKey make(const std::string& path, std::int64_t size, std::int64_t seconds,
                                std::int64_t nanoseconds);
    bool operator==(const ArchiveCacheKey&) const = default;
};

// What the archive side says about an open archive so that its entries can be placed and marked.
struct ArchiveViewOrigin {
    ArchiveCacheKey key;
    std::optional<std::vector<std::uint8_t>> quarantine;  // the archive file's origin mark
    bool isServerDownload = false;
    std::optional<std::string> contentStamp;
    bool operator==(const ArchiveViewOrigin&) const = default;
};

// How the cache asks the archive side about archives. Callable from any thread.
class ArchiveViewSource {
public:
    virtual ~ArchiveViewSource() = default;
    // None when the archive is not open.
    virtual RemoteViewCache::Result<std::optional<ArchiveViewOrigin>> viewOrigin(const filekitcore::ArchiveID& id) = 0;
    // The size estimate of an entry that declares no size.
    virtual std::optional<std::int64_t> unknownSizeEstimate(const filekitcore::FSPath& entry) = 0;
    // The target text of a symbolic link stored in an archive.
    virtual std::optional<std::vector<std::uint8_t>> linkText(const filekitcore::FSPath& entry) = 0;
};

// The origin mark a copy must carry: the cache's own (the source's URL), or exactly the bytes of
// the archive it comes from (none: no mark).
struct QuarantineMode {
    bool inherit = false;
    std::optional<std::vector<std::uint8_t>> bytes;  // inherit only

    static QuarantineMode viewCopy() { return {}; }
    static QuarantineMode inheriting(std::optional<std::vector<std::uint8_t>> b) { return {true, std::move(b)}; }
    bool operator==(const QuarantineMode&) const = default;
};

// A sealed copy file as the file system reports it, links not followed.
struct LocalStamp {
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t modifiedSeconds = 0;
    std::int64_t modifiedNanoseconds = 0;
    std::uint16_t mode = 0;
    bool operator==(const LocalStamp&) const = default;
};

// Where a copy goes.
struct Placement {
    std::string folder;  // the copy folder's path text
    QuarantineMode quarantine;
    bool isArchive = false;
    std::string originURL;  // the mark a view copy carries
};

// An open whole copy: the version it stands for (the path as asked, the resolved file's size and
// modification time), the server file the download reads, the empty folder it writes into, and
// the name of the file it writes there.
struct WholeCopyReservation {
    RemoteViewKey key;
    filekitcore::FSPath source;
    std::string targetFolder;
    std::string fileName;
    bool operator==(const WholeCopyReservation&) const = default;
};

// Limits on one fill's writing.
struct WriteBound {
    std::int64_t maxBytes = std::numeric_limits<std::int64_t>::max();
};

}  // namespace zorvik::commands
