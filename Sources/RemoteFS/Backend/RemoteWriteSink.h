#pragma once
// The two halves of one file upload that the transfer pump drives: WritePieces cuts the caller's
// byte stream into WRITE-sized pieces, RemoteWriteSink sends each piece as one WRITE at the next
// offset through the session's submitting write, with at most `window` WRITEs unanswered.
// ByteCounter counts the bytes a same-server copy has read from its source.
//
// The pump calls submit() and next() from one thread, one call at a time; cancelAndWait() comes
// from the same thread or after the pump has ended. The sink keeps its state behind a mutex that
// is never held across a request or a wait; the piece source serves its one consumer under its
// own.

#include "FileKitCore/AnyError.h"
#include "FileKitCore/Block.h"
#include "FileKitCore/Concurrency/Stream.h"
#include "RemoteFS/SFTP/SFTPPendingResult.h"
#include "RemoteFS/SFTP/SFTPValues.h"

#include <cstdint>
#include <deque>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>

namespace zorvik::remotefs {

class SFTPSession;

class RemoteWriteSink {
public:
    RemoteWriteSink(std::shared_ptr<SFTPSession> session, SFTPHandle handle, SFTPRequestPriority priority,
                    std::optional<SFTPTransferID> transfer, std::int64_t window);
    ~RemoteWriteSink();  // cancels and waits for what is still in flight
    RemoteWriteSink(const RemoteWriteSink&) = delete;
    RemoteWriteSink& operator=(const RemoteWriteSink&) = delete;

    // Starts the WRITE of `piece` at the next offset; waits only while the window is full.
    // Fails with the first recorded WRITE failure, or with the failure of the WRITE it awaited.
    std::expected<void, filekitcore::AnyError> submit(const filekitcore::Block& piece);
    // Waits until every started WRITE has been answered; the first failure ends the wait.
    // A stop of `stop` (or of the calling thread's context) cancels the WRITE being awaited.
    std::expected<void, filekitcore::AnyError> drain(std::stop_token stop = {});
    // Cancels every WRITE still in flight and returns once each of them has ended.
    void cancelAndWait();

    // The first failure of a WRITE that was not a cancellation.
    std::optional<filekitcore::AnyError> failure() const;
    // The offset the next piece goes to: the bytes handed out so far.
    std::uint64_t offset() const;
    // WRITEs started and not yet awaited.
    std::size_t runningCount() const;

private:
    struct Running {
        std::stop_source cancel;
        SFTPPendingResult<void> result;
    };
    std::expected<void, filekitcore::AnyError> awaitOldest(std::stop_token stop);

    const std::shared_ptr<SFTPSession> session_;
    const SFTPHandle handle_;
    const SFTPRequestPriority priority_;
    const std::optional<SFTPTransferID> transfer_;
    const std::size_t window_;

    mutable std::mutex lock_;
    std::uint64_t offset_ = 0;
    std::deque<Running> running_;  // oldest first
    std::optional<filekitcore::AnyError> failure_;
};

class WritePieces {
public:
    WritePieces(filekitcore::Stream<filekitcore::Block> source, std::int64_t chunk, RemoteWriteSink& sink);

    // The next piece: at most one chunk of one input element (pieces never join two elements;
    // empty elements are skipped). At the end of the input the sink is drained first; none then.
    filekitcore::StreamNext<filekitcore::Block> next(std::stop_token stop);

private:
    std::mutex lock_;
    filekitcore::Stream<filekitcore::Block> source_;
    filekitcore::Block current_;
    std::size_t position_ = 0;
    const std::size_t chunk_;
    RemoteWriteSink& sink_;
};

class ByteCounter {
public:
    std::int64_t add(std::int64_t bytes);
    std::int64_t total() const;

private:
    mutable std::mutex lock_;
    std::int64_t total_ = 0;
};

}  // namespace zorvik::remotefs
