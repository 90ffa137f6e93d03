#include "RemoteFS/SFTP/SFTPSession.h"

#include "FileKitCore/Concurrency/OneShot.h"
#include "FileKitCore/Concurrency/TaskContext.h"
#include "Platform/Log.h"
#include "RemoteFS/RemoteFSLimits.h"
#include "RemoteFS/SFTP/SFTPExtension.h"
#include "RemoteFS/SFTP/SFTPPacketAssembler.h"
#include "RemoteFS/SFTP/SFTPPacketType.h"
#include "RemoteFS/SFTP/SFTPPacketWriter.h"
#include "RemoteFS/SFTP/SFTPRequestLanes.h"
#include "RemoteFS/SFTP/SFTPSessionState.h"
#include "RemoteFS/Transport/SFTPTransport.h"

#include <fmt/format.h>

#include <algorithm>
#include <limits>

namespace zorvik::remotefs {

using filekitcore::AnyError;
using filekitcore::CancellationError;
using filekitcore::ClockDuration;
using filekitcore::OneShot;
using namespace sessiondetail;

namespace {

TimerEntry timerOf(TimerEntry::Kind kind) {
    TimerEntry entry;
    entry.kind = kind;
    return entry;
}

SFTPBytes initPacket() { return SFTPPacketWriter(SFTPPacketType::init).u32(3).packet(); }

std::uint32_t replyID(const SFTPReply& reply) {
    return std::visit(
        [](const auto& r) -> std::uint32_t {
            if constexpr (requires { r.id; })
                return r.id;
            else
                return 0;
        },
        reply);
}

}  // namespace

// ---- creation and the end ----------------------------------------------------------------

SFTPSession::SFTPSession(std::shared_ptr<SFTPTransport> transport, filekitcore::Clock& clock, LaneObserver observer)
    : state_(std::make_unique<State>(std::move(transport), clock, std::move(observer))) {}

std::shared_ptr<SFTPSession> SFTPSession::make(std::shared_ptr<SFTPTransport> transport, filekitcore::Clock& clock,
                                               LaneObserver laneObserver) {
    return std::shared_ptr<SFTPSession>(new SFTPSession(std::move(transport), clock, std::move(laneObserver)));
}

SFTPSession::~SFTPSession() {
    auto& s = *state_;
    bool transportStarted = false;
    {
        Effects fx;
        std::lock_guard guard(s.lock);
        s.finish(SFTPSessionEnd::closedByUs, SFTPSessionError::connectionClosed(), fx);
        s.stopping = true;
        s.timerWake.request_stop();
        s.writerWake.notify_all();
        transportStarted = s.transportStarted;
    }
    if (transportStarted) s.transport->shutdown(ClockDuration::zero());
    if (s.reader.joinable()) {
        s.reader.request_stop();
        s.reader.join();
    }
    if (s.writer.joinable()) s.writer.join();
    if (s.timer.joinable()) {
        s.timer.request_stop();
        s.timer.join();
    }
    std::vector<std::jthread> shutdowns;
    {
        std::lock_guard guard(s.lock);
        shutdowns.swap(s.shutdowns);
    }
    shutdowns.clear();
}

SFTPSession::State::State(std::shared_ptr<SFTPTransport> t, filekitcore::Clock& c, LaneObserver observer)
    : transport(std::move(t)), clock(c), laneObserver(std::move(observer)),
      log("quintaris.zorvik.remotefs", "session") {}

SFTPSession::State::~State() = default;

void SFTPSession::State::resolve(std::shared_ptr<Call>& call, Result<SFTPReply> result, Effects& fx) {
    if (!call) return;
    call->phase = Call::Phase::finished;
    if (auto done = std::exchange(call->done, nullptr))
        fx.add([done = std::move(done), result = std::move(result)]() mutable { done(std::move(result)); });
    call.reset();
}

void SFTPSession::State::finish(SFTPSessionEnd reason, SFTPSessionError error, Effects& fx) {
    if (end) return;
    end = reason;
    failure = error;
    if (versionWaiter) std::exchange(versionWaiter, nullptr)->resume(std::unexpected(AnyError(error)));
    auto taken = std::exchange(pending, {});
    for (auto& [id, entry] : taken) {
        eraseTimer(entry.deadline);
        resolve(entry.call, std::unexpected(AnyError(error)), fx);
    }
    auto waiting = std::exchange(waiters, {});
    for (auto& waiter : waiting) {
        eraseTimer(waiter.deadline);
        resolve(waiter.call, std::unexpected(AnyError(error)), fx);
    }
    if (lateHandleSlots > 0) {
        log.notice("session ended; {} handle slots held for late replies are free again", lateHandleSlots);
        handlesInUse = std::max<std::int64_t>(0, handlesInUse - lateHandleSlots);
        lateHandleSlots = 0;
    }
    lostHandleSlots = 0;
    eraseTimer(silenceTimer);
    for (auto& [id, transfer] : transfers) eraseTimer(transfer.stall);
    transfers.clear();
    for (auto& key : sendWatchTimers) timers.erase(key);
    sendWatchTimers.clear();
    eraseTimer(handshakeTimer);
    for (auto& lane : outbox) lane.clear();
    writerWake.notify_all();
    endChanged.notify_all();
}

void SFTPSession::State::violation(const SFTPSessionError& error, Effects& fx) {
    if (end) return;
    log.error("SFTP protocol violation: {}", platform::Private(error.describe()));
    finish(SFTPSessionEnd::protocolViolation, error, fx);
    shutdownTransportAtOnce();
}

void SFTPSession::State::shutdownTransportAtOnce() {
    shutdowns.emplace_back([t = transport] { t->shutdown(ClockDuration::zero()); });
}

void SFTPSession::violation(const SFTPSessionError& error) {
    Effects fx;
    std::lock_guard guard(state_->lock);
    state_->violation(error, fx);
}

SFTPSessionEnd SFTPSession::ended() {
    std::unique_lock guard(state_->lock);
    state_->endChanged.wait(guard, [&] { return state_->end.has_value(); });
    return *state_->end;
}

std::optional<SFTPSessionEnd> SFTPSession::endReason() const {
    std::lock_guard guard(state_->lock);
    return state_->end;
}

void SFTPSession::shutdown() {
    {
        Effects fx;
        std::lock_guard guard(state_->lock);
        state_->finish(SFTPSessionEnd::closedByUs, SFTPSessionError::connectionClosed(), fx);
    }
    state_->transport->shutdown(RemoteFSLimits::shutdownGrace);
}

std::optional<SFTPServerInfo> SFTPSession::serverInfo() const {
    std::lock_guard guard(state_->lock);
    return state_->info;
}

// ---- handshake -----------------------------------------------------------------------------

SFTPSession::Result<SFTPServerInfo> SFTPSession::handshake(ClockDuration deadline) {
    auto& s = *state_;
    {
        std::lock_guard guard(s.lock);
        if (s.started || s.end) return std::unexpected(AnyError(s.failure.value_or(SFTPSessionError::connectionClosed())));
        s.started = true;
    }
    auto stream = s.transport->start();
    if (!stream) {
        Effects fx;
        std::lock_guard guard(s.lock);
        s.finish(SFTPSessionEnd::transportEnded, SFTPSessionError::connectionClosed(), fx);
        return std::unexpected(AnyError(SFTPSessionError::connectionClosed()));
    }
    auto relay = std::make_shared<OneShot<Result<SFTPVersionReply>>>();
    {
        std::unique_lock guard(s.lock);
        s.transportStarted = true;
        if (s.end) {
            const auto failure = s.failure.value_or(SFTPSessionError::connectionClosed());
            guard.unlock();
            s.transport->shutdown(ClockDuration::zero());
            return std::unexpected(AnyError(failure));
        }
        s.inbound = std::move(*stream);
        s.reader = std::jthread([this](std::stop_token stop) { readLoop(stop); });
        s.writer = std::jthread([this] { writeLoop(); });
        s.timer = std::jthread([this](std::stop_token stop) { timerLoop(stop); });
        s.handshakeTimer = s.addTimer(s.clock.now() + deadline, timerOf(TimerEntry::Kind::handshake));
        s.versionWaiter = relay;
        s.outbox[lanes::index(SFTPRequestPriority::interactive)].push_back({0, initPacket()});
        s.writerWake.notify_all();
    }
    auto cancelDeadline = [&] {
        std::lock_guard guard(s.lock);
        s.eraseTimer(s.handshakeTimer);
    };
    auto version = relay->wait();
    if (!version) {
        cancelDeadline();
        return std::unexpected(version.error());
    }
    const std::uint32_t v = version->version;
    if (v < 3) {
        const auto error = SFTPSessionError::versionUnsupported(v);
        Effects fx;
        std::lock_guard guard(s.lock);
        s.eraseTimer(s.handshakeTimer);
        s.finish(SFTPSessionEnd::closedByUs, error, fx);
        return std::unexpected(AnyError(error));
    }
    if (v > 3) {
        const auto error = SFTPSessionError::protocolViolation("VERSION " + std::to_string(v));
        Effects fx;
        std::lock_guard guard(s.lock);
        s.eraseTimer(s.handshakeTimer);
        s.violation(error, fx);
        return std::unexpected(AnyError(error));
    }
    SFTPServerInfo info;
    info.version = 3;
    for (auto& pair : version->extensions) info.extensions.emplace(pair.name, pair.data);
    if (SFTPExtension::isOffered(SFTPExtension::limits, info.extensions)) {
        auto limits = queryLimits();
        if (!limits) {
            cancelDeadline();
            return std::unexpected(limits.error());
        }
        info.limits = *limits;
    }
    std::lock_guard guard(s.lock);
    s.eraseTimer(s.handshakeTimer);
    if (s.end) return std::unexpected(AnyError(s.failure.value_or(SFTPSessionError::connectionClosed())));
    if (info.limits && info.limits->maxOpenHandles >= 1 &&
        info.limits->maxOpenHandles < static_cast<std::uint64_t>(RemoteFSLimits::maxOpenHandles))
        s.handleBudget = static_cast<std::int64_t>(info.limits->maxOpenHandles);
    s.info = info;
    return info;
}

SFTPSession::Result<SFTPServerLimits> SFTPSession::queryLimits() {
    auto reply = request(SFTPRequestPriority::interactive, SFTPExpectation::extendedReply(), std::nullopt, false,
                         [](std::uint32_t id) {
                             return SFTPPacketWriter(SFTPPacketType::extended).u32(id).string(SFTPExtension::limits).packet();
                         });
    if (!reply) return std::unexpected(reply.error());
    if (const auto* status = std::get_if<SFTPStatusReply>(&*reply))
        return std::unexpected(AnyError(SFTPReplyCheck::statusError(*status)));
    const auto* extended = std::get_if<SFTPExtendedReply>(&*reply);
    if (!extended) return std::unexpected(AnyError(SFTPReplyCheck::typeMismatch()));
    auto limits = SFTPServerLimits::decode(extended->data);
    if (!limits) {
        violation(limits.error());
        return std::unexpected(AnyError(limits.error()));
    }
    return *limits;
}

// ---- lanes, admission and the handle budget -------------------------------------------------

namespace {

// The handle slots a request takes at admission: one for an OPEN or OPENDIR that brings none
// along, the count of a grant.
std::int64_t handleSlotsOf(const SFTPSession::State::RequestSpec& spec) {
    if (spec.grantSlots > 0) return spec.grantSlots;
    return spec.expectation.kind == SFTPExpectation::Kind::handle && !spec.slotReserved ? 1 : 0;
}

}  // namespace

// A grant takes no lane or window slot: it sends nothing.
bool SFTPSession::State::canAdmit(const RequestSpec& spec, std::int64_t handleSlots) const {
    if (spec.grantSlots == 0) {
        if (outstanding[lanes::index(spec.lane)] >= lanes::limit(spec.lane)) return false;
        if (spec.transfer) {
            auto it = transfers.find(*spec.transfer);
            if (it != transfers.end() && it->second.outstanding >= RemoteFSLimits::transferWindow) return false;
        }
    }
    return handleSlots == 0 || handlesInUse + handleSlots <= handleBudget;
}

void SFTPSession::State::take(const RequestSpec& spec, std::int64_t handleSlots) {
    if (spec.grantSlots == 0) {
        ++outstanding[lanes::index(spec.lane)];
        if (spec.transfer) {
            if (auto it = transfers.find(*spec.transfer); it != transfers.end()) ++it->second.outstanding;
        }
    }
    handlesInUse += handleSlots;
}

void SFTPSession::State::giveBack(SFTPRequestPriority lane, std::optional<SFTPTransferID> transfer) {
    --outstanding[lanes::index(lane)];
    if (transfer) {
        if (auto it = transfers.find(*transfer); it != transfers.end()) --it->second.outstanding;
    }
}

void SFTPSession::State::admitWaiters(Effects& fx) {
    if (failure) return;
    std::vector<Waiter> admitted;
    for (auto lane : lanes::sendOrder) {
        for (auto it = waiters.begin(); it != waiters.end();) {
            if (it->spec.lane == lane && canAdmit(it->spec, it->handleSlots)) {
                take(it->spec, it->handleSlots);
                eraseTimer(it->deadline);
                admitted.push_back(std::move(*it));
                it = waiters.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (auto& waiter : admitted) registerAdmitted(waiter.call, std::move(waiter.spec), fx);
}

std::optional<SFTPSession::State::Waiter> SFTPSession::State::removeWaiter(std::uint64_t token) {
    auto it = std::find_if(waiters.begin(), waiters.end(), [&](const Waiter& w) { return w.token == token; });
    if (it == waiters.end()) return std::nullopt;
    Waiter waiter = std::move(*it);
    waiters.erase(it);
    eraseTimer(waiter.deadline);
    if (waiter.spec.slotReserved) --handlesInUse;
    return waiter;
}

void SFTPSession::State::cancelWaiter(std::uint64_t token, Effects& fx) {
    auto waiter = removeWaiter(token);
    if (!waiter) return;
    resolve(waiter->call, std::unexpected(AnyError(CancellationError())), fx);
    if (waiter->spec.slotReserved) admitWaiters(fx);
}

// A wait for handle slots ends at the lane's deadline: slots held for replies that never come
// would otherwise hold every later OPEN back for good.
void SFTPSession::State::waitedTooLong(std::uint64_t token, Effects& fx) {
    auto waiter = removeWaiter(token);
    if (!waiter) return;
    log.notice("a request waited for {} handle slots beyond its deadline; {}", waiter->handleSlots, handleSlotsText());
    resolve(waiter->call, std::unexpected(AnyError(SFTPSessionError::timedOut())), fx);
}

void SFTPSession::State::returnHandleSlots(std::int64_t count, Effects& fx) {
    if (end || count <= 0) return;
    handlesInUse = std::max<std::int64_t>(0, handlesInUse - count);
    admitWaiters(fx);
}

std::string SFTPSession::State::handleSlotsText() const {
    const auto waiting =
        std::count_if(waiters.begin(), waiters.end(), [](const Waiter& w) { return w.handleSlots > 0; });
    return fmt::format("handle slots {}/{} in use, {} held for late replies ({} lost), {} requests waiting for one",
                       handlesInUse, handleBudget, lateHandleSlots, lostHandleSlots, waiting);
}

void SFTPSession::State::abandon(std::uint32_t id, std::uint64_t token, const AnyError& error, Effects& fx,
                                 bool deadlinePassed) {
    auto it = pending.find(id);
    if (it == pending.end() || it->second.token != token || !it->second.call) return;
    auto& entry = it->second;
    auto call = std::move(entry.call);
    eraseTimer(entry.deadline);
    if (entry.holdsSlots) {
        giveBack(entry.lane, entry.transfer);
        entry.holdsSlots = false;
    }
    if (!entry.sent) {
        auto& queue = outbox[lanes::index(entry.lane)];
        queue.erase(std::remove_if(queue.begin(), queue.end(), [&](const Outgoing& o) { return o.id == id; }),
                    queue.end());
        if (entry.expectation.kind == SFTPExpectation::Kind::handle) --handlesInUse;
        pending.erase(it);
    } else if (entry.expectation.kind == SFTPExpectation::Kind::handle || entry.releasesHandle) {
        // The slot stays taken until the late reply tells whether the server holds a handle.
        entry.lateSlot = true;
        ++lateHandleSlots;
        if (deadlinePassed) {
            entry.lost = true;
            ++lostHandleSlots;
        }
        log.notice("{} given up after it was sent: {}; {}",
                   entry.releasesHandle ? "a CLOSE" : "an OPEN", error.describe(), handleSlotsText());
    }
    resolve(call, std::unexpected(error), fx);
    // A server that lost the replies of half the handle slots is not going to answer them: the
    // slots would stay taken for the whole session and every later OPEN would wait in vain.
    if (lostHandleSlots > 0 && lostHandleSlots * 2 >= handleBudget)
        return declareBroken(fmt::format("{} of {} handle slots wait for replies lost past their deadline",
                                         lostHandleSlots, handleBudget),
                             fx);
    admitWaiters(fx);
}

void SFTPSession::State::declareBroken(const std::string& why, Effects& fx) {
    if (end) return;
    log.error("SFTP server stopped answering: {}; the session ends", why);
    finish(SFTPSessionEnd::closedByUs, SFTPSessionError::timedOut(), fx);
    shutdownTransportAtOnce();
}

std::int64_t SFTPSession::State::silentRequests() const {
    return std::count_if(pending.begin(), pending.end(), [&](const auto& p) {
        return p.second.sent && (p.second.call || p.second.sentAfterReplies == repliesReceived);
    });
}

void SFTPSession::State::armSilence() {
    if (silenceTimer || end || !awaitsReply()) return;
    silenceTimer = addTimer(clock.now() + RemoteFSLimits::silentServerDeadline, timerOf(TimerEntry::Kind::silence));
}

void SFTPSession::State::silenceEnded(Effects& fx) {
    silenceTimer.reset();
    const auto waiting = silentRequests();
    if (waiting == 0) return;
    declareBroken(fmt::format("no reply for {} s while {} requests wait for one",
                              std::chrono::duration_cast<std::chrono::seconds>(RemoteFSLimits::silentServerDeadline).count(),
                              waiting),
                  fx);
}

void SFTPSession::State::closeLate(const SFTPHandle& handle, SFTPRequestPriority lane, bool lateSlot) {
    if (failure) return;
    const std::uint32_t id = drawID();
    Pending entry;
    entry.token = nextToken++;
    entry.lane = lane;
    entry.expectation = SFTPExpectation::status();
    entry.releasesHandle = true;
    entry.lateSlot = lateSlot;
    pending.emplace(id, std::move(entry));
    if (laneObserver) laneObserver(id, lane);
    enqueue({id, SFTPPacketWriter(SFTPPacketType::close).u32(id).string(handle.bytes).packet()}, lane);
}

SFTPTransferID SFTPSession::beginTransfer() {
    std::lock_guard guard(state_->lock);
    SFTPTransferID id{state_->nextTransfer++};
    if (!state_->end) state_->transfers.emplace(id, TransferState{});
    return id;
}

void SFTPSession::endTransfer(SFTPTransferID transfer) {
    auto& s = *state_;
    std::lock_guard guard(s.lock);
    auto it = s.transfers.find(transfer);
    if (it == s.transfers.end()) return;
    s.eraseTimer(it->second.stall);
    s.transfers.erase(it);
    for (auto& [id, entry] : s.pending) {
        if (entry.transfer == transfer && entry.sent && entry.call && !entry.deadline) s.armRequestDeadline(id);
    }
}

// ---- the request path ----------------------------------------------------------------------

std::uint32_t SFTPSession::State::drawID() {
    for (;;) {
        const std::uint32_t id = nextID;
        nextID = nextID == std::numeric_limits<std::uint32_t>::max() ? 1 : nextID + 1;
        if (!pending.contains(id)) return id;
    }
}

std::shared_ptr<SFTPSession::Call> SFTPSession::startRequest(SFTPRequestPriority lane, SFTPExpectation expectation,
                                                             std::optional<SFTPTransferID> transfer,
                                                             bool releasesHandle,
                                                             std::function<SFTPBytes(std::uint32_t)> build,
                                                             std::stop_token stop, ReplyDone done, bool slotReserved) {
    auto& s = *state_;
    auto call = std::make_shared<Call>();
    call->done = std::move(done);
    Effects fx;
    std::lock_guard guard(s.lock);
    auto owned = call;
    const auto refuse = [&](AnyError error) {
        if (slotReserved) s.returnHandleSlots(1, fx);
        s.resolve(owned, std::unexpected(std::move(error)), fx);
        return call;
    };
    if (!releasesHandle && stop.stop_requested()) return refuse(AnyError(CancellationError()));
    if (s.failure) return refuse(AnyError(*s.failure));
    if (!s.receivedVersion) return refuse(AnyError(SFTPSessionError::connectionClosed()));
    State::RequestSpec spec{lane, expectation, transfer, releasesHandle, slotReserved, 0, std::move(build), std::move(stop)};
    s.admit(owned, std::move(spec), fx);
    return call;
}

void SFTPSession::State::admit(std::shared_ptr<Call> call, RequestSpec spec, Effects& fx) {
    const auto handleSlots = handleSlotsOf(spec);
    const auto lane = spec.lane;
    const bool laneWaits = std::any_of(waiters.begin(), waiters.end(), [&](const Waiter& w) { return w.spec.lane == lane; });
    if (!laneWaits && canAdmit(spec, handleSlots)) {
        take(spec, handleSlots);
        registerAdmitted(std::move(call), std::move(spec), fx);
        return;
    }
    call->phase = Call::Phase::admitting;
    call->token = nextToken++;
    Waiter waiter{call->token, handleSlots, std::move(call), std::move(spec), std::nullopt};
    if (handleSlots > 0) {
        auto entry = timerOf(TimerEntry::Kind::admission);
        entry.token = waiter.token;
        waiter.deadline = addTimer(clock.now() + lanes::deadline(lane), std::move(entry));
    }
    waiters.push_back(std::move(waiter));
    admitWaiters(fx);
}

void SFTPSession::State::registerAdmitted(std::shared_ptr<Call> call, RequestSpec spec, Effects& fx) {
    if (spec.grantSlots > 0) {
        if (spec.stop.stop_requested() || call->cancelRequested) {
            handlesInUse -= spec.grantSlots;
            resolve(call, std::unexpected(AnyError(CancellationError())), fx);
            admitWaiters(fx);
        } else {
            resolve(call, SFTPReply(SFTPStatusReply{}), fx);
        }
        return;
    }
    const bool opensHandle = spec.expectation.kind == SFTPExpectation::Kind::handle;
    if (!spec.releasesHandle && (spec.stop.stop_requested() || call->cancelRequested)) {
        giveBack(spec.lane, spec.transfer);
        if (opensHandle) --handlesInUse;
        resolve(call, std::unexpected(AnyError(CancellationError())), fx);
        admitWaiters(fx);
        return;
    }
    const std::uint32_t id = drawID();
    Pending entry;
    entry.token = nextToken++;
    entry.lane = spec.lane;
    entry.expectation = spec.expectation;
    entry.transfer = spec.transfer;
    entry.releasesHandle = spec.releasesHandle;
    entry.call = call;
    entry.holdsSlots = true;
    call->phase = Call::Phase::registered;
    call->id = id;
    call->token = entry.token;
    SFTPBytes packet = spec.build(id);
    pending.emplace(id, std::move(entry));
    if (laneObserver) laneObserver(id, spec.lane);
    enqueue({id, std::move(packet)}, spec.lane);
}

void SFTPSession::cancelCall(const std::shared_ptr<Call>& call) {
    auto& s = *state_;
    Effects fx;
    std::lock_guard guard(s.lock);
    call->cancelRequested = true;
    if (call->phase == Call::Phase::admitting)
        s.cancelWaiter(call->token, fx);
    else if (call->phase == Call::Phase::registered)
        s.abandon(call->id, call->token, AnyError(CancellationError()), fx);
}

SFTPSession::Result<SFTPReply> SFTPSession::request(SFTPRequestPriority lane, SFTPExpectation expectation,
                                                    std::optional<SFTPTransferID> transfer, bool releasesHandle,
                                                    std::function<SFTPBytes(std::uint32_t)> build,
                                                    bool slotReserved) {
    const auto stop = filekitcore::TaskContext::current().stopToken();
    auto relay = std::make_shared<OneShot<Result<SFTPReply>>>();
    auto call = startRequest(lane, expectation, transfer, releasesHandle, std::move(build), stop,
                             [relay](Result<SFTPReply> r) { relay->resume(std::move(r)); }, slotReserved);
    if (releasesHandle) return relay->wait();
    if (auto result = relay->wait(stop)) return std::move(*result);
    cancelCall(call);
    return relay->wait();
}

// ---- handle slots taken together ------------------------------------------------------------

SFTPHandleSlots::SFTPHandleSlots(SFTPHandleSlots&& other) noexcept
    : session_(std::move(other.session_)), count_(std::exchange(other.count_, 0)) {}

SFTPHandleSlots& SFTPHandleSlots::operator=(SFTPHandleSlots&& other) noexcept {
    if (this != &other) {
        release();
        session_ = std::move(other.session_);
        count_ = std::exchange(other.count_, 0);
    }
    return *this;
}

SFTPHandleSlots::~SFTPHandleSlots() { release(); }

void SFTPHandleSlots::release() {
    if (count_ <= 0) return;
    if (auto session = session_.lock()) session->returnHandleSlots(count_);
    count_ = 0;
}

void SFTPSession::returnHandleSlots(std::int64_t count) {
    Effects fx;
    std::lock_guard guard(state_->lock);
    state_->returnHandleSlots(count, fx);
}

SFTPSession::Result<SFTPHandleSlots> SFTPSession::reserveHandleSlots(std::int64_t count, SFTPRequestPriority priority) {
    if (count <= 0) return SFTPHandleSlots();
    auto& s = *state_;
    const auto stop = filekitcore::TaskContext::current().stopToken();
    auto relay = std::make_shared<OneShot<Result<SFTPReply>>>();
    auto call = std::make_shared<Call>();
    call->done = [relay](Result<SFTPReply> r) { relay->resume(std::move(r)); };
    {
        Effects fx;
        std::lock_guard guard(s.lock);
        auto owned = call;
        if (stop.stop_requested()) {
            s.resolve(owned, std::unexpected(AnyError(CancellationError())), fx);
        } else if (s.failure) {
            s.resolve(owned, std::unexpected(AnyError(*s.failure)), fx);
        } else if (!s.receivedVersion) {
            s.resolve(owned, std::unexpected(AnyError(SFTPSessionError::connectionClosed())), fx);
        } else if (count > s.handleBudget) {
            const auto allowed = static_cast<std::uint32_t>(s.handleBudget);
            s.resolve(owned, std::unexpected(AnyError(SFTPSessionError::tooFewHandles(allowed))), fx);
        } else {
            State::RequestSpec spec;
            spec.lane = priority;
            spec.expectation = SFTPExpectation::status();
            spec.grantSlots = count;
            spec.stop = stop;
            s.admit(std::move(owned), std::move(spec), fx);
        }
    }
    auto result = relay->wait(stop);
    if (!result) {
        cancelCall(call);
        result = relay->wait();
    }
    if (!*result) return std::unexpected(result->error());
    return SFTPHandleSlots(weak_from_this(), count);
}

void SFTPSession::State::enqueue(Outgoing outgoing, SFTPRequestPriority lane) {
    outbox[lanes::index(lane)].push_back(std::move(outgoing));
    if (sendWatch) armSendWatch(lanes::deadline(lane));
    writerWake.notify_all();
}

std::optional<std::pair<SFTPRequestPriority, SFTPSession::State::Outgoing>> SFTPSession::State::takeNextOutgoing() {
    for (auto lane : lanes::sendOrder) {
        auto& queue = outbox[lanes::index(lane)];
        if (queue.empty()) continue;
        Outgoing out = std::move(queue.front());
        queue.pop_front();
        if (out.id != 0) {
            if (auto it = pending.find(out.id); it != pending.end()) {
                it->second.sent = true;
                it->second.sentAfterReplies = repliesReceived;
            }
        }
        return std::pair{lane, std::move(out)};
    }
    return std::nullopt;
}

// ---- the writer and the send watch ---------------------------------------------------------

void SFTPSession::writeLoop() {
    auto& s = *state_;
    pthread_setname_np(pthread_self(), "zorvik.sftp.w");
    for (;;) {
        std::pair<SFTPRequestPriority, Outgoing> next;
        std::shared_ptr<SendWatch> watch;
        {
            std::unique_lock guard(s.lock);
            s.writerWake.wait(guard, [&] {
                return s.end || s.stopping ||
                       std::any_of(s.outbox.begin(), s.outbox.end(), [](const auto& q) { return !q.empty(); });
            });
            if (s.end || s.stopping) return;
            next = *s.takeNextOutgoing();
            watch = std::make_shared<SendWatch>();
            s.beginSendWatch(watch, next.first);
            s.sending = true;
        }
        auto sent = s.transport->send(next.second.bytes);
        {
            std::lock_guard watchGuard(watch->lock);
            watch->done = true;
        }
        Effects fx;
        std::lock_guard guard(s.lock);
        s.sending = false;
        s.endSendWatch();
        if (!sent) {
            s.finish(SFTPSessionEnd::transportEnded, SFTPSessionError::connectionClosed(), fx);
            return;
        }
        s.armDeadline(next.second.id);
        s.armSilence();
    }
}

void SFTPSession::State::beginSendWatch(const std::shared_ptr<SendWatch>& watch, SFTPRequestPriority lane) {
    sendWatch = watch;
    sendWatchLimit.reset();
    ClockDuration limit = lanes::deadline(lane);
    for (auto other : lanes::sendOrder) {
        if (!outbox[lanes::index(other)].empty()) limit = std::min(limit, lanes::deadline(other));
    }
    armSendWatch(limit);
}

void SFTPSession::State::armSendWatch(ClockDuration limit) {
    if (!sendWatch) return;
    if (sendWatchLimit && limit >= *sendWatchLimit) return;
    sendWatchLimit = limit;
    auto entry = timerOf(TimerEntry::Kind::sendWatch);
    entry.watch = sendWatch;
    sendWatchTimers.push_back(addTimer(clock.now() + limit, std::move(entry)));
}

void SFTPSession::State::endSendWatch() {
    sendWatch.reset();
    sendWatchLimit.reset();
    for (auto& key : sendWatchTimers) timers.erase(key);
    sendWatchTimers.clear();
}

void SFTPSession::State::sendTimedOut(const std::shared_ptr<SendWatch>& watch, Effects& fx) {
    if (watch != sendWatch || end) return;
    {
        std::lock_guard watchGuard(watch->lock);
        if (watch->done) return;
    }
    log.error("SFTP send blocked beyond the deadline of its waiting lanes");
    finish(SFTPSessionEnd::closedByUs, SFTPSessionError::timedOut(), fx);
    shutdownTransportAtOnce();
}

// ---- deadlines and stalls ------------------------------------------------------------------

SFTPSession::State::TimerKey SFTPSession::State::addTimer(filekitcore::ClockInstant when, TimerEntry entry) {
    TimerKey key{when, nextTimer++};
    const bool earliest = timers.empty() || key < timers.begin()->first;
    timers.emplace(key, std::move(entry));
    if (earliest) timerWake.request_stop();
    return key;
}

void SFTPSession::State::eraseTimer(std::optional<TimerKey>& key) {
    if (key) timers.erase(*key);
    key.reset();
}

void SFTPSession::State::armDeadline(std::uint32_t id) {
    if (id == 0) return;
    auto it = pending.find(id);
    if (it == pending.end() || !it->second.call || it->second.deadline) return;
    const auto& entry = it->second;
    if (entry.lane == SFTPRequestPriority::bulk && entry.transfer) {
        if (auto t = transfers.find(*entry.transfer); t != transfers.end()) {
            if (!t->second.stall) armStall(*entry.transfer);
            return;
        }
    }
    armRequestDeadline(id);
}

void SFTPSession::State::armRequestDeadline(std::uint32_t id) {
    auto it = pending.find(id);
    if (it == pending.end() || !it->second.call || it->second.deadline) return;
    auto entry = timerOf(TimerEntry::Kind::request);
    entry.id = id;
    entry.token = it->second.token;
    it->second.deadline = addTimer(clock.now() + lanes::deadline(it->second.lane), std::move(entry));
}

void SFTPSession::State::armStall(SFTPTransferID transfer) {
    auto it = transfers.find(transfer);
    if (it == transfers.end()) return;
    eraseTimer(it->second.stall);
    ++it->second.generation;
    auto entry = timerOf(TimerEntry::Kind::stall);
    entry.transfer = transfer;
    entry.generation = it->second.generation;
    it->second.stall = addTimer(clock.now() + RemoteFSLimits::bulkStallDeadline, std::move(entry));
}

void SFTPSession::State::noteReply(std::optional<SFTPTransferID> transfer) {
    if (!transfer) return;
    auto it = transfers.find(*transfer);
    if (it == transfers.end()) return;
    eraseTimer(it->second.stall);
    if (it->second.outstanding > 0) armStall(*transfer);
}

void SFTPSession::State::transferStalled(SFTPTransferID transfer, std::uint64_t generation, Effects& fx) {
    auto it = transfers.find(transfer);
    if (it == transfers.end() || it->second.generation != generation) return;
    it->second.stall.reset();
    std::vector<std::pair<std::uint32_t, std::uint64_t>> live;
    for (const auto& [id, entry] : pending)
        if (entry.transfer == transfer && entry.call) live.emplace_back(id, entry.token);
    for (const auto& [id, token] : live) abandon(id, token, AnyError(SFTPSessionError::timedOut()), fx, true);
}

void SFTPSession::timerLoop(std::stop_token stop) {
    auto& s = *state_;
    pthread_setname_np(pthread_self(), "zorvik.sftp.t");
    std::stop_callback wakeOnStop(stop, [&] {
        std::lock_guard guard(s.lock);
        s.timerWake.request_stop();
    });
    while (!stop.stop_requested()) {
        filekitcore::ClockInstant next;
        std::stop_token wake;
        {
            std::lock_guard guard(s.lock);
            if (s.stopping) return;
            if (s.timerWake.stop_requested()) s.timerWake = std::stop_source();
            wake = s.timerWake.get_token();
            next = s.timers.empty() ? s.clock.now() + ClockDuration::max() : s.timers.begin()->first.first;
        }
        if (!s.clock.sleepUntil(next, wake)) continue;
        Effects fx;
        std::lock_guard guard(s.lock);
        const auto now = s.clock.now();
        while (!s.timers.empty() && s.timers.begin()->first.first <= now) {
            auto node = s.timers.extract(s.timers.begin());
            s.fire(node.mapped(), fx);
        }
    }
}

void SFTPSession::State::fire(const TimerEntry& entry, Effects& fx) {
    switch (entry.kind) {
        case TimerEntry::Kind::handshake:
            handshakeTimer.reset();
            if (!info) finish(SFTPSessionEnd::closedByUs, SFTPSessionError::timedOut(), fx);
            break;
        case TimerEntry::Kind::request:
            if (auto it = pending.find(entry.id); it != pending.end() && it->second.token == entry.token) {
                it->second.deadline.reset();
                abandon(entry.id, entry.token, AnyError(SFTPSessionError::timedOut()), fx, true);
            }
            break;
        case TimerEntry::Kind::admission:
            waitedTooLong(entry.token, fx);
            break;
        case TimerEntry::Kind::stall:
            if (auto it = transfers.find(entry.transfer); it != transfers.end() && it->second.generation == entry.generation)
                transferStalled(entry.transfer, entry.generation, fx);
            break;
        case TimerEntry::Kind::sendWatch:
            sendTimedOut(entry.watch, fx);
            break;
        case TimerEntry::Kind::silence:
            silenceEnded(fx);
            break;
    }
}

// ---- the reader ------------------------------------------------------------------------------

void SFTPSession::readLoop(std::stop_token stop) {
    auto& s = *state_;
    pthread_setname_np(pthread_self(), "zorvik.sftp.r");
    filekitcore::Stream<SFTPBytes> inbound;
    {
        std::lock_guard guard(s.lock);
        inbound = std::move(s.inbound);
    }
    for (;;) {
        auto chunk = inbound.next(stop);
        Effects fx;
        std::lock_guard guard(s.lock);
        if (s.end) return;
        if (!chunk) {
            s.log.error("transport read failed: {}", platform::Private(chunk.error().describe()));
            s.finish(SFTPSessionEnd::transportEnded, SFTPSessionError::connectionClosed(), fx);
            return;
        }
        if (!*chunk) {
            s.finish(SFTPSessionEnd::transportEnded, SFTPSessionError::connectionClosed(), fx);
            return;
        }
        auto packets = s.assembler.append(**chunk);
        if (!packets) {
            s.violation(packets.error(), fx);
            return;
        }
        for (const auto& packet : *packets) {
            s.process(packet, fx);
            if (s.end) return;
        }
    }
}

void SFTPSession::State::process(const SFTPBytes& packet, Effects& fx) {
    auto decoded = SFTPReply::decode(packet);
    if (!decoded) return violation(decoded.error(), fx);
    if (auto* version = std::get_if<SFTPVersionReply>(&*decoded)) {
        if (!receivedVersion && versionWaiter) {
            receivedVersion = true;
            std::exchange(versionWaiter, nullptr)->resume(std::move(*version));
            return;
        }
        return violation(SFTPSessionError::protocolViolation(std::string(SFTPReplyText::secondVersion)), fx);
    }
    if (!receivedVersion)
        return violation(SFTPSessionError::protocolViolation(std::string(SFTPReplyText::beforeVersion)), fx);
    const std::uint32_t id = replyID(*decoded);
    auto it = pending.find(id);
    if (it == pending.end() || !it->second.sent)
        return violation(SFTPSessionError::protocolViolation(std::string(SFTPReplyText::unknownID)), fx);
    if (auto problem = SFTPReplyCheck::problem(*decoded, it->second.expectation))
        return violation(SFTPSessionError::protocolViolation(std::string(*problem)), fx);
    Pending entry = std::move(it->second);
    pending.erase(it);
    eraseTimer(entry.deadline);
    // The server answers: the silence counts from this reply.
    ++repliesReceived;
    eraseTimer(silenceTimer);
    armSilence();
    if (entry.lost) lostHandleSlots = std::max<std::int64_t>(0, lostHandleSlots - 1);
    if (entry.holdsSlots) giveBack(entry.lane, entry.transfer);
    const bool isStatus = std::holds_alternative<SFTPStatusReply>(*decoded);
    if (entry.expectation.kind == SFTPExpectation::Kind::handle && isStatus) --handlesInUse;
    if (entry.releasesHandle) handlesInUse = std::max<std::int64_t>(0, handlesInUse - 1);
    noteReply(entry.transfer);
    const auto* grantedLate = entry.call ? nullptr : std::get_if<SFTPHandleReply>(&*decoded);
    if (entry.lateSlot && !grantedLate) {
        lateHandleSlots = std::max<std::int64_t>(0, lateHandleSlots - 1);
        log.notice("a late reply returned its handle slot; {}", handleSlotsText());
    }
    if (entry.call) {
        resolve(entry.call, std::move(*decoded), fx);
    } else if (grantedLate) {
        closeLate(grantedLate->handle, entry.lane, entry.lateSlot);
    }
    admitWaiters(fx);
}

// ---- diagnostics -----------------------------------------------------------------------------

std::size_t SFTPSession::outboxCount() const {
    std::lock_guard guard(state_->lock);
    std::size_t n = 0;
    for (const auto& q : state_->outbox) n += q.size();
    return n;
}

std::size_t SFTPSession::waitingCount() const {
    std::lock_guard guard(state_->lock);
    return state_->waiters.size();
}

std::int64_t SFTPSession::openHandleSlots() const {
    std::lock_guard guard(state_->lock);
    return state_->handlesInUse;
}

std::int64_t SFTPSession::handleBudget() const {
    std::lock_guard guard(state_->lock);
    return state_->handleBudget;
}

std::int64_t SFTPSession::lateHandleSlots() const {
    std::lock_guard guard(state_->lock);
    return state_->lateHandleSlots;
}

std::int64_t SFTPSession::lostHandleSlots() const {
    std::lock_guard guard(state_->lock);
    return state_->lostHandleSlots;
}

std::int64_t SFTPSession::outstandingCount(SFTPRequestPriority lane) const {
    std::lock_guard guard(state_->lock);
    return state_->outstanding[lanes::index(lane)];
}

std::int64_t SFTPSession::peakBufferedBytes() const {
    std::lock_guard guard(state_->lock);
    return state_->assembler.peakBufferedBytes();
}

bool SFTPSession::isEnded() const {
    std::lock_guard guard(state_->lock);
    return state_->end.has_value();
}

bool SFTPSession::isSending() const {
    std::lock_guard guard(state_->lock);
    return state_->sending;
}

void SFTPSession::setNextRequestIDForTesting(std::uint32_t id) {
    std::lock_guard guard(state_->lock);
    state_->nextID = id;
}

std::size_t SFTPSession::pendingCount() const {
    std::lock_guard guard(state_->lock);
    return state_->pending.size();
}

}  // namespace zorvik::remotefs
