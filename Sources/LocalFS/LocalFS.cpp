#include "LocalFS/LocalFS.h"

#include "FileKitCore/FSPath.h"
#include "LocalFS/DirectoryReader.h"
#include "LocalFS/ListingStats.h"
#include "LocalFS/LocalFSReading.h"
#include "Platform/Log.h"

#include <fcntl.h>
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
    if (!parent || !name) return std::nullopt;
    if (!parent->isAbsolute() && parent->components().empty()) return std::nullopt;
    return std::pair{std::move(*parent), std::move(*name)};
}

std::string LocalFS::scheme() const { return "file"; }

CommitStrategy LocalFS::commitStrategy() const { return CommitStrategy::tempThenSwap; }

FSResult<FileItem> LocalFS::stat(const FSPath& path) {
    if (!path.isLocal()) return std::unexpected(notLocal(path));
    if (path.isAbsolute() && path.components().empty()) {
        auto item = DirectoryReader::statRoot(path, "/");
        if (!item) return std::unexpected(item.error());
        return *item;
    }
    auto entry = parentAndName(path);
    if (!entry) return std::unexpected(DirectoryReaderError::openFailed(path.posix(), EINVAL));
    auto item = DirectoryReader::statSingle(entry->second, entry->first, path);
    if (!item) return std::unexpected(item.error());
    return *item;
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
