#pragma once
// The one interface through which every other module reads and writes files.
//
// Operations block: call them on a worker thread. Cancellation comes from the calling
// thread's TaskContext (TaskContext::current()). Streams return at once and are pulled by
// the consumer. Errors are untyped at the interface: read their errno via AnyError.

#include "FileKitCore/AnyError.h"
#include "FileKitCore/Block.h"
#include "FileKitCore/Paths/EntryIdentity.h"
#include "FileKitCore/Paths/FSPath.h"
#include "FileKitCore/Paths/FileItem.h"
#include "FileKitCore/Paths/FileOwnership.h"
#include "FileKitCore/Listing.h"
#include "FileKitCore/Concurrency/Stream.h"
#include "FileKitCore/Concurrency/WatchArming.h"
#include "FileKitCore/Paths/VolumeIdentityPolicy.h"
#include "FileKitCore/Operations/Writing.h"

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace zorvik::filekitcore {

template <class T>
using FSResult = std::expected<T, AnyError>;

using BlockStream = Stream<Block>;

enum class CommitStrategy { clone, tempThenSwap, tempThenRename, writeInPlace };

// What a backend can do for an operation reading at one path and writing at another.
struct FSCapabilities {
    bool probed = false;
    bool clone = false;
    bool renameSwap = false;
    bool renameExcl = false;
    bool extendedAttr = false;
    bool sparse = false;
    bool hardlinks = false;
    bool caseSensitive = false;
    bool supportsTrash = false;
    bool atomicReplace = false;
    bool isLocalMount = false;
    bool durableCommit = false;
    VolumeIdentityPolicy identityPolicy = VolumeIdentityPolicy::unchanged;

    bool foldsCase() const { return !caseSensitive; }
    bool operator==(const FSCapabilities&) const = default;
};

struct VolumeCapacity {
    std::int64_t available = 0;
    std::optional<std::int64_t> total;
    bool operator==(const VolumeCapacity&) const = default;
};

enum class CloneOutcome { cloned, unsupported };

struct CreatedFile {
    std::optional<EntryIdentity> identity;
    bool operator==(const CreatedFile&) const = default;
};

// The file was created, a later step failed, and the created file is still there.
struct CreatedFileLeftBehind final : ErrorOf<CreatedFileLeftBehind> {
    WriteError underlying;
    FSPath path;
    EntryIdentity identity;

    CreatedFileLeftBehind(WriteError u, FSPath p, EntryIdentity id)
        : underlying(std::move(u)), path(std::move(p)), identity(std::move(id)) {}
    std::optional<std::int32_t> errnoValue() const override { return underlying.code; }
    std::string describe() const override;
    bool operator==(const CreatedFileLeftBehind&) const = default;
};

class FileSystem {
public:
    virtual ~FileSystem() = default;

    // 1-2
    virtual std::string scheme() const = 0;
    virtual CommitStrategy commitStrategy() const = 0;
    // 3
    virtual FSResult<FSCapabilities> capabilities(const FSPath& from, const FSPath& to) = 0;
    // 4-5: zero or more batches, then exactly one end; fails when the folder cannot be read.
    virtual Stream<ListingEvent> list(const FSPath& folder) = 0;
    virtual Stream<ListingEvent> list(const FSPath& folder, const ListingOptions& options);
    // 6-10
    virtual FSResult<FileItem> stat(const FSPath& path) = 0;
    virtual FSResult<FileKind> resolvedKind(const FSPath& path);
    virtual FSResult<FSPath> resolvedPath(const FSPath& path);
    virtual FSResult<std::int64_t> availableCapacity(const FSPath& path) = 0;
    virtual FSResult<VolumeCapacity> volumeCapacity(const FSPath& path);
    // 11
    virtual BlockStream readContents(const FSPath& file) = 0;
    // 12-14: never fail; end when the consumer stops listening.
    virtual Stream<FSChange> watch(const FSPath& folder) = 0;
    virtual Stream<FSChange> watch(const FSPath& folder, std::optional<std::uint64_t> sinceEventID);
    virtual std::optional<std::uint64_t> currentEventID(const FSPath& path);
    // Like watch(folder, sinceEventID), for a watch started with a listing of the folder: the
    // ticket is armed once the watch sees every change, and the watch looks back to sinceEventID
    // only when the listing had already begun to read. This default drops the ticket and watches
    // as watch(folder, sinceEventID) does.
    virtual Stream<FSChange> armedWatch(const FSPath& folder, std::optional<std::uint64_t> sinceEventID,
                                        std::shared_ptr<WatchArming::Ticket> ticket);
    // 15-18
    virtual FSResult<CreatedFile> createExclusive(const FSPath& path) = 0;
    // Like createExclusive, and hands the new file's identity to `notice` once it exists. A
    // backend that can make a file without a name calls `notice` before the file appears under
    // `path`, so that whoever records the file has done so before anyone can see it; the others
    // (this default) call it right after creating. Not called when creating fails.
    virtual FSResult<CreatedFile> createExclusiveWithNotice(const FSPath& path,
                                                            const std::function<void(const EntryIdentity&)>& notice);
    virtual FSResult<void> copyContents(const FSPath& from, const FSPath& toTemp, const ProgressCallback& progress) = 0;
    virtual FSResult<CloneOutcome> cloneContents(const FSPath& from, const FSPath& to);
    virtual FSResult<void> writeContents(BlockStream source, const FSPath& toTemp, std::int64_t expectedBytes,
                                         const TransferAttributes& attributes, const ProgressCallback& progress);
    // Copies `from` into a new file that has no name yet in the folder of `to`, and then gives it
    // the name `to` in one step, failing with EEXIST when the name is taken: the copy is never
    // visible before it is complete, and a process that ends on the way leaves nothing behind.
    // `ready` runs once the contents are complete, before the name is given; its error abandons
    // the copy. ENOTSUP, before anything was made, where the backend cannot do it for these two
    // paths (this default): the caller copies into a named temporary and commits it.
    virtual FSResult<void> copyIntoNew(const FSPath& from, const FSPath& to, const ProgressCallback& progress,
                                       const std::function<FSResult<void>()>& ready);
    // 19-20
    virtual FSResult<void> commit(const FSPath& temp, const FSPath& to, CommitMode mode, Durability durability) = 0;
    virtual FSResult<FSPath> swapKeepingDisplaced(const FSPath& temp, const FSPath& over);
    // 21-25
    virtual FSResult<void> removeFile(const FSPath& path) = 0;
    virtual FSResult<void> makeDirectory(const FSPath& path) = 0;
    virtual FSResult<void> removeDirectory(const FSPath& path) = 0;
    virtual FSResult<FSPath> trashItem(const FSPath& path) = 0;
    virtual FSResult<void> relocate(const FSPath& from, const FSPath& to) = 0;
    // Exchanges two entries of one folder in one step: afterwards each name leads to the entry
    // the other one led to, and neither name is ever missing. ENOTSUP, with nothing changed,
    // where the backend or the volume cannot (this default); the caller renames through a
    // third name then.
    virtual FSResult<void> exchange(const FSPath& a, const FSPath& b);
    // 26-29
    virtual FSResult<FileOwnership> ownership(const FSPath& path);
    virtual FSResult<FileOwnership> adoptMetadata(const FSPath& from, const FSPath& onto);
    // Sets the modification time of the entry at `path` (a final link itself, not its target),
    // leaving its access time; ENOTSUP where the backend cannot.
    virtual FSResult<void> setModificationTime(const FSPath& path, const FileTimestamp& modified);
    virtual FSResult<void> flushTemp(const FSPath& temp, Durability durability);
    virtual FSResult<std::vector<std::uint8_t>> readLink(const FSPath& path);

    // Not a requirement: commit with standard durability.
    FSResult<void> commit(const FSPath& temp, const FSPath& to, CommitMode mode) {
        return commit(temp, to, mode, Durability::standard);
    }
};

// Gives the SFTP backend registered for a connection, or none. Never waits on the network.
class RemoteBackendRegistry {
public:
    virtual ~RemoteBackendRegistry() = default;
    virtual std::shared_ptr<FileSystem> remoteFileSystem(const SFTPConnectionID& id) = 0;
};

// A backend that offers a bulk transfer stream (more reads in flight than readContents).
class TransferStreaming {
public:
    virtual ~TransferStreaming() = default;
    virtual BlockStream transferContents(const FSPath& file) = 0;
};

// A backend that can read a file on the calling thread, where a read cannot hang for long (a file
// on a local disk). Reading a small file this way saves handing each of its blocks to another
// thread; a reader that must be able to walk away from a read that blocks uses readContents.
class DirectReading {
public:
    // Takes the next bytes of the file (valid only during the call); false stops the reading.
    using Take = std::function<bool(std::span<const std::uint8_t>)>;

    virtual ~DirectReading() = default;
    // Reads `file` from its start, handing each block to `take`, until the end of the file or
    // until `take` answers false. None when the file is not one to read this way (nothing was
    // read: use readContents); a failure is the error that readContents' stream would end with.
    virtual std::optional<FSResult<void>> readDirectly(const FSPath& file, const Take& take) = 0;
    // The same from byte `offset` on; none also where only a read from the start is offered.
    virtual std::optional<FSResult<void>> readDirectlyFrom(const FSPath& file, std::uint64_t offset, const Take& take) {
        if (offset == 0) return readDirectly(file, take);
        return std::nullopt;
    }
};

// A backend that can list a folder on the calling thread, where a listing cannot hang for long (a
// folder on a local disk), and that reaches a listed folder's subfolders and files from the open
// folder itself rather than by their whole paths. A walk over many small folders so saves handing
// every folder to a listing thread and looking every path up again from the root.
class DirectListing {
public:
    // One open folder; it may outlive the backend that opened it. It is read once, on one thread;
    // then its subfolders and files may be reached from several threads at once.
    class Folder {
    public:
        struct Entries {
            std::vector<FileItem> items;    // in the backend's order, as a listing's batches give them
            std::int64_t skippedCount = 0;  // entries that could not be examined, as a listing's summary counts them
        };

        virtual ~Folder() = default;
        // Reads the folder to its end, with what list(folder, options) would deliver; the error
        // that list's stream would end with.
        virtual FSResult<Entries> read(const ListingOptions& options) = 0;
        // The subfolder `name` of this folder (a final link is not followed), `path` being its
        // whole path. None where it is not one to list this way (it lies on another volume);
        // an error where it cannot be opened, as list(path) would end.
        virtual std::optional<FSResult<std::unique_ptr<Folder>>> subfolder(const std::string& name,
                                                                          const FSPath& path) = 0;
        // Takes the item of a file just opened (as stat of it gives it); false ends the reading
        // before its first block, without an error.
        using Examined = std::function<bool(FileItem)>;
        // Reads the file `name` of this folder from its start as DirectReading::readDirectly would
        // read it by its whole path; when `examined` is set, it first gets the open file's item.
        // None where it is not one to read this way.
        virtual std::optional<FSResult<void>> readFile(const std::string& name, const DirectReading::Take& take,
                                                       const Examined& examined = {}) = 0;
    };

    virtual ~DirectListing() = default;
    // `folder` (a final link followed), opened to be listed this way; none where its listings are
    // not to be read on the calling thread (a share, a user-space file system, a volume of unknown
    // kind: use list). An error where it cannot be opened, as list(folder) would end.
    virtual std::optional<FSResult<std::unique_ptr<DirectListing::Folder>>> openDirectly(const FSPath& folder) = 0;
};

// A backend that hands out a whole tree at once.
class FlatEntryListing {
public:
    virtual ~FlatEntryListing() = default;
    virtual FSResult<std::vector<FlatEntry>> allEntries(const FSPath& folder) = 0;
};

}  // namespace zorvik::filekitcore
