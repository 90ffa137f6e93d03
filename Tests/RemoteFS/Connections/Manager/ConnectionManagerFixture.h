#pragma once
// A connection manager driven by hand: a manual main queue and clock, ssh -G answered by the test,
// a scripted bridge whose handler the test calls as the relay would, a scripted prompt presenter,
// and transports that by default run a real sftp-server over pipes.

#include "RemoteFS/Connections/Manager/ConnectionManager.h"

#include "FileKitCore/Concurrency/Clock.h"
#include "FileKitCore/Concurrency/MainQueue.h"
#include "FileKitCore/Concurrency/OneShot.h"
#include "FileKitCore/Remote/SecretBytes.h"
#include "Platform/UserDefaults.h"
#include "RemoteFS/Connections/ConnectionsFixture.h"
#include "RemoteFS/Passwords/InMemoryPasswordStore.h"
#include "RemoteFS/Support/ChildSFTPTransport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

namespace zorvik::remotefs::testing {

inline StoredSecret secretOf(std::string_view text) {
    return filekitcore::SecretBytes::copying({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

inline std::string textOf(const StoredSecret& secret) {
    if (!secret) return "<cancel>";
    return {reinterpret_cast<const char*>(secret->bytes().data()), secret->bytes().size()};
}

// An ssh -G child that prints what the test says.
class ScriptedSSHG final : public SSHGProcess {
public:
    ScriptedSSHG(std::int32_t pid, SSHGOutput output) : pid_(pid), output_(std::move(output)) {}
    std::int32_t processID() const override { return pid_; }
    SSHGOutput collect() override { return output_; }
    void signal(std::int32_t) override {}

private:
    std::int32_t pid_;
    SSHGOutput output_;
};

class ScriptedBridge final : public AskpassBridging {
public:
    const std::string& socketPath() const override { return path_; }
    void registerToken(const std::string& token, std::int32_t sshPID, bool unattended) override {
        std::lock_guard guard(lock_);
        registered_[token] = {sshPID, unattended};
    }
    void unregister(const std::string& token) override {
        std::lock_guard guard(lock_);
        registered_.erase(token);
    }
    void close() override {}
    bool isRegistered(const std::string& token) const {
        std::lock_guard guard(lock_);
        return registered_.contains(token);
    }

private:
    std::string path_ = "/run/zorvik-test/askpass.sock";
    mutable std::mutex lock_;
    std::map<std::string, std::pair<std::int32_t, bool>> registered_;
};

class ScriptedPresenter final : public ConnectionPromptPresenting {
public:
    struct Shown {
        AskpassPrompt prompt;
        filekitcore::RemoteLabel label;
        int attempt = 0;
        bool savedPasswordRejected = false;
        std::stop_token cancel;
        Reply reply;
    };
    void present(const AskpassPrompt& prompt, const filekitcore::RemoteLabel& label, int attempt,
                 bool savedPasswordRejected, std::stop_token cancel, Reply reply) override {
        shown.push_back({prompt, label, attempt, savedPasswordRejected, std::move(cancel), std::move(reply)});
        if (autoAnswer) shown.back().reply(autoAnswer(prompt));
    }
    void showHostKeyChanged(const filekitcore::HostKeyChange& change, const filekitcore::RemoteLabel&) override {
        changes.push_back(change);
    }

    std::vector<Shown> shown;
    std::vector<filekitcore::HostKeyChange> changes;
    std::function<AskpassReply(const AskpassPrompt&)> autoAnswer;
};

// Holds the start of its sftp-server until the test releases it, so that questions can come first.
class HeldTransport final : public SFTPTransport {
public:
    explicit HeldTransport(std::shared_ptr<SFTPTransport> inner) : inner_(std::move(inner)) {}
    void release() { gate_->resume(true); }
    std::expected<filekitcore::Stream<std::vector<std::uint8_t>>, filekitcore::AnyError> start() override {
        if (!gate_->wait()) return std::unexpected(filekitcore::AnyError(SFTPSessionError::connectionClosed()));
        return inner_->start();
    }
    std::expected<void, SFTPSessionError> send(std::span<const std::uint8_t> bytes) override { return inner_->send(bytes); }
    TransportTermination shutdown(filekitcore::ClockDuration grace) override {
        gate_->resume(false);
        return inner_->shutdown(grace);
    }
    std::optional<std::int32_t> processID() const override { return inner_->processID(); }

private:
    std::shared_ptr<SFTPTransport> inner_;
    std::shared_ptr<filekitcore::OneShot<bool>> gate_ = std::make_shared<filekitcore::OneShot<bool>>();
};

// A transport whose ssh ended before the session began, classified as `failure`.
class EndedTransport final : public SFTPTransport {
public:
    explicit EndedTransport(filekitcore::SSHConnectFailure failure) : failure_(std::move(failure)) {}
    std::expected<filekitcore::Stream<std::vector<std::uint8_t>>, filekitcore::AnyError> start() override {
        return std::unexpected(filekitcore::AnyError(SFTPSessionError::connectionClosed()));
    }
    std::expected<void, SFTPSessionError> send(std::span<const std::uint8_t>) override {
        return std::unexpected(SFTPSessionError::connectionClosed());
    }
    TransportTermination shutdown(filekitcore::ClockDuration) override { return TransportTermination::failed(failure_); }
    std::optional<std::int32_t> processID() const override { return std::nullopt; }

private:
    filekitcore::SSHConnectFailure failure_;
};

class ConnectionManagerFixture : public ConnectionsFixture {
protected:
    using Result = ConnectionControlling::ConnectResult;
    using Args = std::vector<std::string>;

    // The connections end while the clock lives: every session's timers read `clock` through its
    // attempt's clock, and a task still queued (the end of a session, for one) may hold the last
    // reference to a session. So the relay's questions end first, then the manager with its
    // sessions and workers, then whatever the ends left queued.
    ~ConnectionManagerFixture() override {
        askers.clear();
        // Ended here, not when the last holder lets go: a continuation still queued holds the
        // manager, and its workers would otherwise run on into the queue's end.
        if (manager) manager->end();
        manager.reset();
        queue.drain();
    }

    // The configuration ssh -G prints for `arguments`: the host is the last argument, the user,
    // port and key those of -l, -p and -i (user "tester" and port 22 otherwise).
    static SSHGOutput printed(const Args& arguments) {
        std::string user = "tester", port = "22", text;
        std::vector<std::string> keys;
        for (std::size_t i = 0; i + 1 < arguments.size(); ++i) {
            if (arguments[i] == "-l") user = arguments[i + 1];
            if (arguments[i] == "-p") port = arguments[i + 1];
            if (arguments[i] == "-i") keys.push_back(arguments[i + 1]);
        }
        text = "user " + user + "\nhostname " + arguments.back() + "\nport " + port + "\n";
        for (const auto& key : keys) text += "identityfile " + key + "\n";
        return {std::vector<std::uint8_t>(text.begin(), text.end()), 0, {}, false};
    }

    ConnectionManagerSeams seams() {
        ConnectionManagerSeams s;
        s.launchSSHG = [this](const Args& arguments, const std::map<std::string, std::string>& environment)
            -> std::expected<std::shared_ptr<SSHGProcess>, ChildProcessError> {
            std::lock_guard guard(lock);
            launched.push_back(arguments);
            sshGEnvironment = environment;
            if (sshGSpawnFails) return std::unexpected(ChildProcessError::spawnFailed(ENOENT));
            return std::make_shared<ScriptedSSHG>(4000000 + static_cast<std::int32_t>(launched.size()),
                                                  sshG(arguments));
        };
        s.makeBridge = [this](AskpassHandler h)
            -> std::expected<std::shared_ptr<AskpassBridging>, filekitcore::PosixError> {
            if (bridgeFails) return std::unexpected(filekitcore::PosixError(EACCES));
            handler = std::move(h);
            return bridge;
        };
        s.readSSHConfig = [](const std::string&) { return SSHConfigHostList{}; };
        s.environment = [] {
            return ConnectionManagerSeams::Environment{{"PATH", "/usr/bin:/bin"},
                                                       {"SSH_ASKPASS", "/x"},
                                                       {"SSH_ASKPASS_REQUIRE", "force"},
                                                       {"SSH_ASKPASS_PROMPT", "confirm"},
                                                       {"ZVIK_ASKPASS_SOCKET", "/s"},
                                                       {"ZVIK_ASKPASS_TOKEN", "t"},
                                                       {"SSH_AUTH_SOCK", "/agent"}};
        };
        s.randomToken = [this] { return "token-" + std::to_string(++tokens); };
        s.signalGroup = [this](std::int32_t group, std::int32_t signal) {
            std::lock_guard guard(lock);
            signalled.emplace_back(group, signal);
        };
        // The trail's address lookup may finish after the test: its lines go to a shared record.
        s.makePhaseLog = [trail = trail] {
            return ConnectPhaseLog(
                [trail](const std::string& message, const std::optional<std::string>&) {
                    std::lock_guard guard(trail->lock);
                    trail->lines.push_back(message);
                },
                filekitcore::ContinuousClock::shared(), [](const std::string&) { return std::nullopt; });
        };
        s.readHostKeys = [](const std::set<std::string>&, const std::vector<std::string>&) {
            return std::set<std::string>{"ssh-ed25519 AAAAtest"};
        };
        return s;
    }

    std::shared_ptr<ConnectionManager> makeManager(std::optional<SSHClientIsolation> isolation = std::nullopt,
                                                   std::optional<std::string> sshConfigPath = std::nullopt) {
        return ConnectionManager::make({
            .store = ConnectionStore(defaults, "connectionProfiles"),
            .passwords = passwords,
            .presenter = presenter,
            .transports = [this](const SSHInvocation& invocation, const AskpassEnvironment& environment)
                -> std::shared_ptr<SFTPTransport> {
                invocations.push_back(invocation);
                environments.push_back(environment);
                return transport(invocation);
            },
            .askpassHelper = "/usr/libexec/zorvik/zvik-askpass",
            .sshConfigPath = std::move(sshConfigPath),
            .isolation = std::move(isolation),
            .clock = &clock,
            .home = "/home/tester",
            .mainQueue = managerQueue,
            .seams = seams(),
        });
    }

    // Drains the main queue until `done` holds (a guard of 20 s of real time against a hang).
    template <class F>
    bool runUntil(F done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (true) {
            queue.drain();
            if (done()) return true;
            if (std::chrono::steady_clock::now() > end) return false;
            queue.waitForWork(std::chrono::milliseconds(20));
        }
    }

    // Starts a connect; the result appears in the returned slot.
    std::shared_ptr<std::optional<Result>> connect(ConnectionManager& m, const ConnectRequest& request,
                                                   bool unattended = false, OperationHandle* handle = nullptr) {
        auto slot = std::make_shared<std::optional<Result>>();
        auto h = m.connect(request, unattended, [slot](Result r) { *slot = std::move(r); });
        if (handle) *handle = h;
        return slot;
    }

    Result connected(ConnectionManager& m, const ConnectRequest& request, bool unattended = false) {
        auto slot = connect(m, request, unattended);
        EXPECT_TRUE(runUntil([&] { return slot->has_value(); }));
        return slot->value_or(std::unexpected(filekitcore::SSHConnectFailure::connectionClosed()));
    }

    // Asks a question as the relay would, on a thread of its own; the reply lands in the slot.
    std::shared_ptr<filekitcore::OneShot<AskpassReply>> ask(const std::string& token, AskpassPrompt prompt,
                                                             bool unattended = false) {
        auto reply = std::make_shared<filekitcore::OneShot<AskpassReply>>();
        askers.emplace_back([this, reply, request = AskpassRequest{token, std::move(prompt), false, unattended}] {
            reply->resume(handler(request, {}));
        });
        return reply;
    }
    AskpassReply await(const std::shared_ptr<filekitcore::OneShot<AskpassReply>>& reply) {
        EXPECT_TRUE(runUntil([&] { return reply->isResumed(); }));
        return reply->waitFor(std::chrono::seconds(5)).value_or(AskpassReply::cancel());
    }

    static ConnectRequest quick(const std::string& host, std::optional<int> port = std::nullopt) {
        return ConnectRequest::quick(*QuickConnectAddress::make(std::nullopt, host, port));
    }
    static ConnectRequest quickPath(const std::string& text) {
        return ConnectRequest::quick(*QuickConnectAddress::parse(text));
    }

    // Declared before the queue, so that nothing left in the queue outlives it.
    filekitcore::ManualClock clock;
    filekitcore::ManualMainQueue queue;
    // What the managers made post to: the queue unless a test puts another one before it.
    filekitcore::MainQueue* managerQueue = &queue;
    std::mutex lock;
    std::vector<Args> launched;
    std::map<std::string, std::string> sshGEnvironment;
    std::vector<std::pair<std::int32_t, std::int32_t>> signalled;  // (group, signal) through the seam
    struct Trail {
        std::mutex lock;
        std::vector<std::string> lines;
    };
    std::shared_ptr<Trail> trail = std::make_shared<Trail>();
    std::function<SSHGOutput(const Args&)> sshG = &printed;
    bool sshGSpawnFails = false;
    bool bridgeFails = false;
    int tokens = 0;
    AskpassHandler handler;
    std::shared_ptr<ScriptedBridge> bridge = std::make_shared<ScriptedBridge>();
    std::shared_ptr<ScriptedPresenter> presenter = std::make_shared<ScriptedPresenter>();
    std::shared_ptr<InMemoryPasswordStore> keyring = std::make_shared<InMemoryPasswordStore>();
    std::shared_ptr<SavedPasswords> passwords =
        SavedPasswords::make(keyring, KeychainOwners(&defaults), queue, clock);
    std::vector<SSHInvocation> invocations;
    std::vector<AskpassEnvironment> environments;
    std::function<std::shared_ptr<SFTPTransport>(const SSHInvocation&)> transport =
        [](const SSHInvocation&) { return std::make_shared<test::ChildSFTPTransport>(); };
    std::vector<std::jthread> askers;  // joined before the manager goes (see the destructor)
    std::shared_ptr<ConnectionManager> manager;
};

}  // namespace zorvik::remotefs::testing
