// Listing one folder: a single pass over its entries on a listing worker, delivered in batches.

#include "FileKitCore/Paths/FSPath.h"
#include "FileKitCore/Remote/NetShareLimits.h"
#include "FileKitCore/Concurrency/TaskContext.h"
#include "FileKitCore/Concurrency/WorkerPool.h"
#include "LocalFS/DirectoryReader.h"
#include "LocalFS/ListingStats.h"
#include "LocalFS/LocalFS.h"
#include "Platform/Log.h"
#include "VolumeTopology/NetworkShare.h"
#include "VolumeTopology/VolumeTopologyCache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>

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

}  // namespace zorvik::localfs
