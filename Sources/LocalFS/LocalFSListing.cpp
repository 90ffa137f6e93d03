// Listing one folder: a single pass over its entries on a listing worker, delivered in batches;
// or, on a local disk, on the caller's thread through the descriptor of the folder.

#include "FileKitCore/Paths/FSPath.h"
#include "FileKitCore/Remote/NetShareLimits.h"
#include "FileKitCore/Concurrency/TaskContext.h"
#include "FileKitCore/Concurrency/WorkerPool.h"
#include "LocalFS/DirectoryReader.h"
#include "LocalFS/ListingStats.h"
#include "LocalFS/LocalFS.h"
#include "LocalFS/LocalFSReading.h"
#include "LocalFS/UniqueFD.h"
#include "Platform/Log.h"
#include "VolumeTopology/NetworkShare.h"
#include "VolumeTopology/VolumeTopologyCache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zorvik::localfs {

using namespace filekitcore;

namespace {

// Shared by a listing's stream and its reading job: set once the consumer is gone.
struct ListingCancellation {
    std::atomic<bool> cancelled{false};
};

// The listing workers: one thread per running listing; a job blocks its thread for the whole folder.
WorkerPool& listingQueue() {
    static auto* pool = &WorkerPool::lifelong("localfs.listing", 64);
    return *pool;
}

// How a folder is read, decided once per listing from its mount and the caller's wish. A failed
// mount lookup means no marking and as many examinations at once as the caller asked for; the
// listing goes on. The facts used here last as long as the mount: a mount met before is known by
// its id, so that a walk over thousands of folders of one volume looks its mount up once and not
// once per folder.
struct ReadingPlan {
    bool markSidecars = false;      // batches get AppleDouble marking
    std::size_t parallelism = 1;    // entries examined at once
};

ReadingPlan planFor(const std::shared_ptr<volumetopology::VolumeTopologyCache>& topology, const FSPath& folder,
                    bool detectsSidecars, std::size_t examinedAtOnce) {
    ReadingPlan plan;
    plan.parallelism = std::clamp<std::size_t>(examinedAtOnce, 1, DirectoryReader::maxParallelism);
    if (!topology) return plan;
    auto mount = topology->mountOfEntry(folder);
    if (!mount) return plan;
    plan.markSidecars = detectsSidecars && volumetopology::pairsAppleDoubleSidecars(mount->fsTypeName);
    // Where every examination waits for a server or a user-space file system, several run at once.
    const std::string_view type = mount->fsTypeName;
    if (!mount->isLocal || type == "fuse" || type == "fuseblk" || type.starts_with("fuse.")) {
        plan.parallelism = DirectoryReader::maxParallelism;
    }
    return plan;
}

struct ListingJob {
    ListingJob(FSPath f, std::shared_ptr<ListingStats> s, std::shared_ptr<Clock> c, std::int64_t size,
               ClockDuration interval, ReadingPlan plan, ListingOptions::EntryFilter filter,
               StreamContinuation<ListingEvent> cont, std::shared_ptr<ListingCancellation> cancel)
        : folder(std::move(f)),
          stats(std::move(s)),
          clock(std::move(c)),
          batchSize(size),
          flushInterval(interval),
          markSidecars(plan.markSidecars),
          parallelism(plan.parallelism),
          examines(std::move(filter)),
          continuation(std::move(cont)),
          cancellation(std::move(cancel)) {}

    FSPath folder;
    std::shared_ptr<ListingStats> stats;
    std::shared_ptr<Clock> clock;
    std::int64_t batchSize;
    ClockDuration flushInterval;
    bool markSidecars;
    std::size_t parallelism;
    ListingOptions::EntryFilter examines;
    StreamContinuation<ListingEvent> continuation;
    std::shared_ptr<ListingCancellation> cancellation;

    // Per-listing state, touched only on the job's thread.
    std::vector<FileItem> batch;
    std::vector<SkippedEntry> skipped;
    std::int64_t skippedCount = 0;
    ClockInstant lastFlush{};
    bool stopped = false;
    std::uint32_t magic = 0;

    void reserveBatch() {
        if (batchSize >= 1) batch.reserve(static_cast<std::size_t>(batchSize));
    }

    // Yields the batch; false when the stream has been terminated.
    bool deliver() {
        if (markSidecars) LocalFS::markAppleDoubleSidecars(batch, folder, magic, stats.get());
        if (continuation.yield(ListingEvent::batch(std::move(batch))) == YieldResult::terminated) return false;
        batch = {};
        reserveBatch();
        lastFlush = clock->now();
        return true;
    }

    bool onSkip(SkippedEntry entry) {
        if (cancellation->cancelled.load(std::memory_order_relaxed)) {
            stopped = true;
            return false;
        }
        if (skippedCount < static_cast<std::int64_t>(ListingSummary::maxReportedSkips))
            LocalFS::log().notice("uebersprungen: {} errno={}", platform::Private(entry.name), entry.errnoValue);
        if (stats) stats->addSkip();
        ++skippedCount;
        if (skipped.size() < ListingSummary::maxReportedSkips) skipped.push_back(std::move(entry));
        return true;
    }

    bool onItem(FileItem&& item) {
        if (cancellation->cancelled.load(std::memory_order_relaxed)) {
            stopped = true;
            return false;
        }
        if (stats) stats->addEntryRead();
        batch.push_back(std::move(item));
        if (static_cast<std::int64_t>(batch.size()) < batchSize && clock->now() - lastFlush < flushInterval)
            return true;
        if (!deliver()) {
            stopped = true;
            return false;
        }
        return true;
    }

    void run() {
        if (cancellation->cancelled.load()) {
            continuation.finish();
            return;
        }
        if (stats) stats->addStart();
        reserveBatch();
        lastFlush = clock->now();
        magic = NetShareLimits::active().appleDoubleMagic;

        auto result = DirectoryReader::read(
            folder, [this](SkippedEntry entry) { return onSkip(std::move(entry)); },
            [this](FileItem&& item) { return onItem(std::move(item)); }, parallelism, examines);
        if (!result) {
            if (stats) stats->addFinish();
            continuation.finish(result.error());
            return;
        }
        if (stopped) {
            if (stats) stats->addFinish();
            continuation.finish();
            return;
        }
        if (!batch.empty() && !deliver()) {
            if (stats) stats->addFinish();
            continuation.finish();
            return;
        }
        if (stats) stats->addEnd();
        if (skippedCount > static_cast<std::int64_t>(ListingSummary::maxReportedSkips))
            LocalFS::log().notice("uebersprungen: {} Eintraege insgesamt, nur die ersten {} einzeln geloggt",
                                  skippedCount, ListingSummary::maxReportedSkips);
        continuation.yield(ListingEvent::end(ListingSummary(std::move(skipped), skippedCount)));
        if (stats) stats->addFinish();
        continuation.finish();
    }
};

// Whether the volume of the open folder `fd` is one of those whose reads end by themselves
// (LocalFS::readsWithoutHanging), by the kind its own record gives: known without a volume table.
bool volumeListsWithoutHanging(int fd) {
    static constexpr std::uint32_t kinds[] = {
        0xEF53,      // ext2, ext3, ext4
        0x58465342,  // xfs
        0x9123683E,  // btrfs
        0xF2F52010,  // f2fs
        0x01021994,  // tmpfs
        0x858458F6,  // ramfs
        0x794C7630,  // overlay
        0x4D44,      // vfat, msdos
        0x2011BAB0,  // exfat
        0x7366746E,  // ntfs3
        0x3153464A,  // jfs
        0x482B,      // hfsplus
        0x9660,      // iso9660
        0x15013346,  // udf
        0x73717368,  // squashfs
        0xE0F5E1E2,  // erofs
        0x2FC12FC1,  // zfs
    };
    struct statfs record {};
    int result;
    do {
        result = ::fstatfs(fd, &record);
    } while (result != 0 && errno == EINTR);
    if (result != 0) return false;
    return std::ranges::find(kinds, static_cast<std::uint32_t>(record.f_type)) != std::end(kinds);
}

// A folder listed on the caller's thread. Its subfolders are opened through its descriptor and
// listed so while they lie on its volume; whether the volume's reads end by themselves was decided
// when the first folder of the walk was opened.
class DirectFolder final : public DirectListing::Folder {
public:
    DirectFolder(UniqueFD fd, dev_t device, FSPath path, bool pairsSidecars, std::shared_ptr<ListingStats> stats,
                 std::shared_ptr<ReadStats> readStats)
        : fd_(std::move(fd)),
          device_(device),
          path_(std::move(path)),
          pairsSidecars_(pairsSidecars),
          stats_(std::move(stats)),
          readStats_(std::move(readStats)) {}

    FSResult<Entries> read(const ListingOptions& options) override {
        if (stats_) stats_->addStart();
        Entries entries;
        entries.items.reserve(16);  // most folders hold a few entries; a large one grows from there
        auto read = DirectoryReader::readOpen(
            fd_.get(),
            [&](SkippedEntry entry) {
                if (entries.skippedCount < static_cast<std::int64_t>(ListingSummary::maxReportedSkips))
                    LocalFS::log().notice("uebersprungen: {} errno={}", platform::Private(entry.name), entry.errnoValue);
                if (stats_) stats_->addSkip();
                ++entries.skippedCount;
                return true;
            },
            [&](FileItem&& item) {
                if (stats_) stats_->addEntryRead();
                entries.items.push_back(std::move(item));
                return true;
            },
            options.examines);
        if (stats_) stats_->addFinish();
        if (!read) {
            return std::unexpected(AnyError(DirectoryReaderError::readFailed(path_.posix(), read.error())));
        }
        if (stats_) stats_->addEnd();
        if (entries.skippedCount > static_cast<std::int64_t>(ListingSummary::maxReportedSkips))
            LocalFS::log().notice("uebersprungen: {} Eintraege insgesamt, nur die ersten {} einzeln geloggt",
                                  entries.skippedCount, ListingSummary::maxReportedSkips);
        if (options.detectsAppleDouble && pairsSidecars_)
            LocalFS::markAppleDoubleSidecars(entries.items, path_, NetShareLimits::active().appleDoubleMagic,
                                             stats_.get());
        return entries;
    }

    std::optional<FSResult<std::unique_ptr<DirectListing::Folder>>> subfolder(const std::string& name,
                                                                             const FSPath& path) override {
        int fd;
        do {
            fd = ::openat(fd_.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        } while (fd < 0 && errno == EINTR);
        if (fd < 0) return openFailure(path, errno);
        UniqueFD owned(fd);
        struct stat record {};
        if (::fstat(fd, &record) != 0) return openFailure(path, errno);
        if (record.st_dev != device_) return std::nullopt;  // another volume: its own kind decides
        return std::make_unique<DirectFolder>(std::move(owned), device_, path, pairsSidecars_, stats_, readStats_);
    }

    std::optional<FSResult<void>> readFile(const std::string& name, const DirectReading::Take& take,
                                           const Examined& examined) override {
        // Opened as readContents opens, and examined through the open file; blocks of a regular
        // file on a local disk come whether or not the file is non-blocking (a read that would
        // wait all the same clears it).
        int fd;
        do {
            fd = ::openat(fd_.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
        } while (fd < 0 && errno == EINTR);
        if (fd < 0) return readFailure(name, errno);
        UniqueFD owned(fd);
        struct statx record {};
        if (const int err = DirectoryReader::statxAt(fd, "", AT_EMPTY_PATH, record)) return readFailure(name, err);
        if (S_ISDIR(record.stx_mode)) return readFailure(name, EISDIR);
        if (!S_ISREG(record.stx_mode)) return readFailure(name, ENOTSUP);
        if (examined && !examined(DirectoryReader::item(name, record))) return FSResult<void>();
        auto read = readOpenFile(fd, 0, readStats_.get(), take);
        if (!read) return readFailure(name, read.error());
        return FSResult<void>();
    }

    FSResult<void> readFailure(const std::string& name, int err) const {
        return std::unexpected(AnyError(ReadError::posix(err, path_.appending(name))));
    }

    static FSResult<std::unique_ptr<DirectListing::Folder>> openFailure(const FSPath& path, int err) {
        return std::unexpected(AnyError(DirectoryReaderError::openFailed(path.posix(), err)));
    }

private:
    UniqueFD fd_;
    dev_t device_;
    FSPath path_;
    bool pairsSidecars_;
    std::shared_ptr<ListingStats> stats_;
    std::shared_ptr<ReadStats> readStats_;
};

}  // namespace

Stream<ListingEvent> LocalFS::list(const FSPath& folder) { return list(folder, ListingOptions::standard()); }

Stream<ListingEvent> LocalFS::list(const FSPath& folder, const ListingOptions& options) {
    if (!folder.isLocal()) return Stream<ListingEvent>::failed(ReadError::posix(EINVAL, folder));

    auto [stream, continuation] = makeStream<ListingEvent>(Buffering::unbounded());
    auto cancellation = std::make_shared<ListingCancellation>();
    continuation.onTermination([cancellation](StreamTermination) { cancellation->cancelled.store(true); });

    // The job holds what it needs, not the backend.
    listingQueue().submit(
        TaskContext::makeRoot(),
        [folder, topology = topology, stats = stats, clock = clock, batchSize = batchSize,
         flushInterval = flushInterval, detects = options.detectsAppleDouble, examines = options.examines,
         atOnce = options.examinedAtOnce, continuation = continuation, cancellation]() mutable {
            const ReadingPlan plan = planFor(topology, folder, detects, atOnce);
            ListingJob job(std::move(folder), std::move(stats), std::move(clock), batchSize, flushInterval, plan,
                           std::move(examines), std::move(continuation), std::move(cancellation));
            job.run();
        });
    return std::move(stream);
}

void LocalFS::markAppleDoubleSidecars(std::vector<FileItem>& items, const FSPath& directory, std::uint32_t magic,
                                      ListingStats* stats) {
    const std::string folderText = directory.posix();
    for (auto& item : items) {
        if (item.kind != FileKind::file) continue;
        auto partner = item.partnerName();
        if (!partner) continue;
        struct stat record {};
        const std::string partnerText = folderText == "/" ? "/" + *partner : folderText + "/" + *partner;
        if (::lstat(partnerText.c_str(), &record) != 0) continue;
        if (stats) stats->addHeadRead();
        if (hasAppleDoubleMagic(directory.appending(item.name), magic)) item = item.markedAsAppleDoubleSidecar();
    }
}

bool LocalFS::hasAppleDoubleMagic(const FSPath& file, std::uint32_t magic) {
    const std::string text = file.posix();
    int fd;
    do {
        fd = ::open(text.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return false;
    unsigned char head[4];
    ssize_t n;
    do {
        n = ::read(fd, head, sizeof head);
    } while (n < 0 && errno == EINTR);
    ::close(fd);
    if (n != 4) return false;
    const std::uint32_t value = (std::uint32_t{head[0]} << 24) | (std::uint32_t{head[1]} << 16) |
                                (std::uint32_t{head[2]} << 8) | std::uint32_t{head[3]};
    return value == magic;
}

std::optional<FSResult<std::unique_ptr<DirectListing::Folder>>> LocalFS::openDirectly(const FSPath& folder) {
    if (!folder.isLocal() || networkReadSeam) return std::nullopt;
    bool pairsSidecars = false;
    if (topology) {
        auto mount = topology->mountOfEntry(folder);
        if (!mount || volumetopology::isNetworkShare(*mount) || !readsWithoutHanging(mount->fsTypeName))
            return std::nullopt;
        pairsSidecars = volumetopology::pairsAppleDoubleSidecars(mount->fsTypeName);
    }
    auto fd = DirectoryReader::openFolder(folder.posix());
    if (!fd) return DirectFolder::openFailure(folder, fd.error());
    UniqueFD owned(*fd);
    if (!volumeListsWithoutHanging(*fd)) return std::nullopt;
    struct stat record {};
    if (::fstat(*fd, &record) != 0) return DirectFolder::openFailure(folder, errno);
    return std::make_unique<DirectFolder>(std::move(owned), record.st_dev, folder, pairsSidecars, stats, readStats);
}

}  // namespace zorvik::localfs
