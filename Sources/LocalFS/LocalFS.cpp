#include "LocalFS/LocalFS.h"

#include "FileKitCore/Paths/FSPath.h"
#include "LocalFS/DirectoryReader.h"
#include "LocalFS/ListingStats.h"
#include "LocalFS/UniqueFD.h"
#include "LocalFS/VolumeMemo.h"
#include "LocalFS/LocalFSReading.h"
#include "LocalFS/WriteSupport.h"
#include "Platform/Log.h"
#include "VolumeTopology/TopologyError.h"
#include "VolumeTopology/VolumeTopologyCache.h"

#include <fcntl.h>
#include <limits.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>

namespace zorvik::localfs {

using namespace filekitcore;

namespace {

std::shared_ptr<Clock> continuousClock() {
    // The shared clock lives for the whole process; the pointer does not own it.
    return std::shared_ptr<Clock>(std::shared_ptr<Clock>(), &ContinuousClock::shared());
}

AnyError notLocal(const FSPath& path) { return ReadError::posix(EINVAL, path); }

// A topology answer for the write side: its error becomes a WriteError naming `reportedAs`.
FSResult<volumetopology::VolumeInfo> writeSideInfo(std::expected<volumetopology::VolumeInfo, AnyError> info,
                                                   const FSPath& reportedAs) {
    if (info) return *info;
    if (auto* topologyError = info.error().as<volumetopology::TopologyError>())
        return std::unexpected(WriteError::posix(topologyError->errnoValue().value_or(EIO), reportedAs));
    return std::unexpected(info.error());
}

}  // namespace

LocalFS::LocalFS(std::shared_ptr<volumetopology::VolumeTopologyCache> topology_, std::int64_t batchSize_,
                 ClockDuration flushInterval_, std::shared_ptr<ListingStats> stats_,
                 std::shared_ptr<ReadStats> readStats_, std::shared_ptr<Clock> clock_)
    : topology(std::move(topology_)),
      batchSize(batchSize_),
      flushInterval(flushInterval_),
      stats(std::move(stats_)),
      readStats(std::move(readStats_)),
      clock(clock_ ? std::move(clock_) : continuousClock()) {}

LocalFS::~LocalFS() = default;

const platform::Log& LocalFS::log() {
    static const platform::Log instance("quintaris.zorvik.localfs", "listing");
    return instance;
}

int LocalFS::fullSyncViaFsync(int fd) { return ::fsync(fd) == 0 ? 0 : errno; }

int LocalFS::unlinkViaUnlinkat(int dirfd, const char* name, int flags) {
    return ::unlinkat(dirfd, name, flags) == 0 ? 0 : errno;
}

std::optional<std::pair<FSPath, std::string>> LocalFS::parentAndName(const FSPath& path) {
    auto parent = path.parent();
    auto name = path.lastComponent();
    if (!parent || !name || !hasSafeComponents(path)) return std::nullopt;
    if (!parent->isAbsolute() && parent->components().empty()) return std::nullopt;
    return std::pair{std::move(*parent), std::move(*name)};
}

std::string LocalFS::scheme() const { return "file"; }

CommitStrategy LocalFS::commitStrategy() const { return CommitStrategy::tempThenSwap; }

FSResult<FSCapabilities> LocalFS::capabilities(const FSPath& from, const FSPath& to) {
    if (!from.isLocal()) return std::unexpected(notLocal(from));
    if (!to.isLocal()) return std::unexpected(notLocal(to));
    if (!topology) return std::unexpected(ReadError::posix(ENOTSUP, from));
    // Each path is looked up by its mount id: a volume met before is then known without a mount
    // lookup on another thread, so the rows of a job ask the volume's facts once and not once each.
    auto volumeOf = [&](const FSPath& path) { return topology->infoOfEntry(path); };
    auto source = volumeOf(from);
    if (!source) return std::unexpected(source.error());
    auto destination = volumeOf(to);
    if (!destination) return std::unexpected(destination.error());

    const FSCapabilities& d = destination->capabilities;
    FSCapabilities result;
    result.probed = source->capabilitiesProbed && destination->capabilitiesProbed;
    // Clones are made within one volume.
    result.clone = d.clone && source->mount.mountPoint == destination->mount.mountPoint;
    result.renameSwap = d.renameSwap;
    result.renameExcl = d.renameExcl;
    result.extendedAttr = d.extendedAttr;
    result.sparse = d.sparse;
    result.hardlinks = d.hardlinks;
    result.caseSensitive = d.caseSensitive;
    result.durableCommit = d.durableCommit;
    result.supportsTrash = source->capabilities.supportsTrash;
    result.atomicReplace = true;
    result.isLocalMount = source->mount.isLocal && destination->mount.isLocal;
    result.identityPolicy = identityPolicyForFileSystem(source->mount.fsTypeName);
    return result;
}

FSResult<volumetopology::VolumeInfo> LocalFS::volumeInfo(const FSPath& parent, const FSPath& reportedAs) const {
    if (!topology) return std::unexpected(WriteError::posix(ENOTSUP, reportedAs));
    auto lookUp = [&] {
        // A folder deeper than the system takes a path whole is looked up by its descriptor.
        if (const std::string posix = parent.posix(); posix.size() >= PATH_MAX)
            if (auto folder = openFolder(posix)) return topology->info(folder->get(), parent);
        return topology->infoOfEntry(parent);
    };
    // The rows of a job write into few folders: their volumes are looked up once per job.
    const auto memo = VolumeMemo::current();
    return writeSideInfo(memo ? memo->info(topology.get(), parent, lookUp) : lookUp(), reportedAs);
}

bool LocalFS::volumeCan(const FSPath& parent, const FSPath& reportedAs, bool filekitcore::FSCapabilities::*which) const {
    if (!topology) return false;
    if (const auto memo = VolumeMemo::current())
        if (const auto known = memo->capability(topology.get(), parent, which)) return *known;
    auto volume = volumeInfo(parent, reportedAs);
    return volume && volume->capabilities.*which;
}

bool LocalFS::renamesExclusively(const FSPath& parent, const FSPath& reportedAs) const {
    return volumeCan(parent, reportedAs, &filekitcore::FSCapabilities::renameExcl);
}

bool LocalFS::exchangesEntries(const FSPath& parent, const FSPath& reportedAs) const {
    return volumeCan(parent, reportedAs, &filekitcore::FSCapabilities::renameSwap);
}

FSResult<volumetopology::VolumeInfo> LocalFS::volumeInfo(int parentFD, const FSPath& parent,
                                                         const FSPath& reportedAs) const {
    if (!topology) return std::unexpected(WriteError::posix(ENOTSUP, reportedAs));
    return writeSideInfo(parentFD >= 0 ? topology->info(parentFD, parent) : topology->info(parent), reportedAs);
}


FSResult<FileItem> LocalFS::stat(const FSPath& path) {
    if (!path.isLocal()) return std::unexpected(notLocal(path));
    if (path.isAbsolute() && path.components().empty()) {
        auto item = DirectoryReader::statRoot(path, "/");
        if (!item) return std::unexpected(item.error());
        return *item;
    }
    auto entry = parentAndName(path);
    if (!entry) return std::unexpected(DirectoryReaderError::openFailed(path.posix(), EINVAL));
    // Without a descriptor of the parent: the parent must be readable, as opening it requires,
    // and the entry is examined by the full path, which resolves the folders above exactly as
    // opening the parent would. A failure of either takes the way through the parent, so that it
    // is reported as before (the folder that cannot be opened, or the entry that cannot be examined).
    // Within a job the rows examine many entries of few folders: a folder's granted read access
    // is then asked once per job.
    auto readable = [&] { return ::faccessat(AT_FDCWD, entry->first.posix().c_str(), R_OK, AT_EACCESS) == 0; };
    const auto memo = VolumeMemo::current();
    struct statx record {};
    if ((memo ? memo->folderReadable(entry->first, readable) : readable()) &&
        DirectoryReader::statxAt(AT_FDCWD, path.posix().c_str(), AT_SYMLINK_NOFOLLOW, record) == 0) {
        FileItem item = DirectoryReader::item(std::move(entry->second), record);
        DirectoryReader::resolveLink(AT_FDCWD, path.posix().c_str(), item);
        return item;
    }
    auto item = DirectoryReader::statSingle(entry->second, entry->first, path);
    if (!item) return std::unexpected(item.error());
    return *item;
}

std::optional<std::vector<std::optional<FileItem>>> LocalFS::statEntries(const FSPath& folder,
                                                                           const std::vector<std::string>& names) {
    if (!folder.isLocal()) return std::nullopt;
    auto fd = DirectoryReader::openFolder(folder.posix());
    if (!fd) return std::nullopt;
    UniqueFD dir(*fd);
    std::vector<std::optional<FileItem>> items(names.size());
    struct statx record {};
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::string& name = names[i];
        // Only plain names of this folder: anything else takes the way through stat.
        if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) continue;
        if (DirectoryReader::statxAt(dir.get(), name.c_str(), AT_SYMLINK_NOFOLLOW, record) == 0) {
            items[i] = DirectoryReader::item(name, record);
            DirectoryReader::resolveLink(dir.get(), name.c_str(), *items[i]);
        }
    }
    return items;
}

bool LocalFS::namesAreExact(const FSPath& folder) {
    if (!folder.isLocal()) return false;
    auto fd = DirectoryReader::openFolder(folder.posix());
    if (!fd) return false;
    UniqueFD dir(*fd);
    struct statfs volume {};
    if (::fstatfs(dir.get(), &volume) != 0) return false;
    constexpr unsigned long kExt = 0xEF53, kBtrfs = 0x9123683E, kTmpfs = 0x01021994;
    constexpr long kCasefold = 0x40000000;  // FS_CASEFOLD_FL
    const auto type = static_cast<unsigned long>(volume.f_type);
    if (type == kBtrfs) return true;  // no case folding there
    if (type != kExt && type != kTmpfs) return false;
    long flags = 0;
    if (::ioctl(dir.get(), FS_IOC_GETFLAGS, &flags) != 0) return errno == ENOTTY || errno == EOPNOTSUPP;
    return (flags & kCasefold) == 0;
}

bool LocalFS::removeFileIf(const FSPath& path, const std::function<bool(const FileItem&)>& stillWanted) {
    auto entry = parentAndName(path);
    if (!path.isLocal() || !entry) return false;
    struct statx record {};
    if (int err = DirectoryReader::statxAt(AT_FDCWD, path.posix().c_str(), AT_SYMLINK_NOFOLLOW, record))
        return err == ENOENT;
    if (!stillWanted(DirectoryReader::item(std::move(entry->second), record))) return true;
    auto removed = removeFile(path);
    return removed || removed.error().errnoValue() == ENOENT;
}

FSResult<FileKind> LocalFS::resolvedKind(const FSPath& path) {
    if (!path.isLocal()) return std::unexpected(notLocal(path));
    if (path.isAbsolute() && path.components().empty()) {
        auto item = DirectoryReader::statRoot(path, "/");
        if (!item) return std::unexpected(item.error());
        return item->kind;
    }
    auto entry = parentAndName(path);
    if (!entry) return std::unexpected(DirectoryReaderError::openFailed(path.posix(), EINVAL));
    auto kind = DirectoryReader::resolvedKind(entry->second, entry->first, path);
    if (!kind) return std::unexpected(kind.error());
    return *kind;
}

FSResult<FSPath> LocalFS::resolvedPath(const FSPath& path) {
    if (!path.isLocal()) return std::unexpected(notLocal(path));
    auto resolved = DirectoryReader::resolvedPath(path);
    if (!resolved) return std::unexpected(resolved.error());
    return *resolved;
}

FSResult<std::int64_t> LocalFS::capacity(std::optional<std::int64_t> important, std::optional<std::int64_t> plain,
                                         const FSPath& path) {
    if (important && *important > 0) return *important;
    if (plain && *plain >= 0) return *plain;
    return std::unexpected(DirectoryReaderError::statFailed(path.posix(), ENOTSUP));
}

FSResult<VolumeCapacity> LocalFS::volumeCapacity(const FSPath& path) {
    if (!path.isLocal()) return std::unexpected(notLocal(path));
    // Linux has no figure for space the system could reclaim for an important task: the
    // unprivileged available figure stands for both.
    struct statvfs record {};
    const std::string text = path.posix();
    int rc;
    do {
        rc = ::statvfs(text.c_str(), &record);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) return std::unexpected(DirectoryReaderError::statFailed(text, errno));
    const auto unit = static_cast<std::int64_t>(record.f_frsize ? record.f_frsize : record.f_bsize);
    const auto plain = static_cast<std::int64_t>(record.f_bavail) * unit;
    const auto total = static_cast<std::int64_t>(record.f_blocks) * unit;
    auto available = capacity(std::nullopt, plain, path);
    if (!available) return std::unexpected(available.error());
    return VolumeCapacity{*available, total > 0 ? std::optional<std::int64_t>(total) : std::nullopt};
}

FSResult<std::int64_t> LocalFS::availableCapacity(const FSPath& path) {
    auto capacity = volumeCapacity(path);
    if (!capacity) return std::unexpected(capacity.error());
    return capacity->available;
}

}  // namespace zorvik::localfs
