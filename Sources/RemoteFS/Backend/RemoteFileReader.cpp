#include "RemoteFS/Backend/RemoteFileReader.h"

#include "RemoteFS/Backend/RemoteFS.h"
#include "RemoteFS/Backend/RemoteFSWork.h"
#include "RemoteFS/RemoteFSLimits.h"
#include "RemoteFS/SFTP/SFTPSession.h"

#include <vector>

namespace zorvik::remotefs {

using filekitcore::AnyError;
using filekitcore::Block;
using filekitcore::StreamNext;
using filekitcore::TaskContext;

// MARK: Opening, on the backend

RemoteFS::Result<RemoteOpenedFile> RemoteFS::openForReading(const FSPath& path, filekitcore::RemoteRequestLane lane,
                                                            std::shared_ptr<SFTPSession> session,
                                                            SFTPHandleSlots* slots) {
    auto wire = wirePath(path);
    if (!wire) return std::unexpected(wire.error());
    if (!session) {
        auto found = sessionFor();
        if (!found) return std::unexpected(found.error());
        session = std::move(*found);
    }
    const auto priority = priorityOf(lane);
    auto attributes = session->lstat(*wire, priority);
    if (!attributes) return std::unexpected(readError(attributes.error(), path));
    switch (kind(*attributes)) {
        case filekitcore::FileKind::directory: return std::unexpected(RemoteFSError::posix(EISDIR, path));
        case filekitcore::FileKind::symlink: return std::unexpected(RemoteFSError::posix(ELOOP, path));
        default: break;
    }
    const auto info = serverInfo(session);
    const auto chunk = RemoteFSLimits::readChunkBytes(info ? &*info : nullptr);
    auto handle = session->open(*wire, SFTPOpenFlags::read(), SFTPAttributes{}, priority, slots);
    if (!handle) return std::unexpected(readError(handle.error(), path));
    RemoteOpenedFile opened{session, std::move(*handle), static_cast<std::uint32_t>(chunk), priority, priority,
                            std::nullopt, attributes->size.value_or(0)};
    if (lane == filekitcore::RemoteRequestLane::job) {
        opened.transfer = session->beginTransfer();
        opened.data = SFTPRequestPriority::bulk;
    }
    return opened;
}

filekitcore::BlockStream RemoteFS::readContents(const FSPath& file) { return readerStream(file, 1); }

filekitcore::BlockStream RemoteFS::transferContents(const FSPath& file) {
    return readerStream(file, RemoteFSLimits::transferWindow);
}

filekitcore::BlockStream RemoteFS::readerStream(const FSPath& file, std::int64_t window) {
    return RemoteFileReader::stream(shared_from_this(), file, window);
}

// MARK: The reader

RemoteFileReader::RemoteFileReader(std::shared_ptr<RemoteFS> fs, filekitcore::FSPath path, std::int64_t window,
                                   filekitcore::RemoteRequestLane lane, std::optional<RemoteOpenedFile> opened)
    : fs_(std::move(fs)), path_(std::move(path)), window_(window), lane_(lane), opened_(std::move(opened)) {}

RemoteFileReader::~RemoteFileReader() { finish(); }

filekitcore::Stream<Block> RemoteFileReader::stream(std::shared_ptr<RemoteFS> fs, filekitcore::FSPath path,
                                                    std::int64_t window) {
    auto reader =
        std::make_shared<RemoteFileReader>(std::move(fs), std::move(path), window, filekitcore::currentRequestLane());
    return filekitcore::makePullStream<Block>([reader](std::stop_token stop) { return reader->next(std::move(stop)); },
                                              [reader] { reader->finish(); });
}

std::expected<std::optional<RemoteOpenedFile>, AnyError> RemoteFileReader::currentOrOpen() {
    {
        std::unique_lock guard(lock_);
        if (finished_) return std::nullopt;
        if (reachedEnd_) {
            guard.unlock();
            finish();
            return std::nullopt;
        }
        if (opened_) return opened_;
    }
    auto opened = fs_->openForReading(path_, lane_);
    if (!opened) return std::unexpected(opened.error());
    {
        std::lock_guard guard(lock_);
        if (!finished_) {
            opened_ = *opened;
            return opened_;
        }
    }
    closeLater(std::move(*opened));
    return std::nullopt;
}

StreamNext<Block> RemoteFileReader::next(std::stop_token stop) {
    const auto contextStop = TaskContext::current().stopToken();
    const auto cancelled = [&] { return stop.stop_requested() || contextStop.stop_requested(); };
    if (cancelled()) {
        finish();
        return std::optional<Block>();
    }
    auto opened = currentOrOpen();
    if (!opened) {
        finish();
        if (opened.error().isCancellation() || cancelled()) return std::optional<Block>();
        return std::unexpected(opened.error());
    }
    if (!*opened) return std::optional<Block>();
    const RemoteOpenedFile& file = **opened;

    // Plan the reads the window has room for.
    std::vector<std::pair<std::uint64_t, std::shared_ptr<Pending>>> planned;
    std::shared_ptr<Pending> due;
    {
        std::lock_guard guard(lock_);
        if (finished_) return std::optional<Block>();
        while (static_cast<std::int64_t>(pending_.size()) < window_) {
            std::uint64_t length = file.chunk;
            if (nextIssue_ < file.sizeHint) {
                length = std::min<std::uint64_t>(file.sizeHint - nextIssue_, file.chunk);
            } else if (pending_.lower_bound(file.sizeHint) != pending_.end()) {
                break;  // past the reported size one read at a time finds out whether the file grew
            }
            auto pending = std::make_shared<Pending>();
            pending->length = static_cast<std::uint32_t>(length);
            pending_.emplace(nextIssue_, pending);
            planned.emplace_back(nextIssue_, std::move(pending));
            nextIssue_ += length;
        }
    }
    for (auto& [offset, pending] : planned) {
        pending->result.emplace(file.session->submitRead(file.handle, offset, pending->length, file.data,
                                                         file.transfer, pending->cancel.get_token()));
    }
    {
        std::lock_guard guard(lock_);
        if (!finished_) {
            const auto found = pending_.find(nextDeliver_);
            if (found != pending_.end()) due = found->second;
        }
    }
    if (!due || !due->result) {
        finish();
        return std::optional<Block>();
    }

    // Wait for the read whose turn it is; a stop of the consumer abandons it.
    std::stop_source waitStop;
    std::stop_callback onStop(stop, [&] { waitStop.request_stop(); });
    std::stop_callback onContextStop(contextStop, [&] { waitStop.request_stop(); });
    auto outcome = due->result->wait(waitStop.get_token());
    if (!outcome) {
        finish();
        if (outcome.error().isCancellation() || cancelled()) return std::optional<Block>();
        return std::unexpected(fs_->readError(outcome.error(), path_));
    }
    if (!*outcome || cancelled()) {
        finish();
        return std::optional<Block>();
    }
    {
        std::lock_guard guard(lock_);
        if (finished_) return std::optional<Block>();
        pending_.erase(nextDeliver_);
        nextDeliver_ += (*outcome)->size();
        if ((*outcome)->size() < due->length) reachedEnd_ = true;
    }
    return std::move(*outcome);
}

void RemoteFileReader::finish() {
    std::map<std::uint64_t, std::shared_ptr<Pending>> abandoned;
    std::optional<RemoteOpenedFile> opened;
    {
        std::lock_guard guard(lock_);
        if (finished_) return;
        finished_ = true;
        abandoned.swap(pending_);
        opened.swap(opened_);
    }
    for (auto& [offset, pending] : abandoned) pending->cancel.request_stop();
    if (opened) closeLater(std::move(*opened));
}

void RemoteFileReader::closeLater(RemoteOpenedFile opened) {
    RemoteFSWork::jobs().submit(TaskContext(), [opened = std::move(opened)] {
        (void)opened.session->close(opened.handle, opened.metadata);
        if (opened.transfer) opened.session->endTransfer(*opened.transfer);
    });
}

}  // namespace zorvik::remotefs
