#pragma once
// One SFTP version 3 session over a transport: handshake, request lanes with admission and a
// handle budget, one writer and one reader thread, deadlines, transfer stalls and the watch
// over a blocked send, and one end that fails everything still waiting with one error.
//
// All state sits behind one mutex that is never held across a send, a read or a wait. The
// operations block the calling worker and return the reply or an error (an SFTPSessionError or
// the cancellation error); a stop of the caller's current TaskContext cancels the request.
// `submitRead` and `submitWrite` return at once with a pending result instead.
// Create sessions with make(); the clock must outlive the session.

#include "FileKitCore/AnyError.h"
#include "FileKitCore/Concurrency/Clock.h"
#include "RemoteFS/SFTP/SFTPPendingResult.h"
#include "RemoteFS/SFTP/SFTPReply.h"
#include "RemoteFS/SFTP/SFTPReplyCheck.h"
#include "RemoteFS/SFTP/SFTPValues.h"

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <vector>

namespace zorvik::remotefs {

class SFTPTransport;
class SFTPSession;

// Handle slots of a session taken together for OPENs to come (SFTPSession::reserveHandleSlots).
// Each OPEN given the reservation uses one of them; the ones left go back to the session when
// the reservation goes away.
class SFTPHandleSlots {
public:
    SFTPHandleSlots() = default;
    SFTPHandleSlots(SFTPHandleSlots&& other) noexcept;
    SFTPHandleSlots& operator=(SFTPHandleSlots&& other) noexcept;
    ~SFTPHandleSlots();

    std::int64_t count() const { return count_; }

private:
    friend class SFTPSession;
    SFTPHandleSlots(std::weak_ptr<SFTPSession> session, std::int64_t count)
        : session_(std::move(session)), count_(count) {}
    void release();

    std::weak_ptr<SFTPSession> session_;
    std::int64_t count_ = 0;
};

// Why a session ended.
enum class SFTPSessionEnd {
    closedByUs,         // shutdown, handshake deadline, unsupported version, blocked send, a server
                        // that stopped answering
    transportEnded,     // the transport failed to start, its bytes ended or failed, or a send failed
    protocolViolation,  // the server broke the protocol
};

class SFTPSession : public std::enable_shared_from_this<SFTPSession> {
public:
    template <class T>
    using Result = std::expected<T, filekitcore::AnyError>;
    // Called with (request id, lane) as each request is registered, before its packet is queued.
    using LaneObserver = std::function<void(std::uint32_t, SFTPRequestPriority)>;

    // Nothing starts and no byte is sent until handshake().
    static std::shared_ptr<SFTPSession> make(std::shared_ptr<SFTPTransport> transport, filekitcore::Clock& clock,
                                             LaneObserver laneObserver = {});
    // Ends the session (closedByUs) if it still lives, shuts the transport down at once when
    // it was started, and joins the session's threads.
    ~SFTPSession();
    SFTPSession(const SFTPSession&) = delete;
    SFTPSession& operator=(const SFTPSession&) = delete;

    // Starts the transport and the session's threads, exchanges INIT and VERSION, asks for the
    // server's limits when offered, all within `deadline`. Once per session.
    Result<SFTPServerInfo> handshake(filekitcore::ClockDuration deadline);
    std::optional<SFTPServerInfo> serverInfo() const;
    // Blocks until the session has ended and returns why.
    SFTPSessionEnd ended();
    // The end reason once ended.
    std::optional<SFTPSessionEnd> endReason() const;
    // Ends the session (closedByUs, connectionClosed) and shuts the transport down with the
    // shutdown grace.
    void shutdown();

    SFTPTransferID beginTransfer();
    void endTransfer(SFTPTransferID transfer);

    // The request operations. Paths go as their bytes.
    Result<SFTPAttributes> lstat(std::string_view path, SFTPRequestPriority priority);
    Result<SFTPAttributes> stat(std::string_view path, SFTPRequestPriority priority);
    Result<SFTPAttributes> fstat(const SFTPHandle& handle, SFTPRequestPriority priority);
    Result<std::string> realpath(std::string_view path, SFTPRequestPriority priority);
    Result<std::string> expandPath(std::string_view path, SFTPRequestPriority priority);
    Result<SFTPBytes> readlink(std::string_view path, SFTPRequestPriority priority);
    Result<SFTPHandle> openDirectory(std::string_view path, SFTPRequestPriority priority);
    // The next batch of entries; none at the end of the folder.
    Result<std::optional<std::vector<SFTPNameEntry>>> readDirectory(const SFTPHandle& handle,
                                                                     SFTPRequestPriority priority);
    // With `slots` holding a slot of this session, the OPEN uses it instead of waiting for one.
    Result<SFTPHandle> open(std::string_view path, SFTPOpenFlags flags, const SFTPAttributes& attributes,
                            SFTPRequestPriority priority, SFTPHandleSlots* slots = nullptr);
    // Takes `count` handle slots in one step, for an operation that must hold that many handles
    // at once. Waits as an OPEN of the lane does, at most the lane's deadline (timedOut); fails
    // at once (tooFewHandles) when the server allows fewer handles than `count`.
    Result<SFTPHandleSlots> reserveHandleSlots(std::int64_t count, SFTPRequestPriority priority);
    // Up to `length` bytes; fewer only at the end of the file; none when the file ends at `offset`.
    Result<std::optional<SFTPBytes>> read(const SFTPHandle& handle, std::uint64_t offset, std::uint32_t length,
                                          SFTPRequestPriority priority, std::optional<SFTPTransferID> transfer);
    Result<void> write(const SFTPHandle& handle, std::uint64_t offset, std::span<const std::uint8_t> data,
                       SFTPRequestPriority priority, std::optional<SFTPTransferID> transfer);
    Result<void> fsetstat(const SFTPHandle& handle, const SFTPAttributes& attributes, SFTPRequestPriority priority);
    Result<void> close(const SFTPHandle& handle, SFTPRequestPriority priority);
    Result<void> remove(std::string_view path, SFTPRequestPriority priority);
    Result<void> mkdir(std::string_view path, const SFTPAttributes& attributes, SFTPRequestPriority priority);
    Result<void> rmdir(std::string_view path, SFTPRequestPriority priority);
    Result<void> rename(std::string_view oldPath, std::string_view newPath, SFTPRequestPriority priority);
    Result<void> posixRename(std::string_view oldPath, std::string_view newPath, SFTPRequestPriority priority);
    Result<void> fsync(const SFTPHandle& handle, SFTPRequestPriority priority);
    Result<SFTPStatVFS> statvfs(std::string_view path, SFTPRequestPriority priority);

    // `read` and `write` without blocking: the result completes once the reply (or the last of
    // the READs a short DATA makes necessary) arrives. `stop` cancels as a stop of the caller
    // would; the caller's current TaskContext is not consulted.
    SFTPPendingResult<std::optional<SFTPBytes>> submitRead(const SFTPHandle& handle, std::uint64_t offset,
                                                           std::uint32_t length, SFTPRequestPriority priority,
                                                           std::optional<SFTPTransferID> transfer,
                                                           std::stop_token stop = {});
    SFTPPendingResult<void> submitWrite(const SFTPHandle& handle, std::uint64_t offset,
                                        std::span<const std::uint8_t> data, SFTPRequestPriority priority,
                                        std::optional<SFTPTransferID> transfer, std::stop_token stop = {});

    // Diagnostics.
    std::size_t outboxCount() const;
    std::size_t waitingCount() const;
    std::int64_t openHandleSlots() const;  // handle slots in use
    std::int64_t handleBudget() const;     // handle slots in all
    // Of the slots in use, those held by requests given up after they were sent, until their
    // late replies come.
    std::int64_t lateHandleSlots() const;
    // Of the late slots, those of requests given up at their deadline. When they come to half
    // the budget, or no reply at all comes for RemoteFSLimits::silentServerDeadline while sent
    // requests wait, the session ends (closedByUs, timedOut) and the connection is revived.
    std::int64_t lostHandleSlots() const;
    std::int64_t outstandingCount(SFTPRequestPriority lane) const;
    std::int64_t peakBufferedBytes() const;
    bool isEnded() const;
    bool isSending() const;
    // Requests registered and not answered (abandoned ones included).
    std::size_t pendingCount() const;
    // The next request id to draw (lets tests reach the wrap-around).
    void setNextRequestIDForTesting(std::uint32_t id);

    struct State;
    struct Call;

private:
    friend class SFTPHandleSlots;
    SFTPSession(std::shared_ptr<SFTPTransport> transport, filekitcore::Clock& clock, LaneObserver laneObserver);

    using ReplyDone = std::function<void(Result<SFTPReply>)>;
    // The request path: admission, numbering, queueing; `done` runs once, without the lock.
    std::shared_ptr<Call> startRequest(SFTPRequestPriority lane, SFTPExpectation expectation,
                                       std::optional<SFTPTransferID> transfer, bool releasesHandle,
                                       std::function<SFTPBytes(std::uint32_t)> build, std::stop_token stop,
                                       ReplyDone done, bool slotReserved = false);
    void cancelCall(const std::shared_ptr<Call>& call);
    // The request path for a blocking caller, cancelled by a stop of its current TaskContext.
    Result<SFTPReply> request(SFTPRequestPriority lane, SFTPExpectation expectation,
                              std::optional<SFTPTransferID> transfer, bool releasesHandle,
                              std::function<SFTPBytes(std::uint32_t)> build, bool slotReserved = false);
    void returnHandleSlots(std::int64_t count);
    std::optional<SFTPSessionError> missingExtension(std::string_view name) const;
    Result<SFTPServerLimits> queryLimits();
    void violation(const SFTPSessionError& error);

    void readLoop(std::stop_token stop);
    void writeLoop();
    void timerLoop(std::stop_token stop);

    std::unique_ptr<State> state_;
};

}  // namespace zorvik::remotefs
