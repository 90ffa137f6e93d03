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
    for (auto& waiter : waiting) resolve(waiter.call, std::unexpected(AnyError(error)), fx);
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

bool SFTPSession::State::canAdmit(SFTPRequestPriority lane, std::optional<SFTPTransferID> transfer,
                                  bool opensHandle) const {
    if (outstanding[lanes::index(lane)] >= lanes::limit(lane)) return false;
    if (transfer) {
        auto it = transfers.find(*transfer);
        if (it != transfers.end() && it->second.outstanding >= RemoteFSLimits::transferWindow) return false;
    }
    return !opensHandle || handlesInUse < handleBudget;
}

void SFTPSession::State::take(SFTPRequestPriority lane, std::optional<SFTPTransferID> transfer, bool opensHandle) {
    ++outstanding[lanes::index(lane)];
    if (transfer) {
        if (auto it = transfers.find(*transfer); it != transfers.end()) ++it->second.outstanding;
    }
    if (opensHandle) ++handlesInUse;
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
            if (it->spec.lane == lane && canAdmit(lane, it->spec.transfer, it->opensHandle)) {
                take(lane, it->spec.transfer, it->opensHandle);
                admitted.push_back(std::move(*it));
                it = waiters.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (auto& waiter : admitted) registerAdmitted(waiter.call, std::move(waiter.spec), fx);
}

void SFTPSession::State::cancelWaiter(std::uint64_t token, Effects& fx) {
    auto it = std::find_if(waiters.begin(), waiters.end(), [&](const Waiter& w) { return w.token == token; });
    if (it == waiters.end()) return;
    auto call = std::move(it->call);
    waiters.erase(it);
    resolve(call, std::unexpected(AnyError(CancellationError())), fx);
}

void SFTPSession::State::abandon(std::uint32_t id, std::uint64_t token, const AnyError& error, Effects& fx) {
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
    }
    resolve(call, std::unexpected(error), fx);
    admitWaiters(fx);
}

void SFTPSession::State::closeLate(const SFTPHandle& handle, SFTPRequestPriority lane) {
    if (failure) return;
    const std::uint32_t id = drawID();
    Pending entry;
    entry.token = nextToken++;
    entry.lane = lane;
    entry.expectation = SFTPExpectation::status();
    entry.releasesHandle = true;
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
                                                             std::stop_token stop, ReplyDone done) {
    auto& s = *state_;
    auto call = std::make_shared<Call>();
    call->done = std::move(done);
    Effects fx;
    std::lock_guard guard(s.lock);
    auto owned = call;
    if (!releasesHandle && stop.stop_requested()) {
        s.resolve(owned, std::unexpected(AnyError(CancellationError())), fx);
        return call;
    }
    if (s.failure) {
        s.resolve(owned, std::unexpected(AnyError(*s.failure)), fx);
        return call;
    }
    if (!s.receivedVersion) {
        s.resolve(owned, std::unexpected(AnyError(SFTPSessionError::connectionClosed())), fx);
        return call;
    }
    State::RequestSpec spec{lane, expectation, transfer, releasesHandle, std::move(build), std::move(stop)};
    const bool opensHandle = expectation.kind == SFTPExpectation::Kind::handle;
    const bool laneWaits =
        std::any_of(s.waiters.begin(), s.waiters.end(), [&](const State::Waiter& w) { return w.spec.lane == lane; });
    if (!laneWaits && s.canAdmit(lane, transfer, opensHandle)) {
        s.take(lane, transfer, opensHandle);
        s.registerAdmitted(owned, std::move(spec), fx);
        return call;
    }
    call->phase = Call::Phase::admitting;
    call->token = s.nextToken++;
    s.waiters.push_back(State::Waiter{call->token, opensHandle, owned, std::move(spec)});
    s.admitWaiters(fx);
    return call;
}

void SFTPSession::State::registerAdmitted(std::shared_ptr<Call> call, RequestSpec spec, Effects& fx) {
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
                                                    std::function<SFTPBytes(std::uint32_t)> build) {
    const auto stop = filekitcore::TaskContext::current().stopToken();
    auto relay = std::make_shared<OneShot<Result<SFTPReply>>>();
    auto call = startRequest(lane, expectation, transfer, releasesHandle, std::move(build), stop,
                             [relay](Result<SFTPReply> r) { relay->resume(std::move(r)); });
    if (releasesHandle) return relay->wait();
    if (auto result = relay->wait(stop)) return std::move(*result);
    cancelCall(call);
    return relay->wait();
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
            if (auto it = pending.find(out.id); it != pending.end()) it->second.sent = true;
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
    for (const auto& [id, token] : live) abandon(id, token, AnyError(SFTPSessionError::timedOut()), fx);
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
                abandon(entry.id, entry.token, AnyError(SFTPSessionError::timedOut()), fx);
            }
            break;
        case TimerEntry::Kind::stall:
            if (auto it = transfers.find(entry.transfer); it != transfers.end() && it->second.generation == entry.generation)
                transferStalled(entry.transfer, entry.generation, fx);
            break;
        case TimerEntry::Kind::sendWatch:
            sendTimedOut(entry.watch, fx);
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
    if (entry.holdsSlots) giveBack(entry.lane, entry.transfer);
    const bool isStatus = std::holds_alternative<SFTPStatusReply>(*decoded);
    if (entry.expectation.kind == SFTPExpectation::Kind::handle && isStatus) --handlesInUse;
    if (entry.releasesHandle) handlesInUse = std::max<std::int64_t>(0, handlesInUse - 1);
    noteReply(entry.transfer);
    if (entry.call) {
        resolve(entry.call, std::move(*decoded), fx);
    } else if (const auto* handle = std::get_if<SFTPHandleReply>(&*decoded)) {
        closeLate(handle->handle, entry.lane);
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
