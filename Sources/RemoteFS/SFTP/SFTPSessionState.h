#pragma once
// The state of an SFTPSession behind its one mutex, shared by the session's source files.

#include "FileKitCore/Concurrency/Clock.h"
#include "FileKitCore/Concurrency/OneShot.h"
#include "FileKitCore/Concurrency/Stream.h"
#include "Platform/Log.h"
#include "RemoteFS/SFTP/SFTPPacketAssembler.h"
#include "RemoteFS/SFTP/SFTPRequestLanes.h"
#include "RemoteFS/SFTP/SFTPSession.h"

#include <array>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

namespace zorvik::remotefs {

namespace sessiondetail {

// Work that must run after the session's lock is released (resuming callers that may call
// back into the session). Declare it before the lock guard: it runs when it goes out of scope.
class Effects {
public:
    Effects() = default;
    Effects(const Effects&) = delete;
    Effects& operator=(const Effects&) = delete;
    ~Effects() {
        for (auto& action : actions_) action();
    }
    void add(std::function<void()> action) { actions_.push_back(std::move(action)); }

private:
    std::vector<std::function<void()>> actions_;
};

// A point of the timer table: when, and a number that makes the key unique.
using TimerKey = std::pair<filekitcore::ClockInstant, std::uint64_t>;

struct Outgoing {
    std::uint32_t id = 0;  // 0 for INIT
    SFTPBytes bytes;
};

// Set by the writer, under its own lock, the moment the transport accepted the bytes.
struct SendWatch {
    std::mutex lock;
    bool done = false;
};

struct TimerEntry {
    enum class Kind { handshake, request, admission, stall, sendWatch, silence };
    Kind kind = Kind::handshake;
    std::uint32_t id = 0;  // request
    std::uint64_t token = 0;  // request; the waiter's for admission
    SFTPTransferID transfer{};  // stall
    std::uint64_t generation = 0;
    std::shared_ptr<SendWatch> watch;  // sendWatch
};

struct TransferState {
    std::int64_t outstanding = 0;
    std::optional<TimerKey> stall;
    std::uint64_t generation = 0;
};

}  // namespace sessiondetail

// One request step of a caller: where it stands, so that a cancellation finds it.
struct SFTPSession::Call {
    enum class Phase { created, admitting, registered, finished };
    Phase phase = Phase::created;
    std::uint64_t token = 0;  // the waiter's token while admitting, the request's once registered
    std::uint32_t id = 0;
    bool cancelRequested = false;
    ReplyDone done;  // taken once
};

struct SFTPSession::State {
    using Effects = sessiondetail::Effects;
    using TimerKey = sessiondetail::TimerKey;
    using Outgoing = sessiondetail::Outgoing;
    using SendWatch = sessiondetail::SendWatch;
    using TimerEntry = sessiondetail::TimerEntry;
    using TransferState = sessiondetail::TransferState;

    struct RequestSpec {
        SFTPRequestPriority lane = SFTPRequestPriority::interactive;
        SFTPExpectation expectation;
        std::optional<SFTPTransferID> transfer;
        bool releasesHandle = false;
        // An OPEN whose handle slot was taken beforehand, by reserveHandleSlots.
        bool slotReserved = false;
        // No request: handle slots taken for requests to come (reserveHandleSlots).
        std::int64_t grantSlots = 0;
        std::function<SFTPBytes(std::uint32_t)> build;
        std::stop_token stop;
    };
    struct Waiter {
        std::uint64_t token = 0;
        std::int64_t handleSlots = 0;  // handle slots it needs: 1 for an OPEN, the count of a grant
        std::shared_ptr<Call> call;
        RequestSpec spec;
        std::optional<TimerKey> deadline;  // while it waits for handle slots
    };
    struct Pending {
        std::uint64_t token = 0;
        SFTPRequestPriority lane = SFTPRequestPriority::interactive;
        SFTPExpectation expectation;
        std::optional<SFTPTransferID> transfer;
        bool releasesHandle = false;
        std::shared_ptr<Call> call;  // none once failed, or for a request nobody waits for
        bool holdsSlots = false;
        bool sent = false;
        // The count of replies received when it was sent: a reply since then shows that the
        // server still answers, whatever became of this request.
        std::uint64_t sentAfterReplies = 0;
        // Abandoned after it was sent while a handle slot hangs on its reply: counted in
        // `lateHandleSlots` until that reply (or the late CLOSE a late handle gets) comes.
        bool lateSlot = false;
        // Of the late slots, one whose request was given up because its deadline passed: the
        // server lost it (counted in `lostHandleSlots`).
        bool lost = false;
        std::optional<TimerKey> deadline;
    };

    State(std::shared_ptr<SFTPTransport> transport, filekitcore::Clock& clock, LaneObserver observer);
    ~State();

    const std::shared_ptr<SFTPTransport> transport;
    filekitcore::Clock& clock;
    const LaneObserver laneObserver;
    const platform::Log log;

    mutable std::mutex lock;
    std::condition_variable writerWake;
    std::condition_variable endChanged;

    std::optional<SFTPServerInfo> info;
    bool started = false;
    bool transportStarted = false;
    bool receivedVersion = false;
    bool stopping = false;
    bool sending = false;
    std::shared_ptr<filekitcore::OneShot<Result<SFTPVersionReply>>> versionWaiter;
    SFTPPacketAssembler assembler;
    std::uint32_t nextID = 1;
    std::uint64_t nextToken = 1;
    std::uint64_t nextTransfer = 1;
    std::unordered_map<std::uint32_t, Pending> pending;
    std::array<std::int64_t, lanes::count> outstanding{};
    std::int64_t handlesInUse = 0;
    // Of handlesInUse, the slots held by requests nobody waits for any more (Pending::lateSlot).
    std::int64_t lateHandleSlots = 0;
    // Of lateHandleSlots, those of requests given up at their deadline (Pending::lost).
    std::int64_t lostHandleSlots = 0;
    std::int64_t handleBudget = RemoteFSLimits::maxOpenHandles;
    std::vector<Waiter> waiters;
    std::unordered_map<SFTPTransferID, TransferState> transfers;
    std::array<std::deque<Outgoing>, lanes::count> outbox;
    std::shared_ptr<SendWatch> sendWatch;
    std::optional<filekitcore::ClockDuration> sendWatchLimit;
    std::vector<TimerKey> sendWatchTimers;
    std::optional<SFTPSessionEnd> end;
    std::optional<SFTPSessionError> failure;

    std::map<TimerKey, TimerEntry> timers;
    std::uint64_t nextTimer = 1;
    std::stop_source timerWake;  // stopped when the earliest timer changes
    std::optional<TimerKey> handshakeTimer;
    // Runs while sent requests wait for replies; every reply starts it again.
    std::optional<TimerKey> silenceTimer;
    // Replies received so far (Pending::sentAfterReplies).
    std::uint64_t repliesReceived = 0;

    filekitcore::Stream<SFTPBytes> inbound;
    std::jthread reader;
    std::jthread writer;
    std::jthread timer;
    std::vector<std::jthread> shutdowns;

    // Everything below runs with `lock` held.
    void resolve(std::shared_ptr<Call>& call, Result<SFTPReply> result, Effects& fx);
    void finish(SFTPSessionEnd reason, SFTPSessionError error, Effects& fx);
    void violation(const SFTPSessionError& error, Effects& fx);
    void shutdownTransportAtOnce();

    bool canAdmit(const RequestSpec& spec, std::int64_t handleSlots) const;
    void take(const RequestSpec& spec, std::int64_t handleSlots);
    void giveBack(SFTPRequestPriority lane, std::optional<SFTPTransferID> transfer);
    void admitWaiters(Effects& fx);
    // Takes the waiter out of `waiters`, returning a handle slot it brought along (slotReserved).
    std::optional<Waiter> removeWaiter(std::uint64_t token);
    void cancelWaiter(std::uint64_t token, Effects& fx);
    void waitedTooLong(std::uint64_t token, Effects& fx);
    void returnHandleSlots(std::int64_t count, Effects& fx);
    // `deadlinePassed`: the request's deadline or stall watch gave it up, so its reply counts as lost.
    void abandon(std::uint32_t id, std::uint64_t token, const filekitcore::AnyError& error, Effects& fx,
                 bool deadlinePassed = false);
    // Ends a session whose server stopped answering, so that its connection is revived.
    void declareBroken(const std::string& why, Effects& fx);
    // Starts the silence watch when sent requests wait and it does not run yet.
    void armSilence();
    void silenceEnded(Effects& fx);
    // The sent requests the silence watch counts: those a caller still waits for, and those given
    // up that the server has not said anything since (a server that lost one reply but answers
    // others is not silent).
    std::int64_t silentRequests() const;
    bool awaitsReply() const { return silentRequests() > 0; }
    void closeLate(const SFTPHandle& handle, SFTPRequestPriority lane, bool lateSlot);
    // The handle slots as the log shows them.
    std::string handleSlotsText() const;
    // Lets the request in at once when it fits and no older one of its lane waits, else queues it.
    void admit(std::shared_ptr<Call> call, RequestSpec spec, Effects& fx);
    // Registers and queues an admitted request; completes an admitted grant.
    void registerAdmitted(std::shared_ptr<Call> call, RequestSpec spec, Effects& fx);

    std::uint32_t drawID();
    void enqueue(Outgoing outgoing, SFTPRequestPriority lane);
    std::optional<std::pair<SFTPRequestPriority, Outgoing>> takeNextOutgoing();
    void beginSendWatch(const std::shared_ptr<SendWatch>& watch, SFTPRequestPriority lane);
    void armSendWatch(filekitcore::ClockDuration limit);
    void endSendWatch();
    void sendTimedOut(const std::shared_ptr<SendWatch>& watch, Effects& fx);

    TimerKey addTimer(filekitcore::ClockInstant when, TimerEntry entry);
    void eraseTimer(std::optional<TimerKey>& key);
    void armDeadline(std::uint32_t id);
    void armRequestDeadline(std::uint32_t id);
    void armStall(SFTPTransferID transfer);
    void noteReply(std::optional<SFTPTransferID> transfer);
    void transferStalled(SFTPTransferID transfer, std::uint64_t generation, Effects& fx);
    void fire(const TimerEntry& entry, Effects& fx);
    void process(const SFTPBytes& packet, Effects& fx);
};

}  // namespace zorvik::remotefs
