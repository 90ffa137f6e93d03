// The connection manager against a real sshd on 127.0.0.1: the system's ssh -G and ssh, the real
// relay and bridge, host keys as ssh checks them, and passwords from the in-memory keyring.

#include "RemoteFS/Connections/Manager/ConnectionManagerFixture.h"
#include "Support/BuildPaths.h"

#include "FileKitCore/RoutingFileSystem.h"
#include "RemoteFS/Backend/RemoteFSTestSupport.h"
#include "RemoteFS/RemoteFSLimits.h"
#include "RemoteFS/Support/SSHServer.h"
#include "RemoteFS/Support/TempFolder.h"
#include "RemoteFS/Transport/SSHProcessTransport.h"
#include "RemoteFS/Transport/ServerTerminalInvocation.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>

namespace zorvik::remotefs {
namespace ZORVIK_UNITY_ID {

using filekitcore::SSHConnectFailure;
using test::SSHServer;

class ConnectionManagerServerTest : public testing::ConnectionManagerFixture {
protected:
    void start(SSHServer::Options options = {}) {
        if (::access(ZVIK_ASKPASS_PROGRAM, X_OK) != 0) GTEST_SKIP() << "zvik-askpass is not built";
        auto started = SSHServer::start(std::move(options));
        if (!started) GTEST_SKIP() << started.error();
        server = std::move(*started);
        server->trustHostKey();
    }

    // The system's ssh -G and ssh with the real relay, sealed off by `isolation`, with
    // `sshConfigPath` as the user's ssh configuration.
    void makeManager(std::optional<SSHClientIsolation> isolation, std::optional<std::string> sshConfigPath = std::nullopt) {
        auto s = ConnectionManagerSeams::production(ZVIK_ASKPASS_PROGRAM, temp.path().string());
        s.environment = [] { return ConnectionManagerSeams::Environment{{"PATH", "/usr/bin:/bin"}}; };
        s.makePhaseLog = seams().makePhaseLog;
        manager = ConnectionManager::make({
            .store = ConnectionStore(defaults, "connectionProfiles"),
            .passwords = passwords,
            .presenter = presenter,
            .transports = [this](const SSHInvocation& invocation, const AskpassEnvironment& environment)
                -> std::shared_ptr<SFTPTransport> {
                invocations.push_back(invocation);
                return std::make_shared<SSHProcessTransport>(invocation, environment,
                                                             SSHInvocation::Environment{{"PATH", "/usr/bin:/bin"}});
            },
            .askpassHelper = ZVIK_ASKPASS_PROGRAM,
            .sshConfigPath = std::move(sshConfigPath),
            .isolation = isolation,
            .clock = &clock,
            .home = "/root",
            .mainQueue = &queue,
            .seams = std::move(s),
        });
    }

    ConnectRequest keyLogin(std::optional<std::string> startDirectory = std::nullopt,
                            std::optional<int> port = std::nullopt) const {
        ConnectionProfile p;
        p.id = filekitcore::Uuid::random();
        p.host = "127.0.0.1";
        p.user = SSHServer::currentUser();
        p.port = port.value_or(server->port());
        p.identityFile = server->userKey();
        p.startDirectory = std::move(startDirectory);
        return ConnectRequest::unsaved(p);
    }

    ConnectRequest rootLogin() const {
        return ConnectRequest::quick(*QuickConnectAddress::make("root", "127.0.0.1", server->port()));
    }
    KeychainAccount rootAccount() const { return {"127.0.0.1", "root", server->port(), ServerKind::sftp}; }

    std::unique_ptr<SSHServer> server;
    test::TempFolder folder;
};

TEST_F(ConnectionManagerServerTest, KeyLoginOpensTheStartFolderAndItListsThroughTheRouting) {
    start();
    makeManager(server->isolation());
    std::ofstream(folder / "hello.txt") << "hello";
    auto opened = connected(*manager, keyLogin(folder.path()));
    ASSERT_TRUE(opened) << opened.error().describe() << "\n" << server->log();
    EXPECT_EQ(opened->posix(), folder.path());
    EXPECT_TRUE(presenter->shown.empty());

    filekitcore::RoutingFileSystem routing(nullptr, manager);
    const auto listed = test::drain(routing.list(*opened));
    ASSERT_FALSE(listed.failure) << listed.failure->describe();
    EXPECT_EQ(listed.names(), std::vector<std::string>{"hello.txt"});
    {
        std::lock_guard guard(trail->lock);
        EXPECT_TRUE(std::ranges::any_of(trail->lines, [](const auto& l) { return l.find("Bereit, Startordner") != std::string::npos; }));
    }
}

TEST_F(ConnectionManagerServerTest, TwoConnectsAtOnceStartOneSsh) {
    start();
    makeManager(server->isolation());
    auto first = connect(*manager, keyLogin());
    auto second = connect(*manager, keyLogin(folder.path()));
    ASSERT_TRUE(runUntil([&] { return first->has_value() && second->has_value(); }));
    ASSERT_TRUE(first->value()) << first->value().error().describe();
    ASSERT_TRUE(second->value());
    EXPECT_EQ(second->value()->posix(), folder.path());
    EXPECT_EQ(invocations.size(), 1u);
    EXPECT_EQ(manager->connections().size(), 1u);
}

TEST_F(ConnectionManagerServerTest, UnknownHostKeyIsAskedAndANoRejectsIt) {
    start();
    server->trustHostKey(false);
    makeManager(server->isolation());
    presenter->autoAnswer = [](const AskpassPrompt&) { return AskpassReply::answer(testing::secretOf("no"), false); };
    EXPECT_EQ(connected(*manager, keyLogin()), std::unexpected(SSHConnectFailure::hostKeyRejected()));
    ASSERT_EQ(presenter->shown.size(), 1u);
    EXPECT_TRUE(presenter->shown[0].prompt.as<AskpassPrompt::HostKeyNew>());
    EXPECT_TRUE(manager->connections().empty());
    EXPECT_EQ(test::readWholeFile(server->knownHosts()), "");
}

TEST_F(ConnectionManagerServerTest, ChangedHostKeyInTheUserFileShowsTheNotice) {
    start();
    makeManager(server->isolation());
    ASSERT_TRUE(server->restartWithNewHostKey());
    auto failed = connected(*manager, keyLogin());
    ASSERT_FALSE(failed);
    const auto* changed = std::get_if<SSHConnectFailure::HostKeyChanged>(&failed.error().value);
    ASSERT_TRUE(changed) << failed.error().describe();
    ASSERT_EQ(changed->change.offending.size(), 1u);
    EXPECT_EQ(changed->change.offending[0].file, server->knownHosts());
    ASSERT_EQ(presenter->changes.size(), 1u);
    EXPECT_EQ(presenter->changes[0], changed->change);
}

TEST_F(ConnectionManagerServerTest, ChangedHostKeyOnlyInAGlobalFileIsExit255WithoutNotice) {
    start();
    const std::string global = folder / "global_known_hosts";
    test::writeWholeFile(global, server->hostEntryName() + " " + server->hostPublicKey());
    server->trustHostKey(false);
    makeManager(SSHClientIsolation{server->clientConfig(), server->knownHosts(),
                                   {"GlobalKnownHostsFile=" + global, "IdentitiesOnly=yes", "IdentityAgent=none"}});
    ASSERT_TRUE(server->restartWithNewHostKey());
    EXPECT_EQ(connected(*manager, keyLogin()),
              std::unexpected(SSHConnectFailure::sshExited(
                  255, "Zorvik: host key changed, but no offending entry in the UserKnownHostsFile paths from ssh -G")));
    EXPECT_TRUE(presenter->changes.empty());
}

// A name typed for a quick connect is first what the user's ssh configuration makes of it, here
// an alias written there after the manager started. No isolation: the configuration itself keeps
// ssh off the account's own known hosts and agent.
TEST_F(ConnectionManagerServerTest, AQuickConnectNameIsReadThroughTheUsersConfiguration) {
    start();
    const std::string config = folder / ".ssh/config";
    makeManager(std::nullopt, config);
    std::filesystem::create_directories(folder / ".ssh");
    test::writeWholeFile(config, "Host loop\n  HostName 127.0.0.1\n  Port " + std::to_string(server->port()) +
                                     "\n  User " + SSHServer::currentUser() + "\n  IdentityFile " + server->userKey() +
                                     "\n  IdentitiesOnly yes\n  IdentityAgent none\n  UserKnownHostsFile " +
                                     server->knownHosts() + "\n  GlobalKnownHostsFile /dev/null\n");
    auto opened = connected(*manager, quick("loop"));
    ASSERT_TRUE(opened) << opened.error().describe() << "\n" << server->log();
    ASSERT_EQ(invocations.size(), 1u);
    EXPECT_EQ(invocations[0].target().hostname, "127.0.0.1");
    EXPECT_EQ(invocations[0].target().port, server->port());
    EXPECT_EQ(manager->label(opened->endpoint()), (filekitcore::RemoteLabel{SSHServer::currentUser(), "loop", server->port()}));
    EXPECT_TRUE(presenter->shown.empty());
}

// The target is reached through jump1, and jump1 through jump0 as jump1's own configuration says;
// jump0's configuration accepts any new key. All three are the one server, each under a host-key
// alias of its own. jump0's unknown key is asked about, for the file connection as for the server
// terminal, and a "no" leaves the known hosts as they were; a way that cannot be checked is
// refused before any ssh starts.
TEST_F(ConnectionManagerServerTest, EveryHopOfANestedJumpChainIsCheckedAsTheTargetIs) {
    start();
    makeManager(server->isolation());
    const auto block = [&](const std::string& name, const std::string& more) {
        return "Host " + name + "\n  HostName 127.0.0.1\n  Port " + std::to_string(server->port()) +
               "\n  HostKeyAlias alias-" + name + "\n" + more;
    };
    const std::string everyHost = "Host *\n  User " + SSHServer::currentUser() + "\n  IdentityFile " +
                                  server->userKey() + "\n";
    const auto entry = [&](const std::string& name) { return "alias-" + name + " " + server->hostPublicKey(); };
    const std::string known = entry("target") + entry("jump1");
    presenter->autoAnswer = [](const AskpassPrompt&) { return AskpassReply::answer(testing::secretOf("no"), false); };

    struct Row {
        const char* name;
        std::string config;
    };
    const std::vector<Row> rows{
        {"ProxyJump", block("target", "  ProxyJump jump1\n") + block("jump1", "  ProxyJump jump0\n") +
                          block("jump0", "  StrictHostKeyChecking no\n") + everyHost},
        {"ProxyCommand", block("target", "  ProxyJump jump1\n") + block("jump1", "  ProxyCommand ssh -W %h:%p jump0\n") +
                             block("jump0", "  StrictHostKeyChecking no\n") + everyHost},
        {"Match", block("target", "  ProxyJump jump1\n") + block("jump1", "") + block("jump0", "") +
                      "Match originalhost jump1\n  ProxyJump jump0\nMatch originalhost jump0\n"
                      "  StrictHostKeyChecking no\n" + everyHost},
    };
    for (const auto& row : rows) {
        test::writeWholeFile(server->clientConfig(), row.config);
        test::writeWholeFile(server->knownHosts(), known);
        presenter->shown.clear();
        EXPECT_EQ(connected(*manager, ConnectRequest::sshConfigHost("target")),
                  std::unexpected(SSHConnectFailure::hostKeyRejected()))
            << row.name;
        ASSERT_EQ(presenter->shown.size(), 1u) << row.name;
        const auto* question = presenter->shown[0].prompt.as<AskpassPrompt::HostKeyNew>();
        ASSERT_TRUE(question) << row.name;
        EXPECT_EQ(question->question.host, "alias-jump0") << row.name;
        EXPECT_EQ(test::readWholeFile(server->knownHosts()), known) << row.name;
        EXPECT_TRUE(std::ranges::none_of(manager->connections(), [](const auto& c) {
            return c.state.kind() == filekitcore::ConnectionState::Kind::connected;
        })) << row.name;

        // Every key known: the session runs through both hops.
        test::writeWholeFile(server->knownHosts(), known + entry("jump0"));
        auto opened = connected(*manager, ConnectRequest::sshConfigHost("target"));
        ASSERT_TRUE(opened) << row.name << ": " << opened.error().describe() << "\n" << server->log();
        const auto id = *opened->endpoint().sftpID();

        // The server terminal goes the same way: jump0's key unknown again, nobody to ask, no shell.
        test::writeWholeFile(server->knownHosts(), known);
        const auto terminal = manager->serverTerminalInvocation(
            id, [](const std::optional<std::string>&, const auto&) { return std::string("echo TERMINAL-READY"); });
        ASSERT_TRUE(terminal) << row.name;
        std::string error;
        EXPECT_EQ(test::runToEnd(ServerTerminalInvocation::executable, terminal->arguments(), &error), 255)
            << row.name << ": " << error;
        EXPECT_NE(error.find("Host key verification failed"), std::string::npos) << row.name << ": " << error;
        EXPECT_EQ(test::readWholeFile(server->knownHosts()), known) << row.name;

        bool closed = false;
        manager->disconnect(id, [&](auto) { closed = true; });
        ASSERT_TRUE(runUntil([&] { return closed && manager->teardownCount() == 0; })) << row.name;
    }

    // A proxy command that is not ssh's plain jump: nothing starts, the message says why.
    test::writeWholeFile(server->clientConfig(), block("target", "  ProxyJump jump1\n") +
                                                     block("jump1", "  ProxyCommand nc %h %p\n") + everyHost);
    invocations.clear();
    const auto refused = connected(*manager, ConnectRequest::sshConfigHost("target"));
    ASSERT_FALSE(refused);
    const auto* exited = refused.error().as<SSHConnectFailure::SshExited>();
    ASSERT_TRUE(exited) << refused.error().describe();
    EXPECT_EQ(exited->code, 64);
    EXPECT_TRUE(exited->stderrTail.starts_with("Zorvik: „jump1“ wird über einen ProxyCommand erreicht"))
        << exited->stderrTail;
    EXPECT_TRUE(invocations.empty());
    EXPECT_EQ(test::readWholeFile(server->knownHosts()), known);
}

// ---- After the connection came up

using namespace std::chrono_literals;
using filekitcore::ConnectionState;

class ConnectionManagerServerLossTest : public ConnectionManagerServerTest {
protected:
    void SetUp() override {
        start();
        if (IsSkipped()) return;
        makeManager(server->isolation());
        manager->setOnConnected([this](const filekitcore::SFTPConnectionID& id) { connectedIDs.push_back(id); });
    }
    void TearDown() override {
        if (!manager) return;
        bool done = false;
        manager->shutdownAll(RemoteFSLimits::shutdownGrace, [&] { done = true; });
        EXPECT_TRUE(runUntil([&] { return done; }));
    }

    filekitcore::SFTPConnectionID up() {
        auto opened = connected(*manager, keyLogin());
        EXPECT_TRUE(opened) << (opened ? "" : opened.error().describe() + "\n" + server->log());
        return opened ? *opened->endpoint().sftpID() : filekitcore::SFTPConnectionID(filekitcore::Uuid::random());
    }
    ConnectionState state(const filekitcore::SFTPConnectionID& id) const {
        return *manager->connectionState(filekitcore::FSEndpoint::sftp(id));
    }
    // Ends the server's processes of every open connection: for the client the connection drops.
    // With `stopping`, the listening server is stopped first, so that no attempt reaches it.
    void killSessions(bool stopping = false) {
        if (server->pid() <= 1) return;
        const auto sessions = server->connectionProcesses();
        if (stopping) server->stop();
        for (const pid_t pid : sessions)
            if (pid > 1) ::kill(pid, SIGKILL);
    }
    bool seriesWaits(filekitcore::ClockDuration delay) {
        return runUntil([&] { return clock.waitForSleeperUntil(clock.now() + delay, 5ms); });
    }
    // Attempts that ended in failure, by the connect trail.
    std::size_t failures() const {
        std::lock_guard guard(trail->lock);
        return std::ranges::count_if(trail->lines, [](const auto& l) { return l.find("Fehler nach") != std::string::npos; });
    }
    static bool groupGone(std::int32_t group) {
        return std::ranges::none_of(test::processes(), [&](const auto& p) { return p.second.group == group; });
    }

    std::vector<filekitcore::SFTPConnectionID> connectedIDs;
};

TEST_F(ConnectionManagerServerLossTest, KilledSessionAndRestartedServerComeBackUnderTheSameId) {
    const auto id = up();
    const auto firstSSH = manager->processGroups()->snapshot();
    killSessions();
    ASSERT_TRUE(runUntil([&] { return connectedIDs.size() == 2 && state(id) == ConnectionState::connected(); }))
        << server->log();
    EXPECT_EQ(invocations.size(), 2u);

    // The server goes away and comes back while the series waits for its second attempt.
    killSessions(true);
    ASSERT_TRUE(seriesWaits(2s));
    EXPECT_EQ(state(id), ConnectionState::reconnecting(1));
    ASSERT_TRUE(server->restart());
    clock.advance(2s);
    ASSERT_TRUE(runUntil([&] { return connectedIDs.size() == 3 && state(id) == ConnectionState::connected(); }))
        << server->log();
    EXPECT_EQ(connectedIDs, (std::vector{id, id, id}));
    EXPECT_EQ(manager->connections().size(), 1u);
    for (const auto group : firstSSH) EXPECT_TRUE(runUntil([&] { return groupGone(group); }));
}

TEST_F(ConnectionManagerServerLossTest, ServerGoneForGoodEndsLostAfterFiveAttempts) {
    const auto id = up();
    killSessions(true);
    // The clock moves only while the series waits towards its next attempt (other waits on the
    // clock, a relay's registration among them, do not count): every attempt started has failed
    // and no ssh runs.
    const auto start = clock.now();
    for (const auto delay : RemoteFSLimits::reconnectDelays) {
        if (delay <= filekitcore::ClockDuration::zero()) continue;
        const auto next = clock.now() + delay;
        ASSERT_TRUE(runUntil([&] {
            return failures() + 1 == invocations.size() && manager->processGroups()->snapshot().empty() &&
                   clock.waitForSleeperUntil(next, std::chrono::milliseconds(0));
        })) << invocations.size() << " ssh started";
        clock.advance(delay);
    }
    ASSERT_TRUE(runUntil([&] { return state(id).kind() == ConnectionState::Kind::lost; }))
        << invocations.size() << " ssh started";
    EXPECT_EQ(clock.now() - start, 47s);
    EXPECT_EQ(invocations.size(), 6u);
    EXPECT_EQ(state(id), ConnectionState::lost(SSHConnectFailure::connectionRefused()));
    EXPECT_TRUE(runUntil([&] { return manager->processGroups()->snapshot().empty(); }));
}

TEST_F(ConnectionManagerServerLossTest, DisconnectReturnsBeforeSshHasEndedAndTheTeardownFollows) {
    const auto id = up();
    const auto groups = manager->processGroups()->snapshot();
    ASSERT_EQ(groups.size(), 1u);
    // A stopped ssh cannot end before the teardown's grace is over, so the teardown is surely
    // still running when the disconnect answers; the kill after the grace ends it all the same.
    ASSERT_EQ(::kill(-groups[0], SIGSTOP), 0);
    std::optional<std::size_t> teardownsAtReturn;
    manager->disconnect(id, [&](auto) { teardownsAtReturn = manager->teardownCount(); });
    ASSERT_TRUE(runUntil([&] { return teardownsAtReturn.has_value(); }));
    EXPECT_EQ(*teardownsAtReturn, 1u);
    EXPECT_EQ(state(id), ConnectionState::closed());
    EXPECT_EQ(manager->remoteFileSystem(id), nullptr);
    ASSERT_TRUE(runUntil([&] { return manager->teardownCount() == 0; }));
    EXPECT_TRUE(manager->processGroups()->snapshot().empty());
    EXPECT_TRUE(groupGone(groups[0]));
}

TEST_F(ConnectionManagerServerLossTest, ShutdownAllEndsEverySshOfThreeConnections) {
    // Two more servers that take the same user key and whose host keys the client knows.
    std::vector<std::unique_ptr<SSHServer>> others;
    for (int i = 0; i < 2; ++i) {
        auto other = SSHServer::start();
        ASSERT_TRUE(other) << other.error();
        test::writeWholeFile((*other)->folder() + "/authorized_keys", test::readWholeFile(server->userKey() + ".pub"));
        std::ofstream(server->knownHosts(), std::ios::app)
            << "\n" << (*other)->hostEntryName() << " " << (*other)->hostPublicKey();
        others.push_back(std::move(*other));
    }
    const std::vector<std::optional<int>> ports{std::nullopt, others[0]->port(), others[1]->port()};
    std::vector<std::shared_ptr<std::optional<Result>>> slots;
    for (const auto& port : ports) slots.push_back(connect(*manager, keyLogin(std::nullopt, port)));
    ASSERT_TRUE(runUntil([&] { return std::ranges::all_of(slots, [](const auto& s) { return s->has_value(); }); }));
    for (const auto& slot : slots) ASSERT_TRUE(slot->value()) << slot->value().error().describe();
    const auto groups = manager->processGroups()->snapshot();
    ASSERT_EQ(groups.size(), 3u);

    bool done = false;
    manager->shutdownAll(RemoteFSLimits::shutdownGrace, [&] { done = true; });
    ASSERT_TRUE(runUntil([&] { return done; }));
    EXPECT_TRUE(manager->processGroups()->snapshot().empty());
    for (const auto group : groups) EXPECT_TRUE(groupGone(group)) << group;
    for (const auto& c : manager->connections()) EXPECT_EQ(c.state, ConnectionState::closed());
    manager->killRemainingProcessGroups();  // nothing left to signal
}

// A key with a passphrase: the user types it for the first connect; an unattended attempt may not
// ask, so the series after a loss ends at once, and says so.
TEST_F(ConnectionManagerServerLossTest, UnattendedAttemptWithAPassphraseKeyEndsTheSeriesAsLost) {
    const auto key = server->userKey();
    ASSERT_EQ(std::system(("/usr/bin/ssh-keygen -q -p -P '' -N 'phrase' -f '" + key + "' >/dev/null 2>&1").c_str()), 0);
    presenter->autoAnswer = [](const AskpassPrompt& prompt) {
        return prompt.as<AskpassPrompt::Passphrase>() ? AskpassReply::answer(testing::secretOf("phrase"), false)
                                                      : AskpassReply::cancel();
    };
    const auto id = up();
    ASSERT_EQ(presenter->shown.size(), 1u);
    std::vector<ConnectionState> states;
    auto watching = manager->observeConnections([&](const auto& list) {
        for (const auto& c : list)
            if (c.id == id) states.push_back(c.state);
    });
    killSessions();
    ASSERT_TRUE(runUntil([&] { return state(id).kind() == ConnectionState::Kind::lost; }))
        << static_cast<int>(state(id).kind()) << " after " << invocations.size() << " ssh\n" << server->log();
    const auto ended = state(id);
    const auto* lost = ended.as<ConnectionState::Lost>();
    ASSERT_TRUE(lost);
    EXPECT_EQ(lost->failure.kind(), SSHConnectFailure::Kind::authenticationFailed) << lost->failure.describe();
    EXPECT_EQ(invocations.size(), 2u);
    EXPECT_EQ(presenter->shown.size(), 1u);  // the unattended attempt asked nothing
    ASSERT_FALSE(states.empty());
    EXPECT_EQ(states.front(), ConnectionState::reconnecting(1));
    EXPECT_EQ(states.back(), ended);
    EXPECT_TRUE(runUntil([&] { return manager->processGroups()->snapshot().empty(); }));
}

// A host key that changed while the connection was down ends the series at the attempt that
// meets it, with the change shown once; a host key no longer known is not asked about without
// the user, and that ends the series as well.
TEST_F(ConnectionManagerServerLossTest, AChangedOrUnknownHostKeyEndsTheSeriesAsLost) {
    const auto id = up();
    killSessions(true);
    ASSERT_TRUE(seriesWaits(2s));
    ASSERT_TRUE(server->restartWithNewHostKey());
    clock.advance(2s);
    ASSERT_TRUE(runUntil([&] { return state(id).kind() == ConnectionState::Kind::lost; })) << server->log();
    const auto changed = state(id);
    const auto* lost = changed.as<ConnectionState::Lost>();
    ASSERT_TRUE(lost);
    EXPECT_EQ(lost->failure.kind(), SSHConnectFailure::Kind::hostKeyChanged) << lost->failure.describe();
    EXPECT_EQ(presenter->changes.size(), 1u);
    EXPECT_EQ(invocations.size(), 3u);

    // Trusted again, up again; then the key is forgotten and the connection drops.
    server->trustHostKey();
    bool revived = false;
    manager->reconnect(id, [&](auto result) { revived = result.has_value(); });
    ASSERT_TRUE(runUntil([&] { return revived && state(id) == ConnectionState::connected(); })) << server->log();
    server->trustHostKey(false);
    const auto asked = presenter->shown.size();
    killSessions();
    ASSERT_TRUE(runUntil([&] { return state(id).kind() == ConnectionState::Kind::lost; })) << server->log();
    EXPECT_EQ(presenter->shown.size(), asked);
    EXPECT_EQ(invocations.size(), 5u);
    EXPECT_EQ(test::readWholeFile(server->knownHosts()), "");
}

class ConnectionManagerPasswordTest : public ConnectionManagerServerTest {
protected:
    void SetUp() override {
        start({.sftpSubsystem = true, .extraConfig = {"PasswordAuthentication yes"}, .rootPassword = "t0p-secret"});
        if (IsSkipped()) return;
        makeManager(server->isolation({"PubkeyAuthentication=no", "NumberOfPasswordPrompts=3"}));
    }
};

TEST_F(ConnectionManagerPasswordTest, PasswordFromTheKeyringLogsIn) {
    ASSERT_TRUE(keyring->setPassword(*testing::secretOf("t0p-secret"), rootAccount()));
    auto opened = connected(*manager, rootLogin());
    ASSERT_TRUE(opened) << opened.error().describe() << "\n" << server->log();
    EXPECT_EQ(opened->posix(), "/root");
    EXPECT_TRUE(presenter->shown.empty());
    EXPECT_TRUE(runUntil([&] { return manager->isHeldByQuickConnection(rootAccount()); }));
}

TEST_F(ConnectionManagerPasswordTest, WrongStoredPasswordAsksAgainAndTheTypedOneIsKeptAfterSuccess) {
    ASSERT_TRUE(keyring->setPassword(*testing::secretOf("outdated"), rootAccount()));
    presenter->autoAnswer = [](const AskpassPrompt&) {
        return AskpassReply::answer(testing::secretOf("t0p-secret"), true);
    };
    auto opened = connected(*manager, rootLogin());
    ASSERT_TRUE(opened) << opened.error().describe() << "\n" << server->log();
    ASSERT_EQ(presenter->shown.size(), 1u);
    EXPECT_EQ(presenter->shown[0].attempt, 2);
    EXPECT_TRUE(presenter->shown[0].savedPasswordRejected);
    ASSERT_TRUE(runUntil([&] {
        auto stored = keyring->password(rootAccount(), false);
        return stored && testing::textOf(*stored) == "t0p-secret";
    }));
}

}  // namespace ZORVIK_UNITY_ID
}  // namespace zorvik::remotefs
