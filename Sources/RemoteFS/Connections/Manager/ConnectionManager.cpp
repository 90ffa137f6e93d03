// The manager's records, lookups and list of connections, and the roads of a connect request:
// joining a live record, reviving a lost or closed one, or making a new one.

#include "RemoteFS/Connections/Manager/ConnectionManager.h"

#include "FileKitCore/Concurrency/MainQueue.h"
#include "FileKitCore/Concurrency/WorkerPool.h"
#include "FileKitCore/HashCombine.h"
#include "RemoteFS/Backend/RemoteFS.h"
#include "RemoteFS/SFTP/SFTPSession.h"
#include "RemoteFS/Transport/SFTPTransport.h"

#include <algorithm>

namespace zorvik::remotefs {

using filekitcore::ConnectionState;
using filekitcore::FSEndpoint;
using filekitcore::FSPath;
using filekitcore::SFTPConnectionID;
using filekitcore::SSHConnectFailure;

bool ProfileTarget::allowsAttach(const ConnectionProfile& profile) const {
    if (profile.host != host || profile.user != user || profile.port != port) return false;
    return !savesPassword || profile.savesPassword;
}

ConnectionRecord::ConnectionRecord(SFTPConnectionID id_, ConnectRequest request_, const ResolvedRequest& resolved,
                                   std::shared_ptr<RemoteFS> fileSystem_)
    : id(id_),
      fileSystem(std::move(fileSystem_)),
      request(std::move(request_)),
      target(resolved.target),
      invocation(resolved.invocation),
      label(resolved.label),
      profileID(resolved.profileID),
      profileTarget(resolved.profileTarget),
      knownHostsFiles(resolved.knownHostsFiles),
      hostKeyFiles(resolved.hostKeyFiles),
      startDirectory(FSEndpoint::sftp(id_), "/") {}

bool ConnectionRecord::isLive() const {
    switch (state.kind()) {
        case ConnectionState::Kind::connecting:
        case ConnectionState::Kind::waitingForUser:
        case ConnectionState::Kind::connected:
        case ConnectionState::Kind::reconnecting:
            return true;
        case ConnectionState::Kind::lost:
        case ConnectionState::Kind::closed:
            return false;
    }
    return false;
}

std::shared_ptr<ConnectionManager> ConnectionManager::make(Configuration configuration) {
    std::shared_ptr<ConnectionManager> manager(new ConnectionManager(std::move(configuration)));
    manager->loadProfiles();
    return manager;
}

ConnectionManager::ConnectionManager(Configuration c)
    : store_(std::move(c.store)),
      passwords_(std::move(c.passwords)),
      presenter_(std::move(c.presenter)),
      transports_(std::move(c.transports)),
      askpassHelper_(std::move(c.askpassHelper)),
      sshConfigPath_(std::move(c.sshConfigPath)),
      isolation_(std::move(c.isolation)),
      clock_(*c.clock),
      tildeHome_(std::move(c.home)),
      mainQueue_(*c.mainQueue),
      seams_(c.seams ? std::move(*c.seams) : ConnectionManagerSeams::production(askpassHelper_)) {
    resolver_ = std::make_unique<SSHConfigResolver>(TrackedSSHG::tracking(seams_.launchSSHG, groups_), clock_);
    // Timers and handshakes block their worker, so the pool is wide: 16 connections with their
    // deadlines, prompts and pauses must never wait for a thread.
    workers_ = std::make_unique<filekitcore::WorkerPool>("zorvik-connect", 256, std::chrono::seconds(10));
}

ConnectionManager::~ConnectionManager() { end(); }

void ConnectionManager::end() {
    if (ended_) return;
    ended_ = true;
    life_.requestStop();
    if (bridge_) bridge_->close();
    // The workers wait on sessions and transports: end them so that the pool can be joined.
    for (const auto& [token, attempt] : attempts_) {
        if (attempt->transport) attempt->transport->shutdown(filekitcore::ClockDuration::zero());
    }
    for (const auto& [id, record] : records_) {
        if (record->session) record->session->shutdown();
        if (record->transport) record->transport->shutdown(filekitcore::ClockDuration::zero());
        record->fileSystem->sessionLost();
    }
    workers_.reset();
}

void ConnectionManager::loadProfiles() {
    auto loaded = store_.loadChecked();
    std::vector<std::pair<filekitcore::Uuid, std::optional<KeychainAccount>>> pairs;
    pairs.reserve(loaded.profiles.size());
    for (const auto& p : loaded.profiles) pairs.emplace_back(p.id, p.keychainAccount);
    profiles_ = std::move(loaded.profiles);
    if (passwords_) passwords_->owners().adoptAtStart(pairs, ServerKind::sftp, loaded.complete);
}

void ConnectionManager::offMain(filekitcore::TaskContext context, std::function<std::function<void()>()> work) {
    if (!workers_) return;
    workers_->submit(std::move(context), [work = std::move(work), weak = weak_from_this(), queue = &mainQueue_]() mutable {
        auto then = work();
        work = nullptr;
        if (!then) return;
        // A manager already let go of may have taken its queue with it: nothing is posted then. It
        // is held across the post and released first thing on the main thread, so that it is never
        // destroyed on one of its own workers (whose pool could not join that thread).
        auto self = weak.lock();
        if (!self) return;
        queue->post([self = std::move(self), then = std::move(then)]() mutable {
            const std::weak_ptr<ConnectionManager> weak = self;
            self.reset();
            if (auto live = weak.lock(); live && !live->ended_) then();
        });
    });
}

void ConnectionManager::later(std::function<void()> fn) {
    if (ended_) return;
    mainQueue_.post([weak = weak_from_this(), fn = std::move(fn)] {
        if (auto self = weak.lock(); self && !self->ended_) fn();
    });
}

// ---- Records and lookups

filekitcore::Subscription ConnectionManager::observeConnections(ConnectionsHandler handler) {
    return connectionsChanged_.subscribe(std::move(handler));
}

filekitcore::Subscription ConnectionManager::observeProfiles(ProfilesHandler handler) {
    return profilesChanged_.subscribe(std::move(handler));
}

void ConnectionManager::setOnConnected(std::function<void(const SFTPConnectionID&)> onConnected) {
    onConnected_ = std::move(onConnected);
}

void ConnectionManager::publish() {
    std::vector<filekitcore::ConnectionSummary> list;
    list.reserve(order_.size());
    for (const auto& id : order_) {
        auto found = records_.find(id);
        if (found == records_.end()) continue;
        const auto& r = *found->second;
        list.push_back({r.id, r.label, r.state, r.startDirectory, r.unresolvedStartDirectory});
    }
    if (list == connections_) return;
    connections_ = std::move(list);
    connectionsChanged_.notify(connections_);
}

void ConnectionManager::setProfiles(std::vector<ConnectionProfile> profiles) {
    if (profiles == profiles_) return;
    profiles_ = std::move(profiles);
    profilesChanged_.notify(profiles_);
}

bool ConnectionManager::isCurrent(const std::shared_ptr<ConnectionRecord>& record) const {
    auto found = records_.find(record->id);
    return found != records_.end() && found->second == record;
}

std::shared_ptr<ConnectionRecord> ConnectionManager::record(const SFTPConnectionID& id) const {
    auto found = records_.find(id);
    return found == records_.end() ? nullptr : found->second;
}

const ConnectionProfile* ConnectionManager::profile(const filekitcore::Uuid& id) const {
    auto found = std::find_if(profiles_.begin(), profiles_.end(), [&](const auto& p) { return p.id == id; });
    return found == profiles_.end() ? nullptr : &*found;
}

void ConnectionManager::registerFileSystem(const ConnectionRecord& record) {
    std::lock_guard guard(registryLock_);
    registry_[record.id] = record.fileSystem;
}

void ConnectionManager::unregisterFileSystem(const SFTPConnectionID& id) {
    std::lock_guard guard(registryLock_);
    registry_.erase(id);
}

std::shared_ptr<filekitcore::FileSystem> ConnectionManager::remoteFileSystem(const SFTPConnectionID& id) {
    std::lock_guard guard(registryLock_);
    auto found = registry_.find(id);
    if (found == registry_.end()) return nullptr;
    return found->second;
}

std::optional<std::string> ConnectionManager::serverSource(const SFTPConnectionID& id) const {
    std::lock_guard guard(sourcesLock_);
    auto found = sources_.find(id);
    if (found == sources_.end()) return std::nullopt;
    return found->second.source;
}

std::set<std::string> ConnectionManager::serverHostKeys(const SFTPConnectionID& id) const {
    std::lock_guard guard(sourcesLock_);
    auto found = sources_.find(id);
    if (found == sources_.end()) return {};
    return found->second.hostKeys;
}

std::set<std::string> ConnectionManager::targetHostNames(const SFTPConnectionID& id) const {
    const auto r = record(id);
    if (!r) return {};
    std::set<std::string> hosts{r->target.hostname};
    if (r->target.hostKeyAlias) hosts.insert(*r->target.hostKeyAlias);
    return hosts;
}

std::optional<ConnectionState> ConnectionManager::connectionState(const FSEndpoint& endpoint) const {
    const auto* id = endpoint.sftpID();
    if (!id) return std::nullopt;
    auto r = record(*id);
    if (!r) return std::nullopt;
    return r->state;
}

std::optional<filekitcore::RemoteLabel> ConnectionManager::label(const FSEndpoint& endpoint) const {
    const auto* id = endpoint.sftpID();
    if (!id) return std::nullopt;
    auto r = record(*id);
    if (!r) return std::nullopt;
    return r->label;
}

std::vector<filekitcore::ServerPathMapEntry> ConnectionManager::pathMap(const SFTPConnectionID& id) const {
    auto r = record(id);
    if (!r || !r->profileID) return {};
    const auto* p = profile(*r->profileID);
    return p ? p->pathMap : std::vector<filekitcore::ServerPathMapEntry>{};
}

std::optional<ServerTerminalInvocation> ConnectionManager::serverTerminalInvocation(
    const SFTPConnectionID& id, const TerminalBootstrap& bootstrap) const {
    auto r = record(id);
    if (!r || r->state.kind() == ConnectionState::Kind::closed || !bootstrap) return std::nullopt;
    std::string text = bootstrap(std::optional<std::string>(r->home), pathMap(id));
    auto invocation = ServerTerminalInvocation::make(r->invocation, std::move(text), r->home);
    if (!invocation) return std::nullopt;
    return std::move(*invocation);
}

std::optional<SFTPConnectionID> ConnectionManager::connectionID(const filekitcore::Uuid& profileID) const {
    // The first such record in creation order.
    for (const auto& id : order_) {
        auto r = record(id);
        if (r && r->profileID == profileID && r->state.kind() == ConnectionState::Kind::connected) return id;
    }
    return std::nullopt;
}

std::string ConnectionManager::expandTilde(const std::string& path, const std::string& home) {
    std::string stripped = home;
    while (stripped.size() > 1 && stripped.back() == '/') stripped.pop_back();
    if (path == "~") return stripped;
    if (path.starts_with("~/")) return stripped + path.substr(1);
    return path;
}

// ---- Connecting, joining, reviving

OperationHandle ConnectionManager::connect(const ConnectRequest& request, ConnectDone done) {
    return connect(request, false, std::move(done));
}

OperationHandle ConnectionManager::connect(const ConnectRequest& request, bool unattended, ConnectDone done) {
    auto call = std::make_shared<ConnectCall>(ConnectCall{request, nullptr, {}, false, {}});
    call->done = std::move(done);
    call->resolving = life_.child();
    resolve(request, false, call->resolving, [this, call, unattended](ResolveResult resolved) {
        if (!resolved) return call->finish(std::unexpected(resolved.error()));
        if (call->cancelled) return call->finish(std::unexpected(SSHConnectFailure::cancelledByUser()));
        connectResolved(call, unattended, std::move(*resolved));
    });
    return OperationHandle([weak = weak_from_this(), call] {
        call->cancelled = true;
        call->resolving.requestStop();
        auto self = weak.lock();
        if (self && call->attemptOf) self->cancelAttempt(*call->attemptOf);
    });
}

void ConnectionManager::connectResolved(const std::shared_ptr<ConnectCall>& call, bool unattended,
                                        ResolvedRequest resolved) {
    // From here to the insertion of a new record nothing waits: one record per target.
    std::shared_ptr<ConnectionRecord> dormant;
    std::size_t live = 0;
    for (const auto& id : order_) {
        const auto& r = records_.at(id);
        if (r->isLive()) {
            ++live;
            if (r->target == resolved.target) {
                return join(r, resolved.startPath, [call](ConnectResult result) { call->finish(std::move(result)); });
            }
        } else if (!dormant && r->target == resolved.target) {
            dormant = r;
        }
    }
    if (dormant) return revive(dormant, resolved, unattended, call);
    if (live >= maxLiveConnections) return call->finish(std::unexpected(SSHConnectFailure::tooManyConnections()));

    const SFTPConnectionID id(filekitcore::Uuid::random());
    auto fileSystem = RemoteFS::make(id, nullptr, clock_, PollDriver::clock);
    auto record = std::make_shared<ConnectionRecord>(id, call->request, resolved, std::move(fileSystem));
    records_.emplace(id, record);
    order_.push_back(id);
    registerFileSystem(*record);

    call->attemptOf = id;
    runAttempt(record, resolved.startPath, unattended, [this, call, record](AttemptResult result) {
        if (!result) {
            // A first attempt that fails leaves nothing behind.
            if (isCurrent(record)) {
                records_.erase(record->id);
                std::erase(order_, record->id);
                unregisterFileSystem(record->id);
                publish();
            }
        }
        call->finish(std::move(result));
    });
}

void ConnectionManager::join(const std::shared_ptr<ConnectionRecord>& record, std::optional<std::string> startPath,
                             ConnectDone done) {
    auto proceed = [this, record, startPath = std::move(startPath), done = std::move(done)]() mutable {
        if (record->state.kind() == ConnectionState::Kind::connected && record->session) {
            return startFolder(record, record->session, std::move(startPath), [this, done](FSPath path) {
                publish();
                done(std::move(path));
            });
        }
        done(std::unexpected(record->lastFailure.value_or(SSHConnectFailure::connectionClosed())));
    };
    if (record->state.kind() != ConnectionState::Kind::connected && record->establishing) {
        record->establishing->joiners.push_back(std::move(proceed));
        return;
    }
    proceed();
}

void ConnectionManager::revive(const std::shared_ptr<ConnectionRecord>& record, const ResolvedRequest& resolved,
                               bool unattended, const std::shared_ptr<ConnectCall>& call) {
    const bool wasClosed = record->state.kind() == ConnectionState::Kind::closed;
    record->invocation = resolved.invocation;
    record->label = resolved.label;
    record->profileTarget = resolved.profileTarget;
    record->knownHostsFiles = resolved.knownHostsFiles;
    record->hostKeyFiles = resolved.hostKeyFiles;
    registerFileSystem(*record);

    call->attemptOf = record->id;
    runAttempt(record, resolved.startPath, unattended, [this, call, record, wasClosed](AttemptResult result) {
        if (!result) {
            const auto kind = record->state.kind();
            if (isCurrent(record) &&
                (kind == ConnectionState::Kind::connecting || kind == ConnectionState::Kind::waitingForUser)) {
                if (wasClosed) {
                    record->state = ConnectionState::closed();
                    unregisterFileSystem(record->id);
                } else {
                    record->state = ConnectionState::lost(result.error());
                }
                publish();
            }
        }
        call->finish(std::move(result));
    });
}

// ---- Questions of the connection window

OperationHandle ConnectionManager::resolveTarget(const ConnectRequest& request, TargetDone done) {
    auto context = life_.child();
    resolve(request, true, context, [done = std::move(done)](ResolveResult resolved) {
        if (!resolved) return done(std::unexpected(resolved.error()));
        done(resolved->target);
    });
    return OperationHandle([context] { context.requestStop(); });
}

bool ConnectionManager::isHeldByQuickConnection(const KeychainAccount& account) const {
    return passwords_ && passwords_->owners().owners(account).contains(PasswordOwner::quickConnection());
}

bool ConnectionManager::hasUnknownPasswordOwner(const KeychainAccount& account) const {
    return passwords_ && passwords_->owners().hasUnknownOwner(account);
}

bool ConnectionManager::isHeldByOtherEdition(const KeychainAccount& account) const {
    return passwords_ && passwords_->isHeldByOtherEdition(account);
}

}  // namespace zorvik::remotefs

std::size_t std::hash<zorvik::remotefs::ConnectRequest>::operator()(
    const zorvik::remotefs::ConnectRequest& r) const noexcept {
    using namespace zorvik::remotefs;
    using zorvik::filekitcore::hashField;
    std::size_t seed = 0;
    hashField(seed, r.value.index());
    std::visit(
        [&](const auto& c) {
            using C = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<C, ConnectRequest::Profile>) hashField(seed, c.id);
            if constexpr (std::is_same_v<C, ConnectRequest::Unsaved>) hashField(seed, c.profile);
            if constexpr (std::is_same_v<C, ConnectRequest::Quick>) hashField(seed, c.address);
            if constexpr (std::is_same_v<C, ConnectRequest::SSHConfigHost>) hashField(seed, c.alias);
        },
        r.value);
    return seed;
}

std::size_t std::hash<zorvik::remotefs::ProfileTarget>::operator()(
    const zorvik::remotefs::ProfileTarget& t) const noexcept {
    using zorvik::filekitcore::hashField;
    std::size_t seed = 0;
    hashField(seed, t.host);
    hashField(seed, t.user.has_value());
    if (t.user) hashField(seed, *t.user);
    hashField(seed, t.port.value_or(-1));
    hashField(seed, t.savesPassword);
    return seed;
}
