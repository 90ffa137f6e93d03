// Ending connections: the user's disconnect with the slow part in a background teardown, the
// awaited close of the probes, the close of every connection at quit, and the last kill of every
// ssh process group still recorded when the process ends.

#include "RemoteFS/Connections/Manager/ConnectionManager.h"

#include "FileKitCore/Concurrency/MainQueue.h"
#include "RemoteFS/Backend/RemoteFS.h"
#include "RemoteFS/RemoteFSLimits.h"
#include "RemoteFS/SFTP/SFTPSession.h"
#include "RemoteFS/Transport/SFTPTransport.h"

#include <csignal>

namespace zorvik::remotefs {

using filekitcore::ClockDuration;
using filekitcore::ConnectionState;
using filekitcore::SFTPConnectionID;

namespace {

// Ends the session, then the transport within `grace`. Blocking.
void closeDetachedParts(const DetachedTransport& detached, ClockDuration grace) {
    if (detached.session) detached.session->shutdown();
    if (detached.transport) detached.transport->shutdown(grace);
}

}  // namespace

DetachedTransport ConnectionManager::detachTransport(ConnectionRecord& record) {
    DetachedTransport detached{std::exchange(record.session, nullptr), std::exchange(record.transport, nullptr),
                               std::exchange(record.pid, std::nullopt)};
    if (record.endWatcher) record.endWatcher->requestStop();
    record.endWatcher.reset();
    return detached;
}

void ConnectionManager::startTeardown(DetachedTransport detached, ClockDuration grace) {
    if (detached.isEmpty()) return;
    const auto key = filekitcore::Uuid::random();
    teardowns_.emplace(key, std::make_shared<Teardown>());
    // The work does not need the manager: a teardown that outlives it still closes everything.
    offMain(life_.child(), [this, detached = std::move(detached), grace, groups = groups_,
                            key]() mutable -> std::function<void()> {
        closeDetachedParts(detached, grace);
        if (detached.pid) groups->remove(*detached.pid);
        detached = {};
        return [this, key] { teardownEnded(key); };
    });
}

void ConnectionManager::teardownEnded(const filekitcore::Uuid& key) {
    auto found = teardowns_.find(key);
    if (found == teardowns_.end()) return;
    auto waiters = std::move(found->second->waiters);
    teardowns_.erase(found);
    for (auto& waiter : waiters) waiter();
}

void ConnectionManager::closeTransport(const std::shared_ptr<ConnectionRecord>& record, ClockDuration grace,
                                       std::function<void()> done) {
    auto detached = detachTransport(*record);
    offMain(life_.child(), [detached = std::move(detached), grace, groups = groups_,
                            done = std::move(done)]() mutable -> std::function<void()> {
        closeDetachedParts(detached, grace);
        if (detached.pid) groups->remove(*detached.pid);
        detached = {};
        return std::move(done);
    });
}

void ConnectionManager::disconnect(const SFTPConnectionID& id, ErrorDone done) {
    auto r = record(id);
    if (!r || r->state.kind() == ConnectionState::Kind::closed) {
        later([done = std::move(done)] { done({}); });
        return;
    }
    if (r->reconnectTask) r->reconnectTask->requestStop();
    r->reconnectTask.reset();
    cancelAttempt(id);
    r->state = ConnectionState::closed();
    unregisterFileSystem(id);
    publish();
    auto detached = detachTransport(*r);
    r->fileSystem->pausePolling();
    r->fileSystem->sessionLost();
    startTeardown(std::move(detached), RemoteFSLimits::shutdownGrace);
    later([done = std::move(done)] { done({}); });
}

void ConnectionManager::shutdownAll(ClockDuration grace, std::function<void()> done) {
    std::vector<std::shared_ptr<ConnectionRecord>> live;
    for (const auto& id : order_) {
        const auto& r = records_.at(id);
        if (r->state.kind() != ConnectionState::Kind::closed) live.push_back(r);
    }
    for (const auto& r : live) {
        if (r->reconnectTask) r->reconnectTask->requestStop();
        r->reconnectTask.reset();
        cancelAttempt(r->id);
        r->state = ConnectionState::closed();
        unregisterFileSystem(r->id);
    }
    publish();
    for (const auto& r : live) {
        r->fileSystem->pausePolling();
        r->fileSystem->sessionLost();
    }
    std::vector<DetachedTransport> pairs;
    for (const auto& r : live) {
        DetachedTransport pair{std::exchange(r->session, nullptr), std::exchange(r->transport, nullptr), std::nullopt};
        if (r->endWatcher) r->endWatcher->requestStop();
        r->endWatcher.reset();
        if (!pair.isEmpty()) pairs.push_back(std::move(pair));
    }

    // Every close runs on a worker of its own; the last one to end finishes the quit.
    struct Countdown {
        std::size_t left = 0;
        std::function<void()> then;
    };
    auto countdown = std::make_shared<Countdown>();
    countdown->left = pairs.size() + teardowns_.size();
    countdown->then = [this, live, done = std::move(done)] {
        for (const auto& r : live) {
            if (r->pid) groups_->remove(*r->pid);
            r->pid.reset();
        }
        if (bridge_) {
            bridge_->close();
            bridge_.reset();
        }
        if (done) done();
    };
    auto oneEnded = [countdown] {
        if (countdown->left > 0 && --countdown->left == 0) std::exchange(countdown->then, nullptr)();
    };
    if (countdown->left == 0) return later(std::exchange(countdown->then, nullptr));
    for (auto& [key, teardown] : teardowns_) teardown->waiters.push_back(oneEnded);
    for (auto& pair : pairs) {
        offMain(life_.child(), [pair = std::move(pair), grace, oneEnded]() mutable -> std::function<void()> {
            closeDetachedParts(pair, grace);
            pair = {};
            return oneEnded;
        });
    }
}

void ConnectionManager::killRemainingProcessGroups() { groups_->killRemaining(seams_.signalGroup); }

}  // namespace zorvik::remotefs
