#pragma once
// The one owner of every SFTP connection of the application. A connect request is resolved to the
// target ssh would really use; requests with equal targets share one record, whose RemoteFS the
// routing file system reaches through remoteFileSystem(). A record's attempt starts ssh with the
// password-prompt relay, answers its questions from the keyring or through the prompt panels,
// runs the SFTP handshake within 30 s of attempt time and opens the start folder. Afterwards it
// watches each session's end, brings a lost connection back in a series of unattended attempts,
// probes the connections after a wake or a network change, and closes them on disconnect and at
// quit.
//
// A main-thread model: every method is called on the main thread, except the three lookups
// remoteFileSystem(), serverSource() and serverHostKeys(), which any thread may call. Blocking
// work (ssh -G, the handshake, the server's answers, shutting transports down, the timers) runs
// on the manager's workers; each result comes back through the main queue and first checks that
// what it belongs to is still current. Made with make(); the work holds the manager weakly.

#include "FileKitCore/Concurrency/Clock.h"
#include "FileKitCore/Concurrency/Observable.h"
#include "FileKitCore/Concurrency/TaskContext.h"
#include "FileKitCore/FileSystem.h"
#include "RemoteFS/Connections/ConnectAttemptClock.h"
#include "RemoteFS/Connections/ConnectPhaseLog.h"
#include "RemoteFS/Connections/Manager/ConnectionControlling.h"
#include "RemoteFS/Connections/ConnectionGates.h"
#include "RemoteFS/Connections/Manager/ConnectionManagerSeams.h"
#include "RemoteFS/Connections/Manager/ConnectionPromptPresenting.h"
#include "RemoteFS/Connections/ProcessGroups.h"
#include "RemoteFS/Connections/SSHConfigResolver.h"
#include "RemoteFS/Transport/SFTPTransport.h"
#include "RemoteFS/Transport/SSHInvocation.h"
#include "RemoteFS/Transport/ServerTerminalInvocation.h"

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace zorvik::filekitcore {
class MainQueue;
class WorkerPool;
}  // namespace zorvik::filekitcore

namespace zorvik::remotefs {

class RemoteFS;
class SFTPSession;
enum class SFTPSessionEnd;
class SFTPTransport;

// Why the manager itself ended an attempt.
enum class AttemptOverride : std::uint8_t { cancelledByUser, promptTimedOut, deadline };

// What a request resolved to.
struct ResolvedRequest {
    ConnectionTarget target;
    SSHInvocation invocation;
    filekitcore::RemoteLabel label;
    std::optional<std::string> startPath;
    std::optional<filekitcore::Uuid> profileID;
    std::optional<ProfileTarget> profileTarget;
    std::set<std::string> knownHostsFiles;  // the user known-hosts files, absolute
    std::set<std::string> hostKeyFiles;     // user and global known-hosts files together
};

// The attempt in flight of a record: joiners queue here until it has ended.
struct AttemptFlight {
    std::vector<std::function<void()>> joiners;
};

// One connection, live or not. Main thread only.
struct ConnectionRecord {
    ConnectionRecord(filekitcore::SFTPConnectionID id, ConnectRequest request, const ResolvedRequest& resolved,
                     std::shared_ptr<RemoteFS> fileSystem);

    const filekitcore::SFTPConnectionID id;
    std::shared_ptr<RemoteFS> fileSystem;
    ConnectRequest request;
    const ConnectionTarget target;
    SSHInvocation invocation;
    filekitcore::RemoteLabel label;
    const std::optional<filekitcore::Uuid> profileID;
    std::optional<ProfileTarget> profileTarget;
    std::set<std::string> knownHostsFiles;
    std::set<std::string> hostKeyFiles;
    filekitcore::ConnectionState state = filekitcore::ConnectionState::connecting();
    filekitcore::FSPath startDirectory;
    std::optional<std::string> unresolvedStartDirectory;
    std::string home = "/";
    std::shared_ptr<SFTPSession> session;
    std::shared_ptr<SFTPTransport> transport;
    std::optional<std::int32_t> pid;
    std::optional<filekitcore::SSHConnectFailure> lastFailure;
    bool lastAttemptRefused = false;
    std::shared_ptr<AttemptFlight> establishing;
    std::optional<filekitcore::TaskContext> retryPause;
    int cancellations = 0;
    // The running reconnect series; stopping it ends the series at its next check.
    std::optional<filekitcore::TaskContext> reconnectTask;
    // The wait for the session's end; a stopped watcher reports nothing.
    std::optional<filekitcore::TaskContext> endWatcher;

    bool isLive() const;
};

// What is taken out of a record before it is closed. All absent: nothing to close.
struct DetachedTransport {
    std::shared_ptr<SFTPSession> session;
    std::shared_ptr<SFTPTransport> transport;
    std::optional<std::int32_t> pid;

    bool isEmpty() const { return !session && !transport && !pid; }
};

// One running attempt, from its registration until its handshake and home request have ended.
struct ConnectAttempt {
    std::string token;
    filekitcore::SFTPConnectionID connectionID;
    ConnectionTarget target;
    filekitcore::RemoteLabel label;
    std::optional<filekitcore::Uuid> profileID;
    bool unattended = false;
    std::shared_ptr<ConnectAttemptClock> clock;
    std::set<std::string> knownHostsFiles;
    ConnectPhaseLog phaseLog;
    std::shared_ptr<SFTPTransport> transport;
    std::map<std::string, int> promptCounts;
    bool answeredFromKeychain = false;
    std::optional<std::pair<StoredSecret, KeychainAccount>> pendingSave;
    std::optional<ProfileTarget> profileTarget;
    std::optional<AttemptOverride> override;
    bool unattendedRefused = false;
    std::shared_ptr<ReplyGate> gate;
    filekitcore::TaskContext deadline;  // the 30 s deadline task
};

// A successful login.
struct Established {
    std::shared_ptr<SFTPSession> session;
    std::shared_ptr<SFTPTransport> transport;
    std::string home;
    std::optional<std::int32_t> pid;
    ConnectPhaseLog phaseLog;
};

class ConnectionManager final : public ConnectionControlling,
                                public filekitcore::RemoteBackendRegistry,
                                public std::enable_shared_from_this<ConnectionManager> {
public:
    using Transports =
        std::function<std::shared_ptr<SFTPTransport>(const SSHInvocation&, const AskpassEnvironment&)>;
    using AttemptResult = std::expected<filekitcore::FSPath, filekitcore::SSHConnectFailure>;
    using EstablishResult = std::expected<Established, filekitcore::SSHConnectFailure>;
    using ResolveResult = std::expected<ResolvedRequest, filekitcore::SSHConnectFailure>;

    static constexpr std::size_t maxLiveConnections = 16;
    // How long checkServerFolder waits for the server.
    static constexpr filekitcore::ClockDuration serverFolderCheckLimit = std::chrono::seconds(3);

    struct Configuration {
        ConnectionStore store;
        std::shared_ptr<SavedPasswords> passwords;
        std::shared_ptr<ConnectionPromptPresenting> presenter;
        Transports transports;
        std::string askpassHelper;
        std::optional<std::string> sshConfigPath;
        std::optional<SSHClientIsolation> isolation;
        filekitcore::Clock* clock = &filekitcore::ContinuousClock::shared();
        std::string home;  // the local home folder, for "~"
        filekitcore::MainQueue* mainQueue = nullptr;
        std::optional<ConnectionManagerSeams> seams;  // the production seams when absent
    };

    // Loads the profiles and hands their keyring accounts to the owners book.
    static std::shared_ptr<ConnectionManager> make(Configuration configuration);
    // Ends the manager as end() does.
    ~ConnectionManager() override;
    ConnectionManager(const ConnectionManager&) = delete;
    ConnectionManager& operator=(const ConnectionManager&) = delete;

    // ConnectionControlling
    const std::vector<filekitcore::ConnectionSummary>& connections() const override { return connections_; }
    filekitcore::Subscription observeConnections(ConnectionsHandler handler) override;
    const std::vector<ConnectionProfile>& profiles() const override { return profiles_; }
    filekitcore::Subscription observeProfiles(ProfilesHandler handler) override;
    OperationHandle connect(const ConnectRequest& request, ConnectDone done) override;
    OperationHandle connect(const ConnectRequest& request, bool unattended, ConnectDone done) override;
    void disconnect(const filekitcore::SFTPConnectionID& id, ErrorDone done) override;
    OperationHandle reconnect(const filekitcore::SFTPConnectionID& id, ConnectDone done) override;
    OperationHandle resolveTarget(const ConnectRequest& request, TargetDone done) override;
    void sshConfigHosts(std::function<void(SSHConfigHostList)> done) override;
    void checkServerFolder(const std::string& path, const filekitcore::Uuid& profile,
                           std::function<void(filekitcore::ServerFolderCheck)> done) override;
    void saveProfile(const ConnectionProfile& profile, ErrorDone done) override;
    void deleteProfile(const filekitcore::Uuid& profile, ErrorDone done) override;
    void removeSavedPassword(const filekitcore::Uuid& profile, RemoveDone done) override;
    bool isHeldByQuickConnection(const KeychainAccount& account) const override;
    bool hasUnknownPasswordOwner(const KeychainAccount& account) const override;
    bool isHeldByOtherEdition(const KeychainAccount& account) const override;
    void removeSavedPasswordForAddress(const QuickConnectAddress& address, RemoveDone done) override;

    // RemoteBackendRegistry; any thread.
    std::shared_ptr<filekitcore::FileSystem> remoteFileSystem(const filekitcore::SFTPConnectionID& id) override;

    // Lookups. serverSource() and serverHostKeys() may be called from any thread.
    std::optional<std::string> serverSource(const filekitcore::SFTPConnectionID& id) const;
    std::set<std::string> serverHostKeys(const filekitcore::SFTPConnectionID& id) const;
    // The host name and host-key alias under which the connection reaches its server (an ssh
    // alias resolves to these); empty for an unknown id. Main thread.
    std::set<std::string> targetHostNames(const filekitcore::SFTPConnectionID& id) const;
    std::optional<filekitcore::ConnectionState> connectionState(const filekitcore::FSEndpoint& endpoint) const;
    std::optional<filekitcore::RemoteLabel> label(const filekitcore::FSEndpoint& endpoint) const;
    std::vector<filekitcore::ServerPathMapEntry> pathMap(const filekitcore::SFTPConnectionID& id) const;
    std::optional<filekitcore::SFTPConnectionID> connectionID(const filekitcore::Uuid& profile) const;
    // Builds the text a server's shell runs first from the connection's SFTP home and the path
    // map of its profile (empty without one).
    using TerminalBootstrap = std::function<std::string(const std::optional<std::string>& sftpHome,
                                                        const std::vector<filekitcore::ServerPathMapEntry>& pathMap)>;
    // The ssh command of a terminal tab on the connection's server: `bootstrap` is called once for
    // a known connection that is not closed; none for another connection (the builder is not
    // called) or when the invocation refuses the command. Main thread.
    std::optional<ServerTerminalInvocation> serverTerminalInvocation(const filekitcore::SFTPConnectionID& id,
                                                                     const TerminalBootstrap& bootstrap) const;
    // The process groups of every ssh child not yet seen to end.
    const std::shared_ptr<ProcessGroups>& processGroups() const { return groups_; }

    // The system's sleep, wake and network notifications. Sleep pauses the polling of every
    // connection that is not closed and changes nothing else; wake resumes it and then probes the
    // connected ones one after the other; a network change probes. `done` runs after the probes.
    void systemWillSleep();
    void systemDidWake(std::function<void()> done = {});
    void networkPathChanged(std::function<void()> done = {});

    // Closes every connection at quit: all of them at once, each transport with `grace`; `done`
    // runs after the slowest and after the teardowns already running. Then the prompt relay
    // closes. Records, profiles and the order stay. May be called again.
    void shutdownAll(filekitcore::ClockDuration grace, std::function<void()> done);
    // Kills (signal 9) every ssh process group still recorded, in ascending order of id.
    void killRemainingProcessGroups();
    // What its owner calls when it lets go of the manager, on the main thread: cuts every attempt
    // and connection and joins the workers, so that nothing of the manager runs on, nor reaches
    // the main queue, once this returns, even while others (the file systems' router) still hold
    // the manager. Afterwards the manager starts no work and runs no continuation. May be called again.
    void end();
    // Background teardowns of disconnected connections still running.
    std::size_t teardownCount() const { return teardowns_.size(); }
    // Callers waiting for attempts in flight to end.
    std::size_t joinerCount() const {
        std::size_t count = 0;
        for (const auto& [id, record] : records_)
            if (record->establishing) count += record->establishing->joiners.size();
        return count;
    }

    // Called once each time a session is adopted into a record, after observers saw it connected.
    void setOnConnected(std::function<void(const filekitcore::SFTPConnectionID&)> onConnected);

    // Ends every running attempt of the connection as cancelled by the user.
    void cancelAttempt(const filekitcore::SFTPConnectionID& id);

    // "~" and "~/…" against `home` (its trailing slashes dropped); anything else unchanged.
    static std::string expandTilde(const std::string& path, const std::string& home);
    // The user known-hosts files of `value` (ssh -G's userknownhostsfile), absolute and expanded.
    static std::set<std::string> knownHostsFiles(const std::optional<std::string>& value,
                                                 const std::optional<SSHClientIsolation>& isolation);
    static std::set<std::string> globalKnownHostsFiles(const std::optional<std::string>& value,
                                                       const std::optional<SSHClientIsolation>& isolation);
    // The key under which a prompt is counted within one attempt.
    static std::string promptKey(const AskpassPrompt& prompt);
    // The offending entries of `change` that lie in the user known-hosts files.
    static filekitcore::HostKeyChange trusted(const filekitcore::HostKeyChange& change,
                                              const std::set<std::string>& knownHostsFiles, const std::string& home);
    // How an attempt that ended with `error` failed.
    static filekitcore::SSHConnectFailure failure(const filekitcore::AnyError& error,
                                                  std::optional<AttemptOverride> override,
                                                  const TransportTermination& termination);
    // The environment of ssh -G: the seam's environment without the prompt relay's variables.
    ConnectionManagerSeams::Environment sshGEnvironment() const;

private:
    explicit ConnectionManager(Configuration configuration);
    // What seals or points an ssh of a manager: the isolation when given, else only the user's
    // ssh configuration where ssh would not read it by itself ("-F"). Asked afresh for every
    // request, so that a configuration written after the start is read as well.
    static std::optional<SSHClientIsolation> invocationIsolation(const std::optional<SSHClientIsolation>& isolation,
                                                                 const std::optional<std::string>& sshConfigPath);
    void loadProfiles();

    // Runs `work` on a worker in `context`; the continuation it returns runs on the main thread
    // while the manager lives and has not ended. Nothing once it has ended.
    void offMain(filekitcore::TaskContext context, std::function<std::function<void()>()> work);
    // Runs `fn` on the main thread later, while the manager lives and has not ended.
    void later(std::function<void()> fn);
    // `fn` wrapped so that it does nothing once the manager is gone.
    template <class F>
    auto guarded(F fn) {
        return [weak = weak_from_this(), fn = std::move(fn)](auto&&... args) mutable {
            if (auto self = weak.lock()) fn(std::forward<decltype(args)>(args)...);
        };
    }

    // Records.
    void publish();
    bool isCurrent(const std::shared_ptr<ConnectionRecord>& record) const;
    std::shared_ptr<ConnectionRecord> record(const filekitcore::SFTPConnectionID& id) const;
    void setProfiles(std::vector<ConnectionProfile> profiles);
    const ConnectionProfile* profile(const filekitcore::Uuid& id) const;
    void registerFileSystem(const ConnectionRecord& record);
    void unregisterFileSystem(const filekitcore::SFTPConnectionID& id);

    // Connecting, joining, reviving. One connect call: its completion, the ssh -G run it may
    // stop, and the record whose attempt it runs (a cancel of the caller cancels that attempt).
    struct ConnectCall {
        ConnectRequest request;
        ConnectDone done;
        filekitcore::TaskContext resolving;
        bool cancelled = false;
        std::optional<filekitcore::SFTPConnectionID> attemptOf;

        void finish(ConnectResult result) {
            if (auto d = std::exchange(done, nullptr)) d(std::move(result));
        }
    };
    void connectResolved(const std::shared_ptr<ConnectCall>& call, bool unattended, ResolvedRequest resolved);
    void join(const std::shared_ptr<ConnectionRecord>& record, std::optional<std::string> startPath, ConnectDone done);
    void revive(const std::shared_ptr<ConnectionRecord>& record, const ResolvedRequest& resolved, bool unattended,
                const std::shared_ptr<ConnectCall>& call);

    // Resolving.
    void resolve(const ConnectRequest& request, bool strict, filekitcore::TaskContext context,
                 std::function<void(ResolveResult)> done);
    static std::string localUserName();

    // Running an attempt.
    void runAttempt(const std::shared_ptr<ConnectionRecord>& record, std::optional<std::string> startPath,
                    bool unattended, std::function<void(AttemptResult)> done);
    void establish(const std::shared_ptr<ConnectionRecord>& record, const SSHInvocation& invocation, bool unattended,
                   bool panel, std::function<void(EstablishResult)> done);
    void attemptEnded(const std::shared_ptr<ConnectionRecord>& record, const std::shared_ptr<ConnectAttempt>& attempt,
                      const std::shared_ptr<SFTPSession>& session, const std::shared_ptr<SFTPTransport>& base,
                      std::expected<std::string, filekitcore::AnyError> home, bool panel,
                      std::function<void(EstablishResult)> done);
    void retriedAfterLocalNetwork(EstablishResult result, const std::shared_ptr<ConnectionRecord>& record,
                                  const SSHInvocation& invocation, int cancellations, bool unattended,
                                  std::function<void(EstablishResult)> done);
    void startFolder(const std::shared_ptr<ConnectionRecord>& record, const std::shared_ptr<SFTPSession>& session,
                     std::optional<std::string> path, std::function<void(filekitcore::FSPath)> done);
    void attemptTimedOut(const std::string& token);
    void shutDownLater(std::shared_ptr<SFTPTransport> transport);
    std::expected<std::shared_ptr<AskpassBridging>, filekitcore::PosixError> ensureBridge();
    void adopt(Established e, const std::shared_ptr<ConnectionRecord>& record, std::function<void()> done);
    void discard(Established e);

    // Session loss, the reconnect series and the probes.
    void watchEnd(const std::shared_ptr<ConnectionRecord>& record);
    void sessionEnded(const filekitcore::SFTPConnectionID& id, const std::shared_ptr<SFTPSession>& session,
                      SFTPSessionEnd end);
    void startReconnectSeries(const std::shared_ptr<ConnectionRecord>& record, filekitcore::SSHConnectFailure after);
    void seriesWait(const filekitcore::SFTPConnectionID& id, filekitcore::TaskContext task, std::size_t index,
                    filekitcore::SSHConnectFailure last);
    void seriesAttempt(const std::shared_ptr<ConnectionRecord>& record, filekitcore::TaskContext task,
                       std::size_t index);
    static bool endsSeries(const filekitcore::SSHConnectFailure& failure);
    void probeConnections(std::function<void()> done);
    void probeNext(std::shared_ptr<std::vector<std::shared_ptr<ConnectionRecord>>> snapshot, std::size_t index,
                   std::function<void()> done);
    struct ReconnectCall;
    void reconnectResolved(const std::shared_ptr<ConnectionRecord>& record, const std::shared_ptr<ReconnectCall>& call,
                           ResolvedRequest resolved);

    // Disconnecting and closing.
    DetachedTransport detachTransport(ConnectionRecord& record);
    void startTeardown(DetachedTransport detached, filekitcore::ClockDuration grace);
    void closeTransport(const std::shared_ptr<ConnectionRecord>& record, filekitcore::ClockDuration grace,
                        std::function<void()> done);
    void teardownEnded(const filekitcore::Uuid& key);

    // Profile writes, inside the profile gate.
    void gated(std::function<void(std::function<void()> leave)> body);
    void performSaveProfile(ConnectionProfile profile, ErrorDone done);
    void performDeleteProfile(const filekitcore::Uuid& id, ErrorDone done);
    void performRemoveSavedPassword(const filekitcore::Uuid& id, RemoveDone done);
    void storeProfiles(std::vector<ConnectionProfile> profiles);

    // Prompts.
    void answer(const AskpassRequest& request, std::function<void(AskpassReply)> reply);
    void unattendedAnswer(const AskpassPrompt& prompt, const std::shared_ptr<ConnectAttempt>& attempt,
                          std::function<void(AskpassReply)> reply);
    void interactiveAnswer(const AskpassPrompt& prompt, const std::shared_ptr<ConnectAttempt>& attempt,
                           std::function<void(AskpassReply)> reply);
    void present(const AskpassPrompt& prompt, const std::shared_ptr<ConnectAttempt>& attempt, int number,
                 bool rejected, std::function<void(AskpassReply)> reply);
    std::optional<KeychainAccount> readableKeychainAccount(const ConnectAttempt& attempt) const;
    static bool isTargetAccount(const std::string& account, const ConnectAttempt& attempt);
    bool isLive(const std::shared_ptr<ConnectAttempt>& attempt) const;
    void endAttemptProcess(const std::shared_ptr<ConnectAttempt>& attempt);
    void setWaitingForUser(const filekitcore::SFTPConnectionID& id, bool waiting);
    void savePassword(StoredSecret secret, const KeychainAccount& account,
                      const std::shared_ptr<ConnectAttempt>& attempt, std::function<void()> done);
    bool attachSavedPassword(const KeychainAccount& account, const std::optional<filekitcore::Uuid>& profile,
                             const std::optional<ProfileTarget>& target);
    static KeychainAccount accountOf(const ConnectionTarget& target);

    ConnectionStore store_;
    std::shared_ptr<SavedPasswords> passwords_;
    std::shared_ptr<ConnectionPromptPresenting> presenter_;
    Transports transports_;
    std::string askpassHelper_;
    std::optional<std::string> sshConfigPath_;
    std::optional<SSHClientIsolation> isolation_;
    filekitcore::Clock& clock_;
    std::string tildeHome_;
    filekitcore::MainQueue& mainQueue_;
    ConnectionManagerSeams seams_;
    std::shared_ptr<ProcessGroups> groups_ = std::make_shared<ProcessGroups>();

    std::vector<filekitcore::ConnectionSummary> connections_;
    std::vector<ConnectionProfile> profiles_;
    filekitcore::Observable<std::vector<filekitcore::ConnectionSummary>> connectionsChanged_;
    filekitcore::Observable<std::vector<ConnectionProfile>> profilesChanged_;
    std::function<void(const filekitcore::SFTPConnectionID&)> onConnected_;

    mutable std::mutex registryLock_;
    std::unordered_map<filekitcore::SFTPConnectionID, std::shared_ptr<RemoteFS>> registry_;
    struct Source {
        std::string source;
        std::set<std::string> hostKeys;
    };
    mutable std::mutex sourcesLock_;
    std::unordered_map<filekitcore::SFTPConnectionID, Source> sources_;

    std::shared_ptr<AskpassBridging> bridge_;
    std::unordered_map<filekitcore::SFTPConnectionID, std::shared_ptr<ConnectionRecord>> records_;
    std::vector<filekitcore::SFTPConnectionID> order_;
    std::unordered_map<std::string, std::shared_ptr<ConnectAttempt>> attempts_;
    struct Teardown {
        std::vector<std::function<void()>> waiters;  // run on the main thread when it has ended
    };
    std::map<filekitcore::Uuid, std::shared_ptr<Teardown>> teardowns_;

    bool ended_ = false;
    // Stopped when the manager ends: ends the timers and the waits of its workers.
    filekitcore::TaskContext life_ = filekitcore::TaskContext::makeRoot();
    std::unique_ptr<SSHConfigResolver> resolver_;
    std::unique_ptr<filekitcore::WorkerPool> workers_;
};

}  // namespace zorvik::remotefs
