#pragma once
// The file system of the local machine: its own disks and every mounted volume.
//
// A thin layer over the system calls: every operation works on the path's POSIX text or relative
// to a descriptor of its parent folder, never follows a final symbolic link unless it says so, and
// keeps no cache of entries. Questions about whole volumes go to the shared VolumeTopologyCache.
// One instance serves every thread; its fields are fixed once it is shared (the hooks below are
// set by tests and harnesses before that).
//
// The operations live in several files, one per area:
//   LocalFS.cpp            construction, capabilities, single-entry queries, capacity
//   LocalFSListing.cpp     list, openDirectly
//   LocalFSReading.cpp     readContents and the network read gate
//   LocalFSCreation.cpp    createExclusive, own temporary names, volume lookups of writers
//   LocalFSWatching.cpp    watch, armedWatch, currentEventID (watchers in FolderWatch and its watcher classes)
//   LocalFSNamespace.cpp   removeFile, makeDirectory, removeDirectory, trashItem, relocate,
//                          exchange, setModificationTime
//   LocalFSCopying.cpp, LocalFSWriting.cpp, LocalFSCommit.cpp, LocalFSMetadata.cpp,
//   LocalFSCloning.cpp     the write side

#include "FileKitCore/Concurrency/Clock.h"
#include "FileKitCore/EntryBatches.h"
#include "FileKitCore/FileSystem.h"
#include "FileKitCore/FileSystemOperations.h"

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct statx;

namespace zorvik::platform {
class Log;
}
namespace zorvik::volumetopology {
class VolumeTopologyCache;
struct VolumeInfo;
}  // namespace zorvik::volumetopology

namespace zorvik::localfs {

class ListingStats;
class ReadStats;
struct NetworkReadSeam;
class Trash;

// The two moments at which the clone seam is called.
enum class CloneSeamStage : std::uint8_t { beforeClone, afterClone };

class LocalFS final : public filekitcore::FileSystem, public filekitcore::EntryBatches, public filekitcore::DirectReading,
                      public filekitcore::DirectListing {
public:
    static constexpr std::int64_t standardBatchSize = 2000;
    static constexpr std::chrono::milliseconds standardFlushInterval{33};

    // `clock` defaults to the machine's continuous clock.
    explicit LocalFS(std::shared_ptr<volumetopology::VolumeTopologyCache> topology,
                     std::int64_t batchSize = standardBatchSize,
                     filekitcore::ClockDuration flushInterval = standardFlushInterval,
                     std::shared_ptr<ListingStats> stats = nullptr, std::shared_ptr<ReadStats> readStats = nullptr,
                     std::shared_ptr<filekitcore::Clock> clock = nullptr);
    ~LocalFS() override;

    // The backend's log: subsystem "quintaris.zorvik.localfs", category "listing".
    static const platform::Log& log();

    // --- Fields, fixed at construction -------------------------------------------------------
    const std::shared_ptr<volumetopology::VolumeTopologyCache> topology;
    const std::int64_t batchSize;                     // most entries in one listing batch
    const filekitcore::ClockDuration flushInterval;  // longest time a started batch is held back
    const std::shared_ptr<ListingStats> stats;        // optional diagnostic counters
    const std::shared_ptr<ReadStats> readStats;       // optional block counter
    const std::shared_ptr<filekitcore::Clock> clock;  // never null

    // Flushes one open descriptor to the medium; 0 or the errno.
    std::function<int(int fd)> fullSync = fullSyncViaFsync;
    // unlinkat(dirfd, name, flags); 0 or the errno. The only way entries are unlinked.
    std::function<int(int dirfd, const char* name, int flags)> unlinkEntry = unlinkViaUnlinkat;
    // Copies extended attributes and access control lists between two open descriptors; 0 or the errno.
    std::function<int(int from, int to, std::uint32_t flags)> metadataCopy = metadataViaXattrs;
    // Hooks of tests and harnesses; empty in the application.
    std::function<void(CloneSeamStage, const filekitcore::FSPath& source, const filekitcore::FSPath& target)> cloneSeam;
    std::function<void(struct statx&)> observedClone;
    // Called when a commit or relocation has claimed the target name and the source name is still there.
    std::function<void(const filekitcore::FSPath& target)> nameClaimedSeam;
    // Called when a placeholder holds the target name and its identity is not yet recorded.
    std::function<void(const filekitcore::FSPath& target)> placeholderMadeSeam;
    std::shared_ptr<const NetworkReadSeam> networkReadSeam;
    // Where trashItem puts entries; none: the user's trash as the process environment names it.
    std::shared_ptr<const Trash> trash;

    static int fullSyncViaFsync(int fd);
    static int unlinkViaUnlinkat(int dirfd, const char* name, int flags);
    static int metadataViaXattrs(int from, int to, std::uint32_t flags);

    // --- FileSystem ------------------------------------------------------------------------------
    // The scheme is "file", the commit strategy tempThenSwap. createExclusiveWithNotice makes the
    // file without a name first (O_TMPFILE), tells `notice`, then links it under the path, still
    // exclusively; where the folder's file system cannot do that, as createExclusive. An entry that
    // relocate takes out of a trash's "files" folder takes its ".trashinfo" along. readLink: the
    // interface's default (ENOTSUP).
    ZORVIK_FILE_SYSTEM_OPERATIONS;
    filekitcore::Stream<filekitcore::FSChange> armedWatch(
        const filekitcore::FSPath& folder, std::optional<std::uint64_t> sinceEventID,
        std::shared_ptr<filekitcore::WatchArming::Ticket> ticket) override;
    // A regular local file into a file without a name (O_TMPFILE) in the target's folder, linked
    // under the target's name once complete (EEXIST when taken). ENOTSUP, with nothing made, for
    // links, special files, volumes that clone, folders without O_TMPFILE, and failures before
    // the unnamed file exists.
    filekitcore::FSResult<void> copyIntoNew(const filekitcore::FSPath& from, const filekitcore::FSPath& to,
                                            const filekitcore::ProgressCallback& progress,
                                            const std::function<filekitcore::FSResult<void>()>& ready) override;

    // The rename behind relocate, never replacing an entry.
    filekitcore::FSResult<void> relocateEntry(const filekitcore::FSPath& from, const filekitcore::FSPath& to);
    // One renameat2 with RENAME_EXCHANGE, by the two whole paths, where the volume of `b`'s folder
    // is known to exchange. ENOTSUP with nothing changed where it is not, or where the volume
    // refuses the flag all the same.
    filekitcore::FSResult<void> exchange(const filekitcore::FSPath& a, const filekitcore::FSPath& b) override;

    // Reads a file on the calling thread, with readContents' opening rules and errors, where its
    // volume is a local disk (not a share, not a FUSE mount, not of unknown kind) and no network
    // read seam is set; none otherwise.
    std::optional<filekitcore::FSResult<void>> readDirectly(const filekitcore::FSPath& file, const Take& take) override;
    std::optional<filekitcore::FSResult<void>> readDirectlyFrom(const filekitcore::FSPath& file, std::uint64_t offset,
                                                                const Take& take) override;

    // Lists a folder on the calling thread where its volume is a local disk (as readDirectly
    // decides, once for the folder opened here), and its subfolders and files on the same volume
    // through the descriptors of their folders.
    std::optional<filekitcore::FSResult<std::unique_ptr<filekitcore::DirectListing::Folder>>> openDirectly(
        const filekitcore::FSPath& folder) override;
    // File systems on local disks and in memory, whose reads end by themselves: a file or folder
    // on them may be read on the consumer's thread. Shares, FUSE mounts and anything else are not.
    static bool readsWithoutHanging(std::string_view fsTypeName);

    // --- Batches of one planning pass ------------------------------------------------------------
    // The named entries of one folder, examined through a single descriptor of it, each as stat
    // would find it (the folder must be readable, as opening it requires). None when the folder
    // cannot be opened; an entry that cannot be examined has no item, and the caller asks stat
    // for it to learn why.
    std::optional<std::vector<std::optional<filekitcore::FileItem>>> statEntries(
        const filekitcore::FSPath& folder, const std::vector<std::string>& names) override;
    // Removes the file at the path only while `stillWanted` accepts what is there now: one
    // examination by the path, then the removal. True when nothing the caller wants removed is
    // left there (it was removed, it was gone already, or something else stands there now).
    // ext2/3/4, btrfs and tmpfs compare names byte for byte, unless the folder folds case
    // (its casefold flag, which ext4 and tmpfs may set).
    bool namesAreExact(const filekitcore::FSPath& folder) override;
    bool removeFileIf(const filekitcore::FSPath& path,
                      const std::function<bool(const filekitcore::FileItem&)>& stillWanted) override;

    // --- Shared routines ---------------------------------------------------------------------
    // The parent folder and last component of an entry's path; none for a root, an empty
    // relative path or a relative path of one component (which name no folder to work in).
    static std::optional<std::pair<filekitcore::FSPath, std::string>> parentAndName(const filekitcore::FSPath& path);

    // The available byte count: the important-usage figure when above 0, else the plain figure
    // when at least 0, else statFailed(ENOTSUP) naming `path`.
    static filekitcore::FSResult<std::int64_t> capacity(std::optional<std::int64_t> important,
                                                        std::optional<std::int64_t> plain,
                                                        const filekitcore::FSPath& path);

    // Creates the empty regular file `name` in the open folder `parent` (which stays the
    // caller's), exclusively and without following links, mode 0644. `closing` closes the new
    // descriptor (the result of close(2)); `identityPolicy`, when given, decides from the open
    // descriptor whether the file is stamped again after closing (when it answers `unchanged`).
    // Errors are WriteError naming `reportedAs`.
    static filekitcore::FSResult<filekitcore::CreatedFile> createExclusive(
        const std::string& name, int parent, const filekitcore::FSPath& reportedAs,
        const std::function<int(int)>& closing,
        const std::function<filekitcore::VolumeIdentityPolicy(int)>& identityPolicy);
    // The same with close(2), and with the file system type's policy when `stampAfterClose`.
    static filekitcore::FSResult<filekitcore::CreatedFile> createExclusive(const std::string& name, int parent,
                                                                           const filekitcore::FSPath& reportedAs,
                                                                           bool stampAfterClose);
    // The identity policy of the file system that holds an open descriptor (`unchanged` when
    // its type cannot be read).
    static filekitcore::VolumeIdentityPolicy identityPolicyOfDescriptor(int fd);

    // ".zorv-" + 16 hex digits + ".tmp", or ".zorv-" + 16 hex + "-" + 16 hex + ".tmp".
    static bool isOwnTempName(std::string_view name);
    // The other Unicode normal form of a name (NFC when that differs, else NFD when that
    // differs), none when both are the name itself or the name is not valid UTF-8.
    static std::optional<std::string> otherNormalForm(std::string_view name);

    // The volume of the folder `parent` from the topology cache, known by its mount id when met
    // before (see VolumeTopologyCache::infoOfEntry); a topology error becomes a WriteError naming
    // `reportedAs`.
    filekitcore::FSResult<volumetopology::VolumeInfo> volumeInfo(const filekitcore::FSPath& parent,
                                                                 const filekitcore::FSPath& reportedAs) const;
    // Whether the volume of the folder `parent` renames without replacing, as volumeInfo()
    // answers it; false when that fails. Within a job, answered from its memo without a copy of
    // the volume's facts.
    bool renamesExclusively(const filekitcore::FSPath& parent, const filekitcore::FSPath& reportedAs) const;
    // The same for exchanging two entries in one rename (RENAME_EXCHANGE).
    bool exchangesEntries(const filekitcore::FSPath& parent, const filekitcore::FSPath& reportedAs) const;
    // Either of the above: one capability of the volume of `parent`.
    bool volumeCan(const filekitcore::FSPath& parent, const filekitcore::FSPath& reportedAs,
                   bool filekitcore::FSCapabilities::*which) const;
    // The same for the open folder `parentFD` at `parent`: a volume met before is found by the
    // folder's mount id, without a lookup on another thread.
    filekitcore::FSResult<volumetopology::VolumeInfo> volumeInfo(int parentFD, const filekitcore::FSPath& parent,
                                                                 const filekitcore::FSPath& reportedAs) const;

    // The gate key of a file whose mount cannot be determined.
    static std::string unknownMountKey(const filekitcore::FSPath& path);

    // Marks, in place, every regular file of the batch whose name is "._" + the name of an
    // entry that exists in `directory` and whose first four bytes are `magic` (big-endian).
    static void markAppleDoubleSidecars(std::vector<filekitcore::FileItem>& items,
                                        const filekitcore::FSPath& directory, std::uint32_t magic,
                                        ListingStats* stats);
    // Whether the file (not followed when a link) begins with the four bytes of `magic`.
    static bool hasAppleDoubleMagic(const filekitcore::FSPath& file, std::uint32_t magic);
};

}  // namespace zorvik::localfs
