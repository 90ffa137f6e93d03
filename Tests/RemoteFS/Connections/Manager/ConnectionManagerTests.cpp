// The connection manager over ssh -G answered by the test and sessions that talk to a real
// sftp-server over pipes: sharing, resolving, prompts and passwords, deadlines and failures.

#include "RemoteFS/Connections/Manager/ConnectionManagerFixture.h"

#include "RemoteFS/Backend/RemoteFS.h"
#include "RemoteFS/RemoteFSLimits.h"
#include "RemoteFS/Support/TempFolder.h"

#include <gtest/gtest.h>

#include <fstream>

#include <filesystem>

#include <pwd.h>
#include <unistd.h>

namespace zorvik::remotefs {
namespace ZORVIK_UNITY_ID {

using namespace std::chrono_literals;
using filekitcore::ConnectionState;
using filekitcore::FSEndpoint;
using filekitcore::HostKeyChange;
using filekitcore::KnownHostsLocation;
using filekitcore::SSHConnectFailure;
using filekitcore::Uuid;

std::string localUser() {
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found) return {};
    return found->pw_name;
}

AskpassPrompt passwordPrompt(std::string account) { return {AskpassPrompt::Password{std::move(account)}}; }
AskpassPrompt hostKeyPrompt() { return {AskpassPrompt::HostKeyNew{HostKeyQuestion::parsing("[nas]:22 new key")}}; }

class ConnectionManagerTest : public testing::ConnectionManagerFixture {
protected:
    void SetUp() override {
        if (::access(test::sftpServerPath, X_OK) != 0) GTEST_SKIP() << "sftp-server is not installed";
    }

    ConnectionProfile profile(const std::string& host, std::vector<std::string> keys = {}) {
        ConnectionProfile p;
        p.id = Uuid::random();
        p.name = host;
        p.host = host;
        if (!keys.empty()) p.identityFile = keys.front();
        return p;
    }

    // A transport held until the test releases it, so that the test's questions come first.
    std::shared_ptr<testing::HeldTransport> held;
    void holdTransports() {
        transport = [this](const SSHInvocation&) {
            held = std::make_shared<testing::HeldTransport>(std::make_shared<test::ChildSFTPTransport>());
            return held;
        };
    }
};

// ---- Sharing

TEST_F(ConnectionManagerTest, RequestsOfDifferentKindsWithOneTargetShareOneConnection) {
    manager = makeManager();
    int connectedCalls = 0;
    std::optional<std::string> sourceInside;
    manager->setOnConnected([&](const filekitcore::SFTPConnectionID& id) {
        ++connectedCalls;
        sourceInside = manager->serverSource(id);
    });
    // The alias prints the same target as the quick address.
    sshG = [](const Args& arguments) {
        return printed({"-l", "Tester", "-p", "2222", "--", arguments.back() == "nas-alias" ? "NAS" : arguments.back()});
    };
    auto first = connect(*manager, quick("NAS"));
    auto second = connect(*manager, ConnectRequest::sshConfigHost("nas-alias"));
    ASSERT_TRUE(runUntil([&] { return first->has_value() && second->has_value(); }));
    ASSERT_TRUE(first->value()) << first->value().error().describe();
    ASSERT_TRUE(second->value()) << second->value().error().describe();
    EXPECT_EQ(invocations.size(), 1u);
    ASSERT_EQ(manager->connections().size(), 1u);
    const auto& summary = manager->connections().front();
    EXPECT_EQ(summary.state, ConnectionState::connected());
    EXPECT_EQ(first->value()->endpoint(), FSEndpoint::sftp(summary.id));
    EXPECT_EQ(connectedCalls, 1);
    // The host name lower-cased, nothing else.
    EXPECT_EQ(sourceInside, "sftp://Tester@nas:2222");
    EXPECT_EQ(manager->serverHostKeys(summary.id), std::set<std::string>{"ssh-ed25519 AAAAtest"});
    EXPECT_TRUE(manager->remoteFileSystem(summary.id));
    EXPECT_FALSE(manager->processGroups()->snapshot().empty());
}

// HOME is not the account's home, so ssh would not read the ssh configuration the hosts are listed
// from: ssh -G and the connection's ssh are both told of it with -F, and of nothing else.
TEST_F(ConnectionManagerTest, TheListedSSHConfigReachesEverySshWhereSshWouldNotReadIt) {
    const std::string config = (temp.path() / "config").string();
    std::ofstream(config) << "Host nas-alias\n  HostName nas\n";
    manager = makeManager(std::nullopt, config);
    const auto result = connected(*manager, ConnectRequest::sshConfigHost("nas-alias"));
    ASSERT_TRUE(result) << result.error().describe();
    ASSERT_EQ(launched.size(), 1u);
    ASSERT_GE(launched[0].size(), 3u);
    EXPECT_EQ(Args(launched[0].begin(), launched[0].begin() + 3), Args({"-F", config, "-G"}));
    ASSERT_EQ(invocations.size(), 1u);
    const auto arguments = invocations[0].arguments();
    EXPECT_EQ(Args(arguments.begin(), arguments.begin() + 4), Args({"-F", config, "-e", "none"}));
    // Not a sealed client: the agent stays reachable.
    EXPECT_TRUE(sshGEnvironment.contains("SSH_AUTH_SOCK"));
}

// A connection made through an ssh alias is known under the host the alias resolves to, which
// is the host ssh names when it asks for the password.
TEST_F(ConnectionManagerTest, AnAliasConnectionsTargetHostIsTheHostItResolvesTo) {
    manager = makeManager();
    sshG = [](const Args& arguments) {
        return printed({"--", arguments.back() == "nas-alias" ? "nas.example" : arguments.back()});
    };
    const auto result = connected(*manager, ConnectRequest::sshConfigHost("nas-alias"));
    ASSERT_TRUE(result) << result.error().describe();
    ASSERT_EQ(manager->connections().size(), 1u);
    const auto& summary = manager->connections().front();
    EXPECT_EQ(summary.label.host, "nas-alias");
    EXPECT_EQ(manager->targetHostNames(summary.id), std::set<std::string>{"nas.example"});
    EXPECT_TRUE(manager->targetHostNames(filekitcore::SFTPConnectionID()).empty());
}

TEST_F(ConnectionManagerTest, IdentityFilesInAnotherOrderMakeAnotherConnection) {
    sshG = [](const Args& arguments) {
        const bool swapped = std::ranges::any_of(arguments, [](const auto& a) { return a.ends_with("swapped"); });
        auto output = printed({"--", "nas"});
        std::string text(output.stdoutBytes.begin(), output.stdoutBytes.end());
        text += swapped ? "identityfile /k/b\nidentityfile /k/a\n" : "identityfile /k/a\nidentityfile /k/b\n";
        output.stdoutBytes.assign(text.begin(), text.end());
        return output;
    };
    manager = makeManager();
    auto a = profile("nas");
    auto b = profile("nas");
    b.jumpHost = std::nullopt;
    b.identityFile = "/k/swapped";
    EXPECT_TRUE(connected(*manager, ConnectRequest::unsaved(a)));
    EXPECT_TRUE(connected(*manager, ConnectRequest::unsaved(b)));
    EXPECT_EQ(manager->connections().size(), 2u);
    EXPECT_EQ(invocations.size(), 2u);
}

TEST_F(ConnectionManagerTest, SeventeenthTargetIsRefusedWhileTheSixteenStillJoin) {
    manager = makeManager();
    std::vector<std::shared_ptr<std::optional<Result>>> slots;
    for (int i = 0; i < 16; ++i) slots.push_back(connect(*manager, quick("host" + std::to_string(i))));
    ASSERT_TRUE(runUntil([&] { return std::ranges::all_of(slots, [](const auto& s) { return s->has_value(); }); }));
    for (const auto& slot : slots) ASSERT_TRUE(slot->value());

    const auto launchedBefore = launched.size();
    EXPECT_EQ(connected(*manager, quick("host16")), std::unexpected(SSHConnectFailure::tooManyConnections()));
    EXPECT_EQ(launched.size(), launchedBefore + 1);  // resolved, then refused before anything started
    EXPECT_EQ(invocations.size(), 16u);
    EXPECT_TRUE(connected(*manager, quick("host3")));
    EXPECT_EQ(manager->connections().size(), 16u);
}

// ---- Resolving

TEST_F(ConnectionManagerTest, RefusedRequestValuesFailBeforeSshRuns) {
    manager = makeManager();
    struct Case {
        ConnectionProfile profile;
        const char* text;
    };
    auto withPort = [&](int port) {
        auto p = profile("nas");
        p.port = port;
        return p;
    };
    auto withUser = profile("nas");
    withUser.user = "-oProxyCommand=x";
    auto withKey = profile("nas", {"relative/key"});
    auto withJump = profile("nas");
    withJump.jumpHost = "a,,b";
    const std::vector<Case> cases{{profile("-oProxyCommand=x"), "Zorvik: invalid host"},
                                  {withUser, "Zorvik: invalid user"},
                                  {withPort(0), "Zorvik: invalid port"},
                                  {withPort(65536), "Zorvik: invalid port"},
                                  {withKey, "Zorvik: invalid key file"},
                                  {withJump, "Zorvik: invalid jump host"}};
    for (const auto& c : cases) {
        EXPECT_EQ(connected(*manager, ConnectRequest::unsaved(c.profile)),
                  std::unexpected(SSHConnectFailure::sshExited(64, c.text)))
            << c.text;
    }
    EXPECT_EQ(connected(*manager, ConnectRequest::profile(Uuid::random())),
              std::unexpected(SSHConnectFailure::sshExited(64, "Zorvik: unknown profile")));
    EXPECT_TRUE(launched.empty());
    EXPECT_TRUE(manager->connections().empty());
    EXPECT_TRUE(connected(*manager, ConnectRequest::unsaved(withPort(65535))));
}

TEST_F(ConnectionManagerTest, SshGArgumentsAndEnvironment) {
    manager = makeManager();
    ASSERT_TRUE(connected(*manager, ConnectRequest::sshConfigHost("nas")));
    auto p = profile("box", {"~/.ssh/id_box"});
    p.user = "anna";
    p.port = 2200;
    p.jumpHost = "gate";
    ASSERT_TRUE(connected(*manager, ConnectRequest::unsaved(p)));
    ASSERT_EQ(launched.size(), 3u);
    EXPECT_EQ(launched[0], (Args{"-G", "--", "nas"}));
    EXPECT_EQ(launched[1], (Args{"-G", "-l", "anna", "-p", "2200", "-i", "/home/tester/.ssh/id_box", "-J", "gate",
                                 "--", "box"}));
    // The jump host's own way is asked of its configuration as well.
    EXPECT_EQ(launched[2], (Args{"-G", "--", "gate"}));
    // The alias takes the local account as its fallback user: ssh -G printed "tester" here.
    EXPECT_FALSE(sshGEnvironment.contains("SSH_ASKPASS"));
    EXPECT_FALSE(sshGEnvironment.contains("SSH_ASKPASS_REQUIRE"));
    EXPECT_FALSE(sshGEnvironment.contains("SSH_ASKPASS_PROMPT"));
    EXPECT_FALSE(sshGEnvironment.contains("ZVIK_ASKPASS_SOCKET"));
    EXPECT_FALSE(sshGEnvironment.contains("ZVIK_ASKPASS_TOKEN"));
    EXPECT_TRUE(sshGEnvironment.contains("SSH_AUTH_SOCK"));  // kept without an isolation
    EXPECT_EQ(sshGEnvironment.at("PATH"), "/usr/bin:/bin");

    // The relay's environment reaches the transport factory.
    ASSERT_FALSE(environments.empty());
    EXPECT_EQ(environments[0].socketPath, bridge->socketPath());
    EXPECT_EQ(environments[0].token, "token-1");
}

TEST_F(ConnectionManagerTest, AnIsolationPrecedesTheArgumentsAndDropsTheAgent) {
    manager = makeManager(SSHClientIsolation{"/t/config", "/t/known_hosts", {"IdentityAgent=none"}});
    ASSERT_TRUE(connected(*manager, ConnectRequest::sshConfigHost("nas")));
    EXPECT_EQ(launched.at(0), (Args{"-F", "/t/config", "-o", "UserKnownHostsFile=/t/known_hosts", "-o",
                                    "IdentityAgent=none", "-G", "--", "nas"}));
    EXPECT_FALSE(sshGEnvironment.contains("SSH_AUTH_SOCK"));
}

TEST_F(ConnectionManagerTest, FailingSshGIsTheAnswerWhenStrictAndForcesHostKeyQuestionsOtherwise) {
    manager = makeManager();
    struct Case {
        std::function<SSHGOutput(const Args&)> output;
        bool spawnFails;
        SSHConnectFailure strict;
    };
    const std::vector<Case> cases{
        {[](const Args&) { return SSHGOutput{{}, 255, "Bad configuration option", false}; }, false,
         SSHConnectFailure::sshExited(255, "Bad configuration option")},
        {[](const Args&) {
             const std::string text = "user x\n";
             return SSHGOutput{{text.begin(), text.end()}, 0, {}, false};
         },
         false, SSHConnectFailure::sshExited(65, "Zorvik: ssh -G output unusable")},
        {&printed, true, SSHConnectFailure::sshExited(127, "Zorvik: /usr/bin/ssh could not be started")},
    };
    for (const auto& c : cases) {
        sshG = c.output;
        sshGSpawnFails = c.spawnFails;
        std::optional<std::expected<ConnectionTarget, SSHConnectFailure>> target;
        manager->resolveTarget(quick("nas", 2222), [&](auto r) { target = std::move(r); });
        ASSERT_TRUE(runUntil([&] { return target.has_value(); }));
        EXPECT_EQ(*target, std::unexpected(c.strict));

        // Leniently the entered values connect, and ssh is told to ask about host keys.
        invocations.clear();
        ASSERT_TRUE(connected(*manager, quick("nas", 2222 + static_cast<int>(&c - cases.data()))));
        ASSERT_EQ(invocations.size(), 1u);
        EXPECT_TRUE(invocations[0].overrideStrictHostKeyChecking());
        EXPECT_EQ(invocations[0].target().user, localUser());
    }
}

TEST_F(ConnectionManagerTest, RelaxedHostKeyCheckingIsForcedBackToAsk) {
    std::string more = "stricthostkeychecking false\n";
    sshG = [&more](const Args& arguments) {
        auto output = printed(arguments);
        if (arguments.back() != "gate") output.stdoutBytes.insert(output.stdoutBytes.end(), more.begin(), more.end());
        return output;
    };
    manager = makeManager();
    ASSERT_TRUE(connected(*manager, quick("nas")));
    ASSERT_EQ(invocations.size(), 1u);
    EXPECT_TRUE(invocations[0].overrideStrictHostKeyChecking());
    EXPECT_EQ(invocations[0].jumpHost(), std::nullopt);

    // A jump host of the configuration is named explicitly, so that its hop is asked as well.
    more += "proxyjump anna@gate:2200\n";
    const auto files = connected(*manager, quick("files"));
    ASSERT_TRUE(files) << files.error().describe();
    ASSERT_EQ(invocations.size(), 2u);
    EXPECT_EQ(invocations[1].jumpHost(), "anna@gate:2200");
    EXPECT_TRUE(invocations[1].jumpProxyCommand());
    // So it is when checking is not relaxed: the hop is checked as the target resolved it, not as
    // the hop's own configuration may say.
    more = "stricthostkeychecking true\nproxyjump anna@gate:2200\n";
    ASSERT_TRUE(connected(*manager, quick("backup")));
    ASSERT_EQ(invocations.size(), 3u);
    EXPECT_EQ(invocations[2].jumpHost(), "anna@gate:2200");
    EXPECT_FALSE(invocations[2].overrideStrictHostKeyChecking());
    EXPECT_EQ(invocations[2].hopHostKeyChecking(), "yes");
    // One the invocation cannot take is refused as the request's own would be.
    more = "stricthostkeychecking no\nproxyjump gate;id\n";
    EXPECT_EQ(connected(*manager, quick("other")),
              std::unexpected(SSHConnectFailure::sshExited(64, "Zorvik: invalid jump host")));
}

TEST(ConnectionManagerStatics, KnownHostsFileLists) {
    const auto users = ConnectionManager::knownHostsFiles("~/.ssh/a  /etc/b relative", std::nullopt);
    ASSERT_EQ(users.size(), 2u);
    EXPECT_TRUE(users.contains("/etc/b"));
    EXPECT_EQ(std::ranges::count_if(users, [](const auto& f) { return f.ends_with("/.ssh/a") && f.starts_with("/"); }), 1);

    const SSHClientIsolation isolation{std::nullopt, "/t/known", {}};
    EXPECT_EQ(ConnectionManager::knownHostsFiles(std::nullopt, isolation), std::set<std::string>{"/t/known"});
    EXPECT_EQ(ConnectionManager::knownHostsFiles("", std::nullopt).size(), 2u);
    EXPECT_EQ(ConnectionManager::globalKnownHostsFiles(std::nullopt, std::nullopt),
              (std::set<std::string>{"/etc/ssh/ssh_known_hosts", "/etc/ssh/ssh_known_hosts2"}));
    EXPECT_TRUE(ConnectionManager::globalKnownHostsFiles(std::nullopt, isolation).empty());
    EXPECT_EQ(ConnectionManager::globalKnownHostsFiles("/g/a  rel", isolation), (std::set<std::string>{"/g/a", "rel"}));
}

TEST(ConnectionManagerStatics, TildeExpansion) {
    EXPECT_EQ(ConnectionManager::expandTilde("~", "/Users/a/"), "/Users/a");
    EXPECT_EQ(ConnectionManager::expandTilde("~/k", "/"), "//k");
    EXPECT_EQ(ConnectionManager::expandTilde("~other/k", "/home/a"), "~other/k");
}

TEST(ConnectionManagerStatics, AttachingNeedsTheSameHostUserPortAndPasswordWish) {
    ConnectionProfile p;
    p.host = "nas";
    p.user = "anna";
    EXPECT_TRUE((ProfileTarget{"nas", "anna", std::nullopt, false}.allowsAttach(p)));
    EXPECT_FALSE((ProfileTarget{"nas", "anna", std::nullopt, true}.allowsAttach(p)));
    EXPECT_FALSE((ProfileTarget{"nas", "anna", 22, false}.allowsAttach(p)));
    p.savesPassword = true;
    EXPECT_TRUE((ProfileTarget{"nas", "anna", std::nullopt, true}.allowsAttach(p)));
}

// ---- Failure mapping

TEST(ConnectionManagerStatics, OverridesDecideBeforeErrorsAndTerminations) {
    using O = AttemptOverride;
    const auto refused = TransportTermination::failed(SSHConnectFailure::connectionRefused());
    const filekitcore::AnyError violation = SFTPSessionError::protocolViolation("bad");
    const filekitcore::AnyError closed = SFTPSessionError::connectionClosed();
    struct Case {
        filekitcore::AnyError error;
        std::optional<O> override;
        TransportTermination termination;
        SSHConnectFailure expected;
    };
    const std::vector<Case> cases{
        {violation, O::cancelledByUser, refused, SSHConnectFailure::cancelledByUser()},
        {violation, O::promptTimedOut, refused, SSHConnectFailure::promptTimedOut()},
        {violation, O::deadline, refused, SSHConnectFailure::timedOut()},
        {violation, std::nullopt, refused, SSHConnectFailure::protocolViolation()},
        {SFTPSessionError::versionUnsupported(2), std::nullopt, refused, SSHConnectFailure::sftpVersionUnsupported(2)},
        {SFTPSessionError::timedOut(), std::nullopt, refused, SSHConnectFailure::timedOut()},
        {closed, std::nullopt, refused, SSHConnectFailure::connectionRefused()},
        {closed, std::nullopt, TransportTermination::clean(), SSHConnectFailure::connectionClosed()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ConnectionManager::failure(c.error, c.override, c.termination), c.expected) << c.expected.describe();
}

TEST(ConnectionManagerStatics, TrustedKeepsOnlyOffendingEntriesOfTheUserFiles) {
    const HostKeyChange change{"nas", 22, "ED25519", "SHA256:x",
                               {{"~/.ssh/known_hosts", 3}, {"/etc/ssh/ssh_known_hosts", 1}, {"/u/other", 7}}};
    const std::set<std::string> users{"/home/a/.ssh/known_hosts", "/u/other"};
    const auto kept = ConnectionManager::trusted(change, users, "/home/a");
    EXPECT_EQ(kept.offending, (std::vector<KnownHostsLocation>{{"~/.ssh/known_hosts", 3}, {"/u/other", 7}}));
    EXPECT_EQ(ConnectionManager::trusted(change, {"/home/a/.ssh/known_hosts", "/etc/ssh/ssh_known_hosts", "/u/other"},
                                         "/home/a"),
              change);
    EXPECT_TRUE(ConnectionManager::trusted(change, {}, "/home/a").offending.empty());
}

// ---- Attempts

TEST_F(ConnectionManagerTest, AFailedFirstAttemptLeavesNothingAndItsJoinerFailsAlike) {
    transport = [this](const SSHInvocation&) {
        held = std::make_shared<testing::HeldTransport>(std::make_shared<test::ChildSFTPTransport>(
            "/bin/sh", std::vector<std::string>{"-c", "printf 'garbage!garbage!'; sleep 5"}));
        return held;
    };
    manager = makeManager();
    auto first = connect(*manager, quick("nas"));
    auto joiner = connect(*manager, ConnectRequest::sshConfigHost("nas"));
    // Both requests resolve on their own: the attempt fails only once the later one has joined it
    // (its resolution can be back after the attempt started, and joins only then).
    ASSERT_TRUE(runUntil([&] {
        std::lock_guard guard(lock);
        return launched.size() == 2 && held != nullptr && manager->joinerCount() == 1;
    }));
    held->release();
    ASSERT_TRUE(runUntil([&] { return first->has_value() && joiner->has_value(); }));
    EXPECT_EQ(**first, std::unexpected(SSHConnectFailure::protocolViolation()));
    EXPECT_EQ(**joiner, std::unexpected(SSHConnectFailure::protocolViolation()));
    EXPECT_EQ(invocations.size(), 1u);
    EXPECT_TRUE(manager->connections().empty());
    EXPECT_TRUE(runUntil([&] { return manager->processGroups()->snapshot().empty(); }));
    EXPECT_FALSE(bridge->isRegistered("token-1"));
}

// The owner's queue, counting what is posted to it once the owner has let it go.
class OwnersQueue final : public filekitcore::MainQueue {
public:
    explicit OwnersQueue(filekitcore::MainQueue& inner) : inner_(inner) {}
    void post(std::function<void()> fn) override {
        if (gone_) return void(++late_);
        inner_.post(std::move(fn));
    }
    void close() { gone_ = true; }
    int late() const { return late_; }

private:
    filekitcore::MainQueue& inner_;
    std::atomic<bool> gone_{false};
    std::atomic<int> late_{0};
};

TEST_F(ConnectionManagerTest, AnEndedManagerThatOthersStillHoldNeverReachesItsOwnersQueueAgain) {
    // The file systems' router holds the manager too and may let go of it last, on any thread,
    // after the owner and its queue are gone.
    holdTransports();
    OwnersQueue owners(queue);
    managerQueue = &owners;
    manager = makeManager();
    std::shared_ptr<filekitcore::RemoteBackendRegistry> router = manager;
    auto slot = connect(*manager, quick("nas"));
    EXPECT_TRUE(runUntil([&] { return held != nullptr; }));  // its handshake waits on a worker

    manager->end();
    manager.reset();
    owners.close();
    router.reset();
    EXPECT_EQ(owners.late(), 0);
    queue.drain();
    EXPECT_FALSE(slot->has_value());  // no continuation of an ended manager runs
}

TEST_F(ConnectionManagerTest, BridgeThatCannotBeMadeFailsWith71AndIsTriedAgain) {
    bridgeFails = true;
    manager = makeManager();
    EXPECT_EQ(connected(*manager, quick("nas")),
              std::unexpected(SSHConnectFailure::sshExited(71, "Zorvik: askpass socket not available")));
    EXPECT_TRUE(invocations.empty());
    bridgeFails = false;
    EXPECT_TRUE(connected(*manager, quick("nas")));
}

TEST_F(ConnectionManagerTest, ServerThatNeverAnswersTimesOutAfterThirtySecondsOfAttemptTime) {
    transport = [](const SSHInvocation&) {
        return std::make_shared<test::ChildSFTPTransport>("/bin/sleep", std::vector<std::string>{"60"});
    };
    manager = makeManager();
    auto slot = connect(*manager, quick("nas"));
    // The attempt deadline sleeps on the attempt clock, over the manager's, which has not moved.
    ASSERT_TRUE(runUntil([&] { return clock.waitForSleeperUntil(clock.now() + RemoteFSLimits::connectDeadline, 20ms); }));
    clock.advance(29s);
    queue.drain();
    EXPECT_FALSE(slot->has_value());
    clock.advance(1s);
    ASSERT_TRUE(runUntil([&] { return slot->has_value(); }));
    EXPECT_EQ(**slot, std::unexpected(SSHConnectFailure::timedOut()));
}

TEST_F(ConnectionManagerTest, HostNotFoundIsTriedOnceMoreAfterTwoSeconds) {
    int made = 0;
    transport = [&](const SSHInvocation&) {
        ++made;
        return std::make_shared<testing::EndedTransport>(SSHConnectFailure::hostNotFound("nas.invalid"));
    };
    manager = makeManager();
    auto slot = connect(*manager, quick("nas.invalid"));
    ASSERT_TRUE(runUntil(
        [&] { return clock.waitForSleeperUntil(clock.now() + RemoteFSLimits::localNetworkRetryDelay, 50ms); }));
    EXPECT_EQ(made, 1);
    clock.advance(RemoteFSLimits::localNetworkRetryDelay);
    ASSERT_TRUE(runUntil([&] { return slot->has_value(); }));
    EXPECT_EQ(made, 2);
    EXPECT_EQ(**slot, std::unexpected(SSHConnectFailure::hostNotFound("nas.invalid")));
}

TEST_F(ConnectionManagerTest, CancelDuringTheRetryPauseEndsAtOnce) {
    transport = [](const SSHInvocation&) {
        return std::make_shared<testing::EndedTransport>(SSHConnectFailure::hostUnreachable());
    };
    manager = makeManager();
    OperationHandle handle;
    auto slot = connect(*manager, quick("nas"), false, &handle);
    ASSERT_TRUE(runUntil([&] { return clock.waitForSleeperUntil(clock.now() + RemoteFSLimits::localNetworkRetryDelay, 50ms); }));
    handle.cancel();
    ASSERT_TRUE(runUntil([&] { return slot->has_value(); }));
    EXPECT_EQ(**slot, std::unexpected(SSHConnectFailure::cancelledByUser()));
    EXPECT_EQ(invocations.size(), 1u);
    EXPECT_TRUE(manager->connections().empty());
}

TEST_F(ConnectionManagerTest, StartPathsResolveOrFallBackToTheHome) {
    test::TempFolder folder;
    std::filesystem::create_directory(folder.path() + "/docs");
    // sftp-server's home is its working folder.
    transport = [&](const SSHInvocation&) {
        return std::make_shared<test::ChildSFTPTransport>(
            "/bin/sh", std::vector<std::string>{"-c", "cd \"$0\" && exec /usr/lib/openssh/sftp-server -e", folder.path()});
    };
    manager = makeManager();
    auto opened = connected(*manager, quickPath("sftp://nas/~/docs"));
    ASSERT_TRUE(opened) << opened.error().describe();
    EXPECT_EQ(opened->posix(), folder.path() + "/docs");

    // A joiner whose path does not exist gets the home; the summary keeps the path it asked for.
    auto joined = connected(*manager, quickPath("sftp://nas/missing/folder"));
    ASSERT_TRUE(joined);
    EXPECT_EQ(joined->posix(), folder.path());
    ASSERT_EQ(manager->connections().size(), 1u);
    EXPECT_EQ(manager->connections()[0].unresolvedStartDirectory, "/missing/folder");
    EXPECT_EQ(manager->connections()[0].startDirectory.posix(), folder.path() + "/docs");
}

// ---- Prompts and passwords

TEST_F(ConnectionManagerTest, SavedPasswordAnswersFirstAndARefusalShowsThePanel) {
    holdTransports();
    ASSERT_TRUE(keyring->setPassword(*testing::secretOf("stored"), {"nas", "tester", 22, ServerKind::sftp}));
    manager = makeManager();
    auto slot = connect(*manager, quick("nas"));
    ASSERT_TRUE(runUntil([&] { return held != nullptr; }));

    auto first = await(ask("token-1", passwordPrompt("tester@nas")));
    EXPECT_EQ(testing::textOf(first.secret), "stored");
    EXPECT_TRUE(presenter->shown.empty());

    auto second = ask("token-1", passwordPrompt("tester@nas"));
    ASSERT_TRUE(runUntil([&] { return presenter->shown.size() == 1; }));
    EXPECT_EQ(presenter->shown[0].attempt, 2);
    EXPECT_TRUE(presenter->shown[0].savedPasswordRejected);
    EXPECT_EQ(manager->connections().at(0).state, ConnectionState::waitingForUser());
    presenter->shown[0].reply(AskpassReply::answer(testing::secretOf("typed"), false));
    EXPECT_EQ(testing::textOf(await(second).secret), "typed");
    EXPECT_EQ(manager->connections().at(0).state, ConnectionState::connecting());

    held->release();
    ASSERT_TRUE(runUntil([&] { return slot->has_value(); }));
    EXPECT_TRUE(slot->value());
    // Not asked to remember: the keyring keeps the old password.
    auto kept = keyring->password({"nas", "tester", 22, ServerKind::sftp}, false);
    ASSERT_TRUE(kept);
    EXPECT_EQ(testing::textOf(*kept), "stored");
    // The trail names the kinds, never an answer.
    std::lock_guard guard(trail->lock);
    for (const auto& line : trail->lines) {
        EXPECT_EQ(line.find("stored"), std::string::npos);
        EXPECT_EQ(line.find("typed"), std::string::npos);
    }
}

TEST_F(ConnectionManagerTest, RememberedPasswordIsStoredOnlyAfterTheLogin) {
    holdTransports();
    manager = makeManager();
    const KeychainAccount account{"nas", "tester", 22, ServerKind::sftp};
    auto slot = connect(*manager, quick("nas"));
    ASSERT_TRUE(runUntil([&] { return held != nullptr; }));
    auto reply = ask("token-1", passwordPrompt("tester@nas"));
    ASSERT_TRUE(runUntil([&] { return presenter->shown.size() == 1; }));
    EXPECT_EQ(presenter->shown[0].attempt, 1);
    EXPECT_FALSE(presenter->shown[0].savedPasswordRejected);
    presenter->shown[0].reply(AskpassReply::answer(testing::secretOf("s3cret"), true));
    await(reply);
    EXPECT_FALSE(keyring->password(account, false).value_or(nullptr));

    held->release();
    ASSERT_TRUE(runUntil([&] { return slot->has_value(); }));
    ASSERT_TRUE(slot->value());
    ASSERT_TRUE(runUntil([&] { return keyring->password(account, false).value_or(nullptr) != nullptr; }));
    EXPECT_EQ(testing::textOf(*keyring->password(account, false)), "s3cret");
    EXPECT_TRUE(manager->isHeldByQuickConnection(account));
}

TEST_F(ConnectionManagerTest, RememberWithdrawnByALaterAnswerStoresNothing) {
    holdTransports();
    manager = makeManager();
    auto slot = connect(*manager, quick("nas"));
    ASSERT_TRUE(runUntil([&] { return held != nullptr; }));
    for (bool remember : {true, false}) {
        auto reply = ask("token-1", passwordPrompt("tester@nas"));
        ASSERT_TRUE(runUntil([&] { return !presenter->shown.empty() && presenter->shown.back().reply; }));
        auto answer = std::exchange(presenter->shown.back().reply, nullptr);
        answer(AskpassReply::answer(testing::secretOf("pw"), remember));
        await(reply);
    }
    EXPECT_EQ(presenter->shown.back().attempt, 2);
    held->release();
    ASSERT_TRUE(runUntil([&] { return slot->has_value(); }));
    queue.drain();
    EXPECT_FALSE(keyring->password({"nas", "tester", 22, ServerKind::sftp}, false).value_or(nullptr));
}

TEST_F(ConnectionManagerTest, UnattendedAttemptsAnswerOnlyTheFirstTargetPasswordFromTheKeyring) {
    holdTransports();
    ASSERT_TRUE(keyring->setPassword(*testing::secretOf("stored"), {"nas", "tester", 22, ServerKind::sftp}));
    manager = makeManager();
    auto slot = connect(*manager, quick("nas"), true);
    ASSERT_TRUE(runUntil([&] { return held != nullptr; }));
    EXPECT_EQ(testing::textOf(await(ask("token-1", passwordPrompt("tester@nas"))).secret), "stored");
    EXPECT_TRUE(await(ask("token-1", passwordPrompt("tester@nas"))).isCancel());
    EXPECT_TRUE(await(ask("token-1", hostKeyPrompt())).isCancel());
    EXPECT_TRUE(await(ask("token-1", {AskpassPrompt::Passphrase{"/k"}})).isCancel());
    EXPECT_TRUE(presenter->shown.empty());
    held->release();
    ASSERT_TRUE(runUntil([&] { return slot->has_value(); }));
}

TEST_F(ConnectionManagerTest, OtherAccountsAreShownAndNeverAnsweredFromTheKeyring) {
    holdTransports();
    ASSERT_TRUE(keyring->setPassword(*testing::secretOf("stored"), {"nas", "tester", 22, ServerKind::sftp}));
    manager = makeManager();
    auto slot = connect(*manager, quick("nas"));
    ASSERT_TRUE(runUntil([&] { return held != nullptr; }));
    // A jump host's account: shown to the user, not answered from the store.
    auto reply = ask("token-1", passwordPrompt("tester@gate"));
    ASSERT_TRUE(runUntil([&] { return presenter->shown.size() == 1; }));
    EXPECT_FALSE(presenter->shown[0].savedPasswordRejected);
    presenter->shown[0].reply(AskpassReply::answer(testing::secretOf("gatepw"), true));
    EXPECT_EQ(testing::textOf(await(reply).secret), "gatepw");
    // A question for a token no attempt has is cancelled.
    EXPECT_TRUE(await(ask("token-99", passwordPrompt("tester@nas"))).isCancel());
    held->release();
    ASSERT_TRUE(runUntil([&] { return slot->has_value(); }));
    ASSERT_TRUE(slot->value());
    queue.drain();
    // A password for another account is never kept.
    EXPECT_FALSE(keyring->password({"gate", "tester", 22, ServerKind::sftp}, false).value_or(nullptr));
}

TEST_F(ConnectionManagerTest, PromptOpenForTwoMinutesEndsTheAttemptAndItsTimeDoesNotCount) {
    holdTransports();
    manager = makeManager();
    auto slot = connect(*manager, quick("nas"));
    ASSERT_TRUE(runUntil([&] { return held != nullptr; }));
    auto reply = ask("token-1", hostKeyPrompt());
    ASSERT_TRUE(runUntil([&] { return presenter->shown.size() == 1; }));
    // The panel waits: attempt time stands still, so the 30 s deadline does not fire.
    ASSERT_TRUE(clock.waitForSleeperUntil(clock.now() + RemoteFSLimits::promptTimeout, 10s));
    clock.advance(100s);
    queue.drain();
    EXPECT_FALSE(slot->has_value());
    EXPECT_FALSE(presenter->shown[0].cancel.stop_requested());
    clock.advance(20s);
    EXPECT_TRUE(await(reply).isCancel());
    EXPECT_TRUE(presenter->shown[0].cancel.stop_requested());
    ASSERT_TRUE(runUntil([&] { return slot->has_value(); }));
    EXPECT_EQ(**slot, std::unexpected(SSHConnectFailure::promptTimedOut()));
    EXPECT_TRUE(manager->connections().empty());
}

TEST_F(ConnectionManagerTest, CancelWhilePromptIsOpenAnswersCancelAndIgnoresThePanel) {
    holdTransports();
    manager = makeManager();
    OperationHandle handle;
    auto slot = connect(*manager, quick("nas"), false, &handle);
    ASSERT_TRUE(runUntil([&] { return held != nullptr; }));
    // Joins the attempt this caller started (once its own request is resolved).
    auto joiner = connect(*manager, quick("nas"));
    ASSERT_TRUE(runUntil([&] { return manager->joinerCount() == 1; }));
    auto reply = ask("token-1", passwordPrompt("tester@nas"));
    ASSERT_TRUE(runUntil([&] { return presenter->shown.size() == 1; }));
    handle.cancel();
    EXPECT_TRUE(await(reply).isCancel());
    EXPECT_TRUE(presenter->shown[0].cancel.stop_requested());
    presenter->shown[0].reply(AskpassReply::answer(testing::secretOf("late"), true));
    ASSERT_TRUE(runUntil([&] { return slot->has_value() && joiner->has_value(); }));
    EXPECT_EQ(**slot, std::unexpected(SSHConnectFailure::cancelledByUser()));
    EXPECT_EQ(**joiner, std::unexpected(SSHConnectFailure::connectionClosed()));
    EXPECT_TRUE(manager->connections().empty());
}

TEST_F(ConnectionManagerTest, FivePasswordPromptsInARowCountOnAndACancelEndsTheAttempt) {
    holdTransports();
    manager = makeManager();
    auto slot = connect(*manager, quick("nas"));
    ASSERT_TRUE(runUntil([&] { return held != nullptr; }));
    for (int i = 1; i <= 5; ++i) {
        auto reply = ask("token-1", passwordPrompt("tester@nas"));
        ASSERT_TRUE(runUntil([&] { return presenter->shown.size() == static_cast<std::size_t>(i); }));
        EXPECT_EQ(presenter->shown.back().attempt, i);
        presenter->shown.back().reply(i < 5 ? AskpassReply::answer(testing::secretOf("wrong"), false)
                                            : AskpassReply::cancel());
        EXPECT_EQ(await(reply).isCancel(), i == 5);
    }
    ASSERT_TRUE(runUntil([&] { return slot->has_value(); }));
    EXPECT_EQ(**slot, std::unexpected(SSHConnectFailure::cancelledByUser()));
}

}  // namespace ZORVIK_UNITY_ID
}  // namespace zorvik::remotefs
