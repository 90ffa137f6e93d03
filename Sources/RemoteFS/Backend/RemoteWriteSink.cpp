#include "RemoteFS/Backend/RemoteWriteSink.h"

#include "FileKitCore/Concurrency/TaskContext.h"
#include "RemoteFS/SFTP/SFTPSession.h"

#include <algorithm>

namespace zorvik::remotefs {

using filekitcore::AnyError;
using filekitcore::Block;

// MARK: RemoteWriteSink

RemoteWriteSink::RemoteWriteSink(std::shared_ptr<SFTPSession> session, SFTPHandle handle, SFTPRequestPriority priority,
                                 std::optional<SFTPTransferID> transfer, std::int64_t window)
    : session_(std::move(session)),
      handle_(std::move(handle)),
      priority_(priority),
      transfer_(transfer),
      window_(static_cast<std::size_t>(std::max<std::int64_t>(1, window))) {}

RemoteWriteSink::~RemoteWriteSink() { cancelAndWait(); }

std::expected<void, AnyError> RemoteWriteSink::submit(const Block& piece) {
    while (true) {
        {
            std::lock_guard guard(lock_);
            if (failure_) return std::unexpected(*failure_);
            if (running_.size() < window_) break;
        }
        if (auto awaited = awaitOldest({}); !awaited) return awaited;
    }
    std::uint64_t at = 0;
    {
        std::lock_guard guard(lock_);
        at = offset_;
        offset_ += piece.size();
    }
    // The session copies the bytes into its packet: the piece may go as soon as this returns.
    std::stop_source cancel;
    auto result = session_->submitWrite(handle_, at, piece, priority_, transfer_, cancel.get_token());
    std::lock_guard guard(lock_);
    running_.push_back(Running{std::move(cancel), std::move(result)});
    return {};
}

std::expected<void, AnyError> RemoteWriteSink::awaitOldest(std::stop_token stop) {
    std::optional<Running> oldest;
    {
        std::lock_guard guard(lock_);
        if (running_.empty()) return {};
        oldest.emplace(std::move(running_.front()));
        running_.pop_front();
    }
    // A stop of the caller, or of the calling thread's context, cancels the WRITE being awaited.
    std::stop_source waitStop;
    std::stop_callback onStop(stop, [&] { waitStop.request_stop(); });
    std::stop_callback onContextStop(filekitcore::TaskContext::current().stopToken(), [&] { waitStop.request_stop(); });
    auto result = oldest->result.wait(waitStop.get_token());
    if (result) return {};
    if (!result.error().isCancellation()) {
        std::lock_guard guard(lock_);
        if (!failure_) failure_ = result.error();
    }
    return std::unexpected(result.error());
}

std::expected<void, AnyError> RemoteWriteSink::drain(std::stop_token stop) {
    while (runningCount() > 0) {
        if (auto awaited = awaitOldest(stop); !awaited) return awaited;
    }
    return {};
}

void RemoteWriteSink::cancelAndWait() {
    std::deque<Running> taken;
    {
        std::lock_guard guard(lock_);
        taken.swap(running_);
    }
    for (auto& write : taken) write.cancel.request_stop();
    // Waiting on a stopped token cancels a WRITE that has not been answered and then waits until
    // the session has let go of it.
    std::stop_source stopped;
    stopped.request_stop();
    for (auto& write : taken) (void)write.result.wait(stopped.get_token());
}

std::optional<AnyError> RemoteWriteSink::failure() const {
    std::lock_guard guard(lock_);
    return failure_;
}

std::uint64_t RemoteWriteSink::offset() const {
    std::lock_guard guard(lock_);
    return offset_;
}

std::size_t RemoteWriteSink::runningCount() const {
    std::lock_guard guard(lock_);
    return running_.size();
}

// MARK: WritePieces

WritePieces::WritePieces(filekitcore::Stream<Block> source, std::int64_t chunk, RemoteWriteSink& sink)
    : source_(std::move(source)), chunk_(static_cast<std::size_t>(std::max<std::int64_t>(1, chunk))), sink_(sink) {}

filekitcore::StreamNext<Block> WritePieces::next(std::stop_token stop) {
    std::lock_guard guard(lock_);
    while (position_ >= current_.size()) {
        auto element = source_.next(stop);
        if (!element) return std::unexpected(element.error());
        if (!*element) {
            if (auto drained = sink_.drain(stop); !drained) return std::unexpected(drained.error());
            return std::optional<Block>();
        }
        current_ = std::move(**element);
        position_ = 0;
    }
    if (position_ == 0 && current_.size() <= chunk_) {
        Block whole;
        whole.swap(current_);
        return std::optional<Block>(std::move(whole));
    }
    const std::size_t end = position_ + std::min(chunk_, current_.size() - position_);
    Block piece(current_.begin() + static_cast<std::ptrdiff_t>(position_),
                current_.begin() + static_cast<std::ptrdiff_t>(end));
    position_ = end;
    if (position_ >= current_.size()) {  // the element goes as soon as it is cut
        Block().swap(current_);
        position_ = 0;
    }
    return std::optional<Block>(std::move(piece));
}

// MARK: ByteCounter

std::int64_t ByteCounter::add(std::int64_t bytes) {
    std::lock_guard guard(lock_);
    total_ += bytes;
    return total_;
}

std::int64_t ByteCounter::total() const {
    std::lock_guard guard(lock_);
    return total_;
}

}  // namespace zorvik::remotefs
