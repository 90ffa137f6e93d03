// What happens to a connection after it came up: the end of its session, the series of unattended
// attempts that brings it back, the user's reconnect, and the probes after a wake or a network
// change. Every wait runs on a worker and comes back through the main queue, where it first checks
// that the record is still the same, still in the state the wait began in, and not cancelled.

#include "RemoteFS/Connections/Manager/ConnectionManager.h"

#include "FileKitCore/Concurrency/MainQueue.h"
#include "RemoteFS/Backend/RemoteFS.h"
#include "RemoteFS/Connections/FirstResult.h"
#include "RemoteFS/RemoteFSLimits.h"
#include "RemoteFS/SFTP/SFTPSession.h"
#include "RemoteFS/Transport/SFTPTransport.h"

namespace zorvik::remotefs {

using filekitcore::ConnectionState;
using filekitcore::SFTPConnectionID;
using filekitcore::SSHConnectFailure;
using filekitcore::TaskContext;

namespace {

bool isReconnecting(const ConnectionRecord& record) {
    return record.state.kind() == ConnectionState::Kind::reconnecting;
}
bool isConnected(const ConnectionRecord& record) { return record.state.kind() == ConnectionState::Kind::connected; }

}  // namespace

// ---- The end of a session

void ConnectionManager::watchEnd(const std::shared_ptr<ConnectionRecord>& record) {
    if (record->endWatcher) record->endWatcher->requestStop();
    auto watcher = life_.child();
    record->endWatcher = watcher;
    offMain(life_.child(), [this, session = record->session, id = record->id,
                            watcher]() mutable -> std::function<void()> {
        const auto end = session->ended();
        return [this, session = std::move(session), id, watcher, end] {
            if (!watcher.stopRequested()) sessionEnded(id, session, end);
        };
    });
}

void ConnectionManager::sessionEnded(const SFTPConnectionID& id, const std::shared_ptr<SFTPSession>& session,
                                     SFTPSessionEnd end) {
    // The end of a session that was replaced or taken out meanwhile belongs to nobody.
    auto r = record(id);
    if (!r || !r->session || r->session != session) return;
    if (!isConnected(*r)) return;
    r->session.reset();
    r->endWatcher.reset();
    auto transport = std::exchange(r->transport, nullptr);
    auto pid = std::exchange(r->pid, std::nullopt);
    offMain(life_.child(), [this, transport = std::move(transport), pid, groups = groups_, r,
                            end]() mutable -> std::function<void()> {
        const auto termination =
            transport ? transport->shutdown(RemoteFSLimits::shutdownGrace) : TransportTermination::clean();
        if (pid) groups->remove(*pid);
        return [this, r, end, termination] {
            r->fileSystem->sessionLost();
            if (!isCurrent(r) || !isConnected(*r)) return;
            if (end == SFTPSessionEnd::protocolViolation) {
                r->lastFailure = SSHConnectFailure::protocolViolation();
                r->state = ConnectionState::lost(SSHConnectFailure::protocolViolation());
                publish();
                return;
            }
            startReconnectSeries(r, termination.failure.value_or(SSHConnectFailure::connectionClosed()));
        };
    });
}

// ---- The reconnect series

bool ConnectionManager::endsSeries(const SSHConnectFailure& failure) {
    using Kind = SSHConnectFailure::Kind;
    switch (failure.kind()) {
        case Kind::hostNotFound:
        case Kind::sshExited:
        case Kind::connectionRefused:
        case Kind::timedOut:
        case Kind::hostUnreachable:
        case Kind::networkUnreachable:
        case Kind::connectionClosed:
            return false;
        case Kind::hostKeyChanged:
        case Kind::authenticationFailed:
        case Kind::sftpVersionUnsupported:
        case Kind::hostKeyRejected:
        case Kind::tooManyConnections:
        case Kind::sftpSubsystemUnavailable:
        case Kind::promptTimedOut:
        case Kind::cancelledByUser:
        case Kind::protocolViolation:
            return true;
    }
    return true;
}

void ConnectionManager::startReconnectSeries(const std::shared_ptr<ConnectionRecord>& record, SSHConnectFailure after) {
    if (record->reconnectTask) record->reconnectTask->requestStop();
    record->state = ConnectionState::reconnecting(1);
    publish();
    auto task = life_.child();
    record->reconnectTask = task;
    seriesWait(record->id, task, 0, std::move(after));
}

void ConnectionManager::seriesWait(const SFTPConnectionID& id, TaskContext task, std::size_t index,
                                   SSHConnectFailure last) {
    const auto& delays = RemoteFSLimits::reconnectDelays;
    auto r = record(id);
    if (index >= delays.size()) {
        if (r && isReconnecting(*r)) {
            r->lastFailure = last;
            r->state = ConnectionState::lost(std::move(last));
            publish();
        }
        return;
    }
    if (!r || !isReconnecting(*r)) return;
    const auto delay = delays[index];
    if (delay <= filekitcore::ClockDuration::zero()) return seriesAttempt(r, std::move(task), index);
    offMain(task, [this, r, task, index, delay]() -> std::function<void()> {
        const bool slept = clock_.sleepFor(delay, task.stopToken());
        if (!slept) return nullptr;
        return [this, r, task, index] { seriesAttempt(r, task, index); };
    });
}

void ConnectionManager::seriesAttempt(const std::shared_ptr<ConnectionRecord>& r, TaskContext task, std::size_t index) {
    if (!isCurrent(r) || !isReconnecting(*r) || task.stopRequested()) return;
    r->state = ConnectionState::reconnecting(static_cast<int>(index) + 1);
    publish();
    establish(r, r->invocation, true, true, [this, r, task, index](EstablishResult result) {
        if (!isCurrent(r) || !isReconnecting(*r) || task.stopRequested()) {
            if (result) discard(std::move(*result));
            return;
        }
        if (result) return adopt(std::move(*result), r, [] {});
        const auto& f = result.error();
        r->lastFailure = f;
        if (r->lastAttemptRefused || endsSeries(f) || index + 1 == RemoteFSLimits::reconnectDelays.size()) {
            r->state = ConnectionState::lost(f);
            publish();
            return;
        }
        seriesWait(r->id, task, index + 1, f);
    });
}

// ---- The user's reconnect

struct ConnectionManager::ReconnectCall {
    ConnectDone done;
    TaskContext resolving;
    bool cancelled = false;
    std::shared_ptr<ConnectCall> connect;  // the revive or connect it became
    OperationHandle connectHandle;

    void finish(ConnectResult result) {
        if (auto d = std::exchange(done, nullptr)) d(std::move(result));
    }
};

OperationHandle ConnectionManager::reconnect(const SFTPConnectionID& id, ConnectDone done) {
    auto r = record(id);
    if (!r) {
        later([done = std::move(done)] {
            done(std::unexpected(SSHConnectFailure::sshExited(64, "Zorvik: unknown connection")));
        });
        return {};
    }
    auto call = std::make_shared<ReconnectCall>();
    call->done = std::move(done);
    call->resolving = life_.child();

    auto proceed = [this, r, call] {
        if (call->cancelled) return call->finish(std::unexpected(SSHConnectFailure::cancelledByUser()));
        if (r->reconnectTask) {
            // The series and the attempt it may be running end here.
            r->reconnectTask->requestStop();
            r->reconnectTask.reset();
            cancelAttempt(r->id);
        }
        resolve(r->request, false, call->resolving, [this, r, call](ResolveResult resolved) {
            if (!resolved) return call->finish(std::unexpected(resolved.error()));
            if (call->cancelled) return call->finish(std::unexpected(SSHConnectFailure::cancelledByUser()));
            reconnectResolved(r, call, std::move(*resolved));
        });
    };

    if (isConnected(*r)) {
        later([call, path = r->startDirectory] { call->finish(path); });
    } else if (r->establishing) {
        // A connect or revive in flight answers first; only its failure goes on.
        r->establishing->joiners.push_back([r, call, proceed] {
            if (isConnected(*r) && r->session) return call->finish(r->startDirectory);
            proceed();
        });
    } else {
        later(proceed);
    }
    return OperationHandle([weak = weak_from_this(), call] {
        call->cancelled = true;
        call->resolving.requestStop();
        call->connectHandle.cancel();
        auto self = weak.lock();
        if (self && call->connect && call->connect->attemptOf) self->cancelAttempt(*call->connect->attemptOf);
    });
}

void ConnectionManager::reconnectResolved(const std::shared_ptr<ConnectionRecord>& r,
                                          const std::shared_ptr<ReconnectCall>& call, ResolvedRequest resolved) {
    if (!isCurrent(r)) {
        return call->finish(std::unexpected(SSHConnectFailure::sshExited(64, "Zorvik: unknown connection")));
    }
    if (resolved.target == r->target) {
        if (isConnected(*r)) return call->finish(r->startDirectory);
        auto connect = std::make_shared<ConnectCall>(ConnectCall{r->request, nullptr, {}, false, {}});
        connect->done = [call](ConnectResult result) { call->finish(std::move(result)); };
        call->connect = connect;
        return revive(r, resolved, false, connect);
    }
    // The request now leads elsewhere: this connection closes and the new target is connected.
    auto request = r->request;
    auto onward = [this, call, request] {
        if (call->cancelled) return call->finish(std::unexpected(SSHConnectFailure::cancelledByUser()));
        call->connectHandle = connect(request, false, [call](ConnectResult result) { call->finish(std::move(result)); });
    };
    if (r->state.kind() == ConnectionState::Kind::closed) return onward();
    disconnect(r->id, [onward](std::expected<void, filekitcore::AnyError>) { onward(); });
}

// ---- Sleep, wake and probes

void ConnectionManager::systemWillSleep() {
    for (const auto& id : order_) {
        const auto& r = records_.at(id);
        if (r->state.kind() != ConnectionState::Kind::closed) r->fileSystem->pausePolling();
    }
}

void ConnectionManager::systemDidWake(std::function<void()> done) {
    for (const auto& id : order_) {
        const auto& r = records_.at(id);
        if (r->state.kind() != ConnectionState::Kind::closed) r->fileSystem->resumePolling();
    }
    probeConnections(std::move(done));
}

void ConnectionManager::networkPathChanged(std::function<void()> done) { probeConnections(std::move(done)); }

void ConnectionManager::probeConnections(std::function<void()> done) {
    auto snapshot = std::make_shared<std::vector<std::shared_ptr<ConnectionRecord>>>();
    for (const auto& id : order_) snapshot->push_back(records_.at(id));
    probeNext(std::move(snapshot), 0, std::move(done));
}

void ConnectionManager::probeNext(std::shared_ptr<std::vector<std::shared_ptr<ConnectionRecord>>> snapshot,
                                  std::size_t index, std::function<void()> done) {
    for (; index < snapshot->size(); ++index) {
        const auto& r = (*snapshot)[index];
        if (isConnected(*r) && r->session) break;
    }
    if (index >= snapshot->size()) {
        if (done) later(std::move(done));
        return;
    }
    auto r = (*snapshot)[index];
    auto session = r->session;
    offMain(life_.child(), [this, r, session, snapshot, index, done = std::move(done)]() mutable -> std::function<void()> {
        const bool answered = FirstResult::of(
            [session] { return session->realpath(".", SFTPRequestPriority::interactive).has_value(); },
            RemoteFSLimits::wakeProbeDeadline, clock_, false);
        return [this, r, session, snapshot = std::move(snapshot), index, answered, done = std::move(done)]() mutable {
            if (answered || r->session != session || !isConnected(*r))
                return probeNext(std::move(snapshot), index + 1, std::move(done));
            r->fileSystem->sessionLost();
            closeTransport(r, filekitcore::ClockDuration::zero(),
                           [this, r, snapshot = std::move(snapshot), index, done = std::move(done)]() mutable {
                               if (isCurrent(r) && isConnected(*r)) startReconnectSeries(r, SSHConnectFailure::timedOut());
                               probeNext(std::move(snapshot), index + 1, std::move(done));
                           });
        };
    });
}

}  // namespace zorvik::remotefs
