// Streaming a file's bytes, block by block, with the network read gate for files on shares.

#include "LocalFS/LocalFSReading.h"

#include "FileKitCore/Paths/FSPath.h"
#include "FileKitCore/Remote/NetShareLimits.h"
#include "FileKitCore/Concurrency/TaskContext.h"
#include "FileKitCore/Concurrency/WorkerPool.h"
#include "LocalFS/LocalFS.h"
#include "LocalFS/UniqueFD.h"
#include "VolumeTopology/NetworkShare.h"
#include "VolumeTopology/VolumeTopologyCache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <limits>
#include <memory>
#include <span>
#include <string_view>

namespace zorvik::localfs {

using namespace filekitcore;

int openForReadingAt(int dirfd, const char* name, int& fd) {
    int opened;
    do {
        opened = ::openat(dirfd, name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    } while (opened < 0 && errno == EINTR);
    if (opened < 0) return errno;
    fd = opened;
    struct stat record {};
    if (::fstat(fd, &record) != 0) return errno;
    if (S_ISDIR(record.st_mode)) return EISDIR;
    if (!S_ISREG(record.st_mode)) return ENOTSUP;
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return 0;
}

bool LocalFS::readsWithoutHanging(std::string_view fsTypeName) {
    static constexpr std::string_view kinds[] = {"ext2",  "ext3",  "ext4",    "xfs",   "btrfs", "f2fs",
                                                 "tmpfs", "ramfs", "overlay", "vfat",  "exfat", "msdos",
                                                 "ntfs3", "jfs",   "hfsplus", "iso9660", "udf", "squashfs",
                                                 "erofs", "zfs"};
    return std::ranges::find(kinds, fsTypeName) != std::end(kinds);
}

std::expected<void, int> readOpenFile(int fd, std::uint64_t offset, ReadStats* stats, const DirectReading::Take& take) {
    // Each reading thread keeps one block buffer, made once and never cleared.
    thread_local std::unique_ptr<std::uint8_t[]> buffer(new std::uint8_t[readBlockSize]);
    // From the start, the file is read as it comes (whatever it is); from an offset, by position.
    auto at = static_cast<off_t>(offset);
    bool blocking = false;
    for (;;) {
        ssize_t n;
        do {
            n = offset == 0 ? ::read(fd, buffer.get(), readBlockSize) : ::pread(fd, buffer.get(), readBlockSize, at);
        } while (n < 0 && errno == EINTR);
        // A file opened non-blocking whose read would wait: it waits from now on.
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && !blocking) {
            blocking = true;
            const int flags = ::fcntl(fd, F_GETFL);
            if (flags >= 0 && ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0) continue;
            errno = EAGAIN;
        }
        if (n > 0) at += n;
        if (n < 0) return std::unexpected(errno);
        if (n == 0) return {};
        if (stats) stats->addBlock();
        if (!take(std::span<const std::uint8_t>(buffer.get(), static_cast<std::size_t>(n)))) return {};
    }
}

namespace {

// Opens by the whole path, as openForReadingAt does.
int openForReading(const FSPath& path, int& fd) { return openForReadingAt(AT_FDCWD, path.posix().c_str(), fd); }

// Local blocks: read on a worker so that the consumer can walk away from a read that blocks.
WorkerPool& localReadPool() {
    static auto* pool = &WorkerPool::lifelong("localfs.read", 64);
    return *pool;
}

// Network blocks: at most NetworkReadGate::maxInFlight are admitted at once.
WorkerPool& networkReadPool() {
    static auto* pool = &WorkerPool::lifelong("localfs.netread", 2 * NetworkReadGate::maxInFlight);
    return *pool;
}

// Reads one file; one per stream. Opened at the first block, closed when the last owner lets go
// (a read still running on a worker after its consumer left keeps it open until it returns).
class ReadHandle final : public BlockReading {
public:
    ReadHandle(FSPath path, std::shared_ptr<ReadStats> stats)
        : path_(std::move(path)), stats_(std::move(stats)), buffer_(readBlockSize, 0) {}
    ~ReadHandle() override {
        if (fd_ >= 0) ::close(fd_);
    }

    ReadOutcome readOneBlock() override {
        if (finished_) return ReadOutcome::end();
        if (fd_ < 0) {
            if (int err = open()) return fail(err);
        }
        ssize_t n;
        do {
            n = ::read(fd_, buffer_.data(), buffer_.size());
        } while (n < 0 && errno == EINTR);
        if (n < 0) return fail(errno);
        if (n == 0) {
            finished_ = true;
            return ReadOutcome::end();
        }
        if (stats_) stats_->addBlock();
        return ReadOutcome::block(std::vector<std::uint8_t>(buffer_.begin(), buffer_.begin() + n));
    }

private:
    int open() { return openForReading(path_, fd_); }

    ReadOutcome fail(int err) {
        finished_ = true;
        return ReadOutcome::failure(err);
    }

    FSPath path_;
    std::shared_ptr<ReadStats> stats_;
    std::vector<std::uint8_t> buffer_;
    int fd_ = -1;
    bool finished_ = false;
};

// The per-stream decision (direct or through the gate, under which key) and the network reader.
struct ReadSession {
    std::mutex lock;
    std::optional<std::optional<std::string>> decision;  // outer: decided; inner: the gate key
    std::shared_ptr<BlockReading> made;
};

// The gate key of the file's share, or none when the file is read directly. A file whose mount
// cannot be determined counts as one on a share. Without a volume model files are read directly.
// The mount is known by its id once met (a comparison reads tens of thousands of files of one
// mount: one mount-table lookup each cost more than the reading).
std::optional<std::string> gateKey(const FSPath& file,
                                   const std::shared_ptr<volumetopology::VolumeTopologyCache>& topology,
                                   const NetworkReadSeam* seam) {
    if (seam) {
        auto answer = seam->networkMount(file);
        if (!answer) return LocalFS::unknownMountKey(file);
        return *answer;
    }
    if (!topology) return std::nullopt;
    auto mount = topology->mountOfEntry(file);
    if (!mount) return LocalFS::unknownMountKey(file);
    if (!volumetopology::isNetworkShare(*mount)) return std::nullopt;
    return mount->mountPoint.posix();
}

}  // namespace


// MARK: Relay

bool BlockRelay::deliver(std::optional<ReadOutcome> outcome) {
    {
        std::lock_guard guard(lock_);
        if (isSettled_) return false;
        isSettled_ = true;
        outcome_ = std::move(outcome);
    }
    ready_.notify_all();
    settled_.request_stop();
    return true;
}

std::optional<ReadOutcome> BlockRelay::awaitOutcome() {
    std::unique_lock guard(lock_);
    ready_.wait(guard, [&] { return isSettled_; });
    return outcome_;
}

// MARK: Gate

NetworkReadGate& NetworkReadGate::shared() {
    static auto* gate = new NetworkReadGate();
    return *gate;
}

std::shared_ptr<NetworkReadGate::Ticket> NetworkReadGate::admit(const std::string& key) {
    std::lock_guard guard(lock_);
    if (stuck_.contains(key)) return nullptr;
    if (inFlight_ >= maxInFlight) return nullptr;
    ++inFlight_;
    auto ticket = std::make_shared<Ticket>();
    ticket->key = key;
    return ticket;
}

bool NetworkReadGate::noteTimeout(const std::shared_ptr<Ticket>& ticket) {
    std::lock_guard guard(lock_);
    if (ticket->finished || ticket->timedOut) return false;
    ticket->timedOut = true;
    ++stuck_[ticket->key];
    return true;
}

void NetworkReadGate::finish(const std::shared_ptr<Ticket>& ticket) {
    std::lock_guard guard(lock_);
    if (ticket->finished) return;
    ticket->finished = true;
    --inFlight_;
    if (ticket->timedOut) {
        auto it = stuck_.find(ticket->key);
        if (it != stuck_.end() && --it->second <= 0) stuck_.erase(it);
    }
}

std::int64_t NetworkReadGate::inFlight() const {
    std::lock_guard guard(lock_);
    return inFlight_;
}

std::int64_t NetworkReadGate::stuckCount(const std::string& key) const {
    std::lock_guard guard(lock_);
    auto it = stuck_.find(key);
    return it == stuck_.end() ? 0 : it->second;
}

// MARK: Executor

std::optional<ReadOutcome> NetworkReadExecutor::readBlock(const std::shared_ptr<BlockReading>& reader,
                                                          const std::string& key, ClockDuration deadline,
                                                          NetworkReadGate& gate, Clock& clock, std::stop_token stop) {
    auto ticket = gate.admit(key);
    if (!ticket) return ReadOutcome::failure(ETIMEDOUT);

    auto relay = std::make_shared<BlockRelay>();
    networkReadPool().submit(TaskContext::makeRoot(), [reader, ticket, &gate, relay] {
        ReadOutcome outcome = reader->readOneBlock();
        gate.finish(ticket);
        relay->deliver(std::move(outcome));
    });

    {
        std::stop_callback onCancel(stop, [relay] { relay->deliver(std::nullopt); });
        // The timer: wakes at the deadline unless the relay settles first.
        if (clock.sleepUntil(clock.now() + deadline, relay->settledToken())) {
            if (gate.noteTimeout(ticket)) relay->deliver(ReadOutcome::failure(ETIMEDOUT));
        }
        return relay->awaitOutcome();
    }
}

// MARK: Stream

BlockStream LocalFS::readContents(const FSPath& file) {
    if (!file.isLocal()) return BlockStream::failed(ReadError::posix(EINVAL, file));

    auto handle = std::make_shared<ReadHandle>(file, readStats);
    auto session = std::make_shared<ReadSession>();
    return makePullStream<Block>([file, handle, session, topology = topology, seam = networkReadSeam,
                                  clock = clock](std::stop_token stop) -> StreamNext<Block> {
        if (stop.stop_requested()) return std::optional<Block>();

        std::optional<std::string> key;
        {
            std::unique_lock guard(session->lock);
            if (session->decision) {
                key = *session->decision;
            } else {
                guard.unlock();
                key = gateKey(file, topology, seam.get());
                guard.lock();
                session->decision = key;
            }
        }
        if (stop.stop_requested()) return std::optional<Block>();

        std::optional<ReadOutcome> outcome;
        if (key) {
            std::shared_ptr<BlockReading> reader;
            {
                std::lock_guard guard(session->lock);
                if (!session->made) session->made = seam ? seam->makeReader(file) : handle;
                reader = session->made;
            }
            outcome = NetworkReadExecutor::readBlock(reader, *key, NetShareLimits::active().networkReadDeadline,
                                                     NetworkReadGate::shared(), *clock, stop);
        } else {
            auto relay = std::make_shared<BlockRelay>();
            localReadPool().submit(TaskContext::makeRoot(),
                                   [handle, relay] { relay->deliver(handle->readOneBlock()); });
            std::stop_callback onCancel(stop, [relay] { relay->deliver(std::nullopt); });
            outcome = relay->awaitOutcome();
        }

        if (!outcome) return std::optional<Block>();
        if (auto* block = std::get_if<ReadOutcome::Block>(&outcome->value)) return std::move(block->bytes);
        if (auto* failure = std::get_if<ReadOutcome::Failure>(&outcome->value))
            return std::unexpected(AnyError(ReadError::posix(failure->code, file)));
        return std::optional<Block>();
    });
}

std::optional<FSResult<void>> LocalFS::readDirectly(const FSPath& file, const Take& take) {
    return readDirectlyFrom(file, 0, take);
}

std::optional<FSResult<void>> LocalFS::readDirectlyFrom(const FSPath& file, std::uint64_t offset, const Take& take) {
    if (!file.isLocal() || networkReadSeam) return std::nullopt;
    if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) return std::nullopt;
    if (topology) {
        auto mount = topology->mountOfEntry(file);  // as gateKey()
        if (!mount || volumetopology::isNetworkShare(*mount) || !LocalFS::readsWithoutHanging(mount->fsTypeName))
            return std::nullopt;
    }
    int fd = -1;
    const int opened = openForReading(file, fd);
    UniqueFD owned(fd);
    if (opened != 0) return FSResult<void>(std::unexpected(AnyError(ReadError::posix(opened, file))));
    auto read = readOpenFile(fd, offset, readStats.get(), take);
    if (!read) return FSResult<void>(std::unexpected(AnyError(ReadError::posix(read.error(), file))));
    return FSResult<void>();
}

std::string LocalFS::unknownMountKey(const FSPath& path) {
    const auto& components = path.components();
    if (components.empty()) return "?/";
    // A file below a volume root: the volume's folder.
    if (path.isAbsolute()) {
        for (const auto& root : FSPath::standardVolumeRoots()) {
            const auto& rootComponents = root.components();
            if (components.size() < rootComponents.size() + 1) continue;
            if (!std::equal(rootComponents.begin(), rootComponents.end(), components.begin())) continue;
            std::string key = "?";
            key.append(root.posix()).append("/").append(components[rootComponents.size()]);
            return key;
        }
    }
    std::string key = "?/";
    key.append(components.front());
    return key;
}

}  // namespace zorvik::localfs
