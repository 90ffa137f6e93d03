// One connect attempt: ssh started through the transport factory with the password-prompt relay,
// the SFTP handshake within 30 s of attempt time, the home folder, the single retry after a
// failing local-network lookup, the start folder, and how the attempt's session enters its record
// (adopt) or is closed again (discard). Every way an attempt ends becomes one SSHConnectFailure.

#include "RemoteFS/Connections/Manager/ConnectionManager.h"

#include "FileKitCore/Concurrency/MainQueue.h"
#include "FileKitCore/Concurrency/OneShot.h"
#include "RemoteFS/Backend/RemoteFS.h"
#include "RemoteFS/Connections/KnownHostKeys.h"
#include "RemoteFS/Connections/StartObservingTransport.h"
#include "RemoteFS/RemoteFSLimits.h"
#include "RemoteFS/SFTP/SFTPSession.h"
#include "RemoteFS/Transport/SFTPTransport.h"

#include <algorithm>
#include <cctype>

namespace zorvik::remotefs {

using filekitcore::AnyError;
using filekitcore::ConnectionState;
using filekitcore::FSEndpoint;
using filekitcore::FSPath;
using filekitcore::SFTPConnectionID;
using filekitcore::SSHConnectFailure;

namespace {

bool attemptRunning(const ConnectionRecord& record) {
    const auto kind = record.state.kind();
    return kind == ConnectionState::Kind::connecting || kind == ConnectionState::Kind::waitingForUser;
}

}  // namespace

void ConnectionManager::runAttempt(const std::shared_ptr<ConnectionRecord>& record,
                                   std::optional<std::string> startPath, bool unattended,
                                   std::function<void(AttemptResult)> done) {
    record->state = ConnectionState::connecting();
    publish();
    const SSHInvocation invocation = record->invocation;
    const int cancellations = record->cancellations;
    auto flight = std::make_shared<AttemptFlight>();
    record->establishing = flight;

    // The caller hears first (it may remove a failed new record); the joiners then read the
    // record as the attempt left it.
    auto finish = [record, flight, done = std::move(done)](AttemptResult result) {
        if (record->establishing == flight) record->establishing.reset();
        done(std::move(result));
        auto joiners = std::move(flight->joiners);
        for (auto& joiner : joiners) joiner();
    };

    establish(record, invocation, unattended, !unattended,
              [this, record, invocation, cancellations, unattended, startPath = std::move(startPath),
               finish = std::move(finish)](EstablishResult first) mutable {
                  retriedAfterLocalNetwork(
                      std::move(first), record, invocation, cancellations, unattended,
                      [this, record, cancellations, startPath = std::move(startPath), finish = std::move(finish)](
                          EstablishResult result) mutable {
                          // A cancelled attempt stores no failure: its joiners see the connection closed.
                          if (!isCurrent(record) || !attemptRunning(*record) || record->cancellations != cancellations) {
                              // Replaced, ended or cancelled meanwhile.
                              if (!result) return finish(std::unexpected(result.error()));
                              discard(std::move(*result));
                              return finish(std::unexpected(SSHConnectFailure::cancelledByUser()));
                          }
                          if (!result) {
                              record->lastFailure = result.error();
                              return finish(std::unexpected(result.error()));
                          }
                          auto session = result->session;
                          auto phaseLog = result->phaseLog;
                          adopt(std::move(*result), record,
                                [this, record, session, phaseLog, startPath = std::move(startPath),
                                 finish = std::move(finish)]() mutable {
                                    startFolder(record, session, std::move(startPath),
                                                [this, record, phaseLog, finish = std::move(finish)](FSPath path) {
                                                    record->startDirectory = path;
                                                    phaseLog.phase(ConnectPhase::ready(path.posix()));
                                                    publish();
                                                    finish(std::move(path));
                                                });
                                });
                      });
              });
}

std::expected<std::shared_ptr<AskpassBridging>, filekitcore::PosixError> ConnectionManager::ensureBridge() {
    if (bridge_) return bridge_;
    // The handler is called on a bridge thread and waits while the main thread answers.
    auto handler = [weak = weak_from_this(), queue = &mainQueue_](const AskpassRequest& request,
                                                                  std::stop_token stop) -> AskpassReply {
        auto reply = std::make_shared<filekitcore::OneShot<AskpassReply>>();
        queue->post([weak, request, reply] {
            auto self = weak.lock();
            if (!self) return void(reply->resume(AskpassReply::cancel()));
            self->answer(request, [reply](AskpassReply r) { reply->resume(std::move(r)); });
        });
        return reply->wait(stop).value_or(AskpassReply::cancel());
    };
    auto made = seams_.makeBridge(std::move(handler));
    if (!made) return std::unexpected(made.error());
    bridge_ = std::move(*made);
    return bridge_;
}

void ConnectionManager::establish(const std::shared_ptr<ConnectionRecord>& record, const SSHInvocation& invocation,
                                  bool unattended, bool panel, std::function<void(EstablishResult)> done) {
    auto phaseLog = seams_.makePhaseLog();
    phaseLog.start(record->label.host, record->target.hostname, record->target.proxy.has_value());

    auto bridge = ensureBridge();
    if (!bridge) {
        auto f = SSHConnectFailure::sshExited(71, "Zorvik: askpass socket not available");
        phaseLog.failed(phaseLog.reached(), ConnectPhaseLog::reason(f));
        return later([done = std::move(done), f = std::move(f)] { done(std::unexpected(f)); });
    }

    auto attempt = std::make_shared<ConnectAttempt>(ConnectAttempt{
        .token = seams_.randomToken(),
        .connectionID = record->id,
        .target = record->target,
        .label = record->label,
        .profileID = record->profileID,
        .unattended = unattended,
        .clock = std::make_shared<ConnectAttemptClock>(clock_),
        .knownHostsFiles = record->knownHostsFiles,
        .phaseLog = phaseLog,
        .transport = nullptr,
        .promptCounts = {},
        .answeredFromKeychain = false,
        .pendingSave = std::nullopt,
        .profileTarget = record->profileTarget,
        .override = std::nullopt,
        .unattendedRefused = false,
        .gate = nullptr,
        .deadline = life_.child(),
    });
    attempts_[attempt->token] = attempt;
    record->lastAttemptRefused = false;

    auto base = transports_(invocation, AskpassEnvironment{askpassHelper_, (*bridge)->socketPath(), attempt->token});
    auto wrapper = std::make_shared<StartObservingTransport>(
        base, [bridge = *bridge, token = attempt->token, unattended, groups = groups_,
               phaseLog](std::optional<std::int32_t> pid) {
            bridge->registerToken(token, pid.value_or(0), unattended);
            if (pid) {
                groups->insert(*pid);
                phaseLog.phase(ConnectPhase::sshStarted(*pid));
            }
        });
    attempt->transport = wrapper;
    // Every timer of the session runs on the attempt's clock, which stands still during prompts.
    // The session keeps its clock alive: whoever drops the session last ends it before the clock.
    auto session = [&] {
        auto clock = attempt->clock;
        auto made = SFTPSession::make(wrapper, *clock);
        auto* raw = made.get();
        return std::shared_ptr<SFTPSession>(raw, [made = std::move(made), clock = std::move(clock)](SFTPSession*) mutable {
            made.reset();
            clock.reset();
        });
    }();

    // The whole attempt's deadline, on the attempt clock as well.
    offMain(attempt->deadline, [this, clock = attempt->clock, deadline = attempt->deadline,
                                token = attempt->token]() -> std::function<void()> {
        const bool reached = clock->sleepFor(RemoteFSLimits::connectDeadline, deadline.stopToken());
        return [this, reached, token] {
            if (reached) attemptTimedOut(token);
        };
    });

    offMain(life_.child(), [this, session, phaseLog, record, attempt, base, panel,
                            done = std::move(done)]() mutable -> std::function<void()> {
        std::expected<std::string, AnyError> home = std::unexpected(AnyError(SFTPSessionError::connectionClosed()));
        auto info = session->handshake(RemoteFSLimits::connectDeadline);
        if (!info) {
            home = std::unexpected(info.error());
        } else {
            phaseLog.phase(ConnectPhase::handshakeDone());
            home = session->realpath(".", SFTPRequestPriority::interactive);
        }
        return [this, session, record, attempt, base, panel, home = std::move(home), done = std::move(done)]() mutable {
            attemptEnded(record, attempt, session, base, std::move(home), panel, std::move(done));
        };
    });
}

void ConnectionManager::attemptEnded(const std::shared_ptr<ConnectionRecord>& record,
                                     const std::shared_ptr<ConnectAttempt>& attempt,
                                     const std::shared_ptr<SFTPSession>& session,
                                     const std::shared_ptr<SFTPTransport>& base,
                                     std::expected<std::string, AnyError> home, bool panel,
                                     std::function<void(EstablishResult)> done) {
    attempt->deadline.requestStop();
    if (bridge_) bridge_->unregister(attempt->token);
    if (auto found = attempts_.find(attempt->token); found != attempts_.end() && found->second == attempt)
        attempts_.erase(found);
    if (auto gate = attempt->gate) gate->finish(AskpassReply::cancel());
    record->lastAttemptRefused = attempt->unattendedRefused;

    if (home && RemoteFS::isCanonical(*home)) {
        Established e{session, attempt->transport, std::move(*home), base->processID(), attempt->phaseLog};
        if (attempt->pendingSave) {
            auto [secret, account] = *attempt->pendingSave;
            attempt->pendingSave.reset();
            return savePassword(std::move(secret), account, attempt,
                                [done = std::move(done), e = std::move(e)]() mutable { done(std::move(e)); });
        }
        if (attempt->answeredFromKeychain && !attempt->profileID && passwords_) {
            return passwords_->gate().enter(guarded([this, attempt, done = std::move(done), e = std::move(e)]() mutable {
                passwords_->owners().add(PasswordOwner::quickConnection(), accountOf(attempt->target));
                passwords_->gate().leave();
                done(std::move(e));
            }));
        }
        return done(std::move(e));
    }

    // The failure road: a home that is not canonical counts as an invalid path.
    AnyError error = home ? AnyError(SFTPSessionError::invalidPath()) : home.error();
    offMain(life_.child(), [this, session, base, record, attempt, panel, error,
                            done = std::move(done)]() mutable -> std::function<void()> {
        session->shutdown();  // ends the session as closed by us and shuts its transport down
        const auto termination = base->shutdown(RemoteFSLimits::shutdownGrace);
        return [this, base, record, attempt, panel, error, termination, done = std::move(done)] {
            if (const auto pid = base->processID()) groups_->remove(*pid);
            auto f = failure(error, attempt->override, termination);
            if (const auto* changed = std::get_if<SSHConnectFailure::HostKeyChanged>(&f.value)) {
                auto change = trusted(changed->change, attempt->knownHostsFiles, tildeHome_);
                if (change.offending.empty()) {
                    f = SSHConnectFailure::sshExited(
                        255, "Zorvik: host key changed, but no offending entry in the UserKnownHostsFile paths from ssh -G");
                } else {
                    f = SSHConnectFailure::hostKeyChanged(change);
                    if (panel && presenter_) presenter_->showHostKeyChanged(change, attempt->label);
                }
            }
            attempt->phaseLog.failed(attempt->phaseLog.reached(), ConnectPhaseLog::reason(f));
            done(std::unexpected(std::move(f)));
        };
    });
}

SSHConnectFailure ConnectionManager::failure(const AnyError& error, std::optional<AttemptOverride> override,
                                             const TransportTermination& termination) {
    if (override) {
        switch (*override) {
            case AttemptOverride::cancelledByUser: return SSHConnectFailure::cancelledByUser();
            case AttemptOverride::promptTimedOut: return SSHConnectFailure::promptTimedOut();
            case AttemptOverride::deadline: return SSHConnectFailure::timedOut();
        }
    }
    if (const auto* session = error.as<SFTPSessionError>()) {
        switch (session->kind) {
            case SFTPSessionError::Kind::protocolViolation: return SSHConnectFailure::protocolViolation();
            case SFTPSessionError::Kind::versionUnsupported: return SSHConnectFailure::sftpVersionUnsupported(session->code);
            case SFTPSessionError::Kind::timedOut: return SSHConnectFailure::timedOut();
            default: break;
        }
    }
    if (termination.failure) return *termination.failure;
    // A transport that could not start at all says why itself.
    if (const auto* own = error.as<SSHConnectFailure>()) return *own;
    return SSHConnectFailure::connectionClosed();
}

filekitcore::HostKeyChange ConnectionManager::trusted(const filekitcore::HostKeyChange& change,
                                                      const std::set<std::string>& knownHostsFiles,
                                                      const std::string& home) {
    auto kept = change;
    kept.offending.clear();
    for (const auto& location : change.offending) {
        if (knownHostsFiles.contains(location.file) || knownHostsFiles.contains(expandTilde(location.file, home)))
            kept.offending.push_back(location);
    }
    if (kept.offending.size() == change.offending.size()) return change;
    return kept;
}

void ConnectionManager::retriedAfterLocalNetwork(EstablishResult result, const std::shared_ptr<ConnectionRecord>& record,
                                                 const SSHInvocation& invocation, int cancellations, bool unattended,
                                                 std::function<void(EstablishResult)> done) {
    const auto beforeHost = [](const SSHConnectFailure& f) {
        return f.kind() == SSHConnectFailure::Kind::hostNotFound || f.kind() == SSHConnectFailure::Kind::hostUnreachable;
    };
    if (result || !beforeHost(result.error()) || !isCurrent(record) || !attemptRunning(*record))
        return done(std::move(result));
    if (record->cancellations != cancellations) return done(std::unexpected(SSHConnectFailure::cancelledByUser()));
    if (record->state.kind() == ConnectionState::Kind::waitingForUser) {
        record->state = ConnectionState::connecting();
        publish();
    }
    auto pause = life_.child();
    record->retryPause = pause;
    offMain(pause, [this, pause, record, invocation, cancellations, unattended, first = std::move(result),
                    done = std::move(done)]() mutable -> std::function<void()> {
        const bool slept = clock_.sleepFor(RemoteFSLimits::localNetworkRetryDelay, pause.stopToken());
        return [this, slept, record, invocation, cancellations, unattended, first = std::move(first),
                done = std::move(done)]() mutable {
            record->retryPause.reset();
            if (!slept || record->cancellations != cancellations)
                return done(std::unexpected(SSHConnectFailure::cancelledByUser()));
            if (!isCurrent(record) || !attemptRunning(*record)) return done(std::move(first));
            establish(record, invocation, unattended, !unattended, std::move(done));
        };
    });
}

void ConnectionManager::startFolder(const std::shared_ptr<ConnectionRecord>& record,
                                    const std::shared_ptr<SFTPSession>& session, std::optional<std::string> path,
                                    std::function<void(FSPath)> done) {
    record->unresolvedStartDirectory.reset();
    FSPath home(FSEndpoint::sftp(record->id), record->home);
    if (!path || path->empty()) return done(std::move(home));
    offMain(life_.child(), [this, session, record, path = *path, homeText = record->home, home,
                            done = std::move(done)]() mutable -> std::function<void()> {
        std::expected<std::string, AnyError> answer = std::unexpected(AnyError(SFTPSessionError::invalidPath()));
        if (path == "~" || path.starts_with("~/")) {
            const auto info = session->serverInfo();
            const bool expands = info && info->extensions.contains("expand-path@openssh.com") &&
                                 info->extensions.at("expand-path@openssh.com") == "1";
            answer = expands ? session->expandPath(path, SFTPRequestPriority::interactive)
                             : session->realpath(homeText + path.substr(1), SFTPRequestPriority::interactive);
        } else {
            answer = session->realpath(path, SFTPRequestPriority::interactive);
        }
        return [record, path = std::move(path), home = std::move(home), answer = std::move(answer),
                done = std::move(done)]() mutable {
            if (answer && RemoteFS::isCanonical(*answer))
                return done(FSPath(FSEndpoint::sftp(record->id), *answer));
            record->unresolvedStartDirectory = std::move(path);
            done(std::move(home));
        };
    });
}

void ConnectionManager::cancelAttempt(const SFTPConnectionID& id) {
    if (auto r = record(id)) {
        ++r->cancellations;
        if (r->retryPause) r->retryPause->requestStop();
    }
    std::vector<std::shared_ptr<ConnectAttempt>> matching;
    for (const auto& [token, attempt] : attempts_)
        if (attempt->connectionID == id) matching.push_back(attempt);
    for (const auto& attempt : matching) {
        attempt->override = AttemptOverride::cancelledByUser;
        if (auto gate = attempt->gate) gate->finish(AskpassReply::cancel());
        shutDownLater(attempt->transport);
    }
}

void ConnectionManager::attemptTimedOut(const std::string& token) {
    auto found = attempts_.find(token);
    if (found == attempts_.end()) return;
    auto attempt = found->second;
    if (!attempt->override) attempt->override = AttemptOverride::deadline;
    if (auto gate = attempt->gate) gate->finish(AskpassReply::cancel());
    shutDownLater(attempt->transport);
}

void ConnectionManager::shutDownLater(std::shared_ptr<SFTPTransport> transport) {
    if (!transport) return;
    offMain(life_.child(), [transport = std::move(transport)]() mutable -> std::function<void()> {
        transport->shutdown(filekitcore::ClockDuration::zero());
        return [] {};
    });
}

void ConnectionManager::adopt(Established e, const std::shared_ptr<ConnectionRecord>& record, std::function<void()> done) {
    record->session = e.session;
    record->transport = e.transport;
    record->pid = e.pid;
    record->home = e.home;
    record->state = ConnectionState::connected();
    record->lastFailure.reset();
    watchEnd(record);
    offMain(life_.child(), [this, fileSystem = record->fileSystem, session = e.session, record,
                            done = std::move(done)]() mutable -> std::function<void()> {
        fileSystem->replaceSession(session);
        return [this, record, done = std::move(done)] {
            publish();
            auto keys = seams_.readHostKeys
                            ? seams_.readHostKeys(record->hostKeyFiles, KnownHostKeys::lookupNames(record->target))
                            : std::set<std::string>{};
            std::string host = record->target.hostname;
            std::transform(host.begin(), host.end(), host.begin(), [](unsigned char c) { return std::tolower(c); });
            {
                std::lock_guard guard(sourcesLock_);
                sources_[record->id] = Source{"sftp://" + record->target.user + "@" + host + ":" +
                                                  std::to_string(record->target.port),
                                              std::move(keys)};
            }
            if (onConnected_) onConnected_(record->id);
            done();
        };
    });
}

void ConnectionManager::discard(Established e) {
    offMain(life_.child(), [this, session = std::move(e.session), transport = std::move(e.transport),
                            pid = e.pid]() mutable -> std::function<void()> {
        session->shutdown();
        transport->shutdown(filekitcore::ClockDuration::zero());
        return [this, pid] {
            if (pid) groups_->remove(*pid);
        };
    });
}

}  // namespace zorvik::remotefs
