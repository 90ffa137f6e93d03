// The ssh transport against a real sshd on 127.0.0.1: a key login carrying an SFTP session, the
// failures ssh reports and how they are classified, and the staged end of ssh and of what it
// left in its process group.

#include "RemoteFS/Transport/SSHProcessTransport.h"

#include "FileKitCore/Concurrency/Clock.h"
#include "RemoteFS/RemoteFSLimits.h"
#include "RemoteFS/SFTP/SFTPSession.h"
#include "RemoteFS/Support/CategoryLog.h"
#include "RemoteFS/Support/Eventually.h"
#include "RemoteFS/Support/SSHServer.h"

#include <gtest/gtest.h>

#include <sys/prctl.h>
#include <sys/wait.h>

#include <algorithm>
#include <future>
#include <mutex>

namespace zorvik::remotefs {
namespace ZORVIK_UNITY_ID {

using filekitcore::ContinuousClock;
using filekitcore::ManualClock;
using filekitcore::SSHConnectFailure;
using test::eventually;
using test::SSHServer;

// The relay is not part of these tests: a helper that refuses every question.
const AskpassEnvironment noAskpass{"/bin/false", "/nonexistent/askpass.sock", std::string(64, '0')};
const SSHInvocation::Environment baseEnvironment{{"PATH", "/usr/bin:/bin"}};

bool groupIsEmpty(pid_t group) { return ::kill(-group, 0) != 0; }

class SSHProcessTransportTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto started = SSHServer::start();
        if (!started) GTEST_SKIP() << started.error();
        server = std::move(*started);
        server->trustHostKey();
    }

    std::shared_ptr<SSHProcessTransport> transport(const SSHInvocation& invocation,
                                                   filekitcore::Clock& clock = ContinuousClock::shared()) {
        return std::make_shared<SSHProcessTransport>(invocation, noAskpass, baseEnvironment, clock);
    }

    // Runs ssh until it ends by itself and gives the failure of its termination.
    std::optional<SSHConnectFailure> failureOf(const SSHInvocation& invocation) {
        auto t = transport(invocation);
        auto stream = t->start();
        EXPECT_TRUE(stream.has_value());
        if (!stream) return std::nullopt;
        while (true) {
            auto chunk = stream->next();
            if (!chunk || !*chunk) break;
        }
        return t->shutdown(RemoteFSLimits::shutdownGrace).failure;
    }

    std::unique_ptr<SSHServer> server;
};

TEST_F(SSHProcessTransportTest, KeyLoginCarriesASessionAndEndsCleanWithoutASignal) {
    test::CategoryLog log("transport");
    auto t = transport(server->invocation());
    auto session = SFTPSession::make(t, ContinuousClock::shared());
    auto info = session->handshake(std::chrono::seconds(30));
    ASSERT_TRUE(info) << info.error().describe() << "\n" << server->log();

    const auto pid = t->processID();
    ASSERT_TRUE(pid);
    EXPECT_EQ(::getpgid(*pid), *pid);  // ssh leads its own group

    auto home = session->realpath(".", SFTPRequestPriority::interactive);
    ASSERT_TRUE(home);
    EXPECT_TRUE(home->starts_with('/'));
    auto folder = session->openDirectory(server->folder(), SFTPRequestPriority::interactive);
    ASSERT_TRUE(folder);
    std::vector<std::string> names;
    while (true) {
        auto batch = session->readDirectory(*folder, SFTPRequestPriority::interactive);
        ASSERT_TRUE(batch);
        if (!*batch) break;
        for (const auto& entry : **batch) names.emplace_back(entry.filename.begin(), entry.filename.end());
    }
    EXPECT_NE(std::find(names.begin(), names.end(), "authorized_keys"), names.end());
    ASSERT_TRUE(session->close(*folder, SFTPRequestPriority::interactive));

    // Two shutdowns at once store one termination.
    auto first = std::async(std::launch::async, [&] { return t->shutdown(RemoteFSLimits::shutdownGrace); });
    auto second = std::async(std::launch::async, [&] { return t->shutdown(RemoteFSLimits::shutdownGrace); });
    EXPECT_TRUE(first.get().isClean());
    EXPECT_TRUE(second.get().isClean());
    EXPECT_EQ(t->processID(), pid);
    EXPECT_TRUE(groupIsEmpty(*pid));
    // ssh ended at the end of its input: exit status 0 and nothing left to sweep.
    const auto lines = log.lines();
    // Each shutdown that had not yet found the stored termination logs the end once: one or both,
    // depending on whether the second began before the first had stored it.
    const auto ends = std::count(lines.begin(), lines.end(), "ssh beendet, Exit 0");
    EXPECT_TRUE(ends == 1 || ends == 2) << ::testing::PrintToString(lines);
    EXPECT_TRUE(std::none_of(lines.begin(), lines.end(), [](const std::string& l) { return l.starts_with("Reste"); }));
    session->shutdown();
}

TEST_F(SSHProcessTransportTest, FailuresOfTheConnectionAreClassified) {
    auto closedPort = *SSHInvocation::make("127.0.0.1", SSHServer::currentUser(), 1, server->userKey(), std::nullopt,
                                           false, server->target(), server->isolation());
    EXPECT_EQ(failureOf(closedPort), SSHConnectFailure::connectionRefused());

    EXPECT_EQ(failureOf(server->invocation({}, server->otherUserKey())), SSHConnectFailure::authenticationFailed("publickey"));

    server->trustHostKey(false);
    EXPECT_EQ(failureOf(server->invocation({"StrictHostKeyChecking=yes"})), SSHConnectFailure::hostKeyRejected());
}

TEST_F(SSHProcessTransportTest, ChangedHostKeyIsReportedWithACommandThatRemovesIt) {
    ASSERT_TRUE(server->restartWithNewHostKey());
    std::string fingerprint;
    {
        auto keygen = ChildProcess::start(test::sshKeygenPath, {"-l", "-f", server->folder() + "/host_key.pub"},
                                          {{"PATH", "/usr/bin:/bin"}});
        ASSERT_TRUE(keygen);
        auto out = (*keygen)->readOutput(4096);
        ASSERT_TRUE(out && *out);
        const std::string line((*out)->begin(), (*out)->end());  // "256 SHA256:… comment (ED25519)"
        fingerprint = line.substr(line.find(' ') + 1, line.find(' ', line.find(' ') + 1) - line.find(' ') - 1);
    }
    auto failure = failureOf(server->invocation());
    ASSERT_TRUE(failure);
    const auto* changed = failure->as<SSHConnectFailure::HostKeyChanged>();
    ASSERT_TRUE(changed) << failure->describe();
    EXPECT_EQ(changed->change.host, "127.0.0.1");
    EXPECT_EQ(changed->change.port, server->port());
    EXPECT_EQ(changed->change.keyType, "ED25519");
    EXPECT_EQ(changed->change.newFingerprint, fingerprint);
    EXPECT_EQ(changed->change.offending, (std::vector<filekitcore::KnownHostsLocation>{{server->knownHosts(), 1}}));

    ASSERT_EQ(test::runToEnd("/bin/sh", {"-c", changed->change.removeCommand()}), 0);
    EXPECT_EQ(test::readWholeFile(server->knownHosts()).find(server->hostEntryName()), std::string::npos);
}

// The user's configuration relaxes host-key checking; questions are forced for the connection,
// and so for each jump host on the way, here one server taken once and twice.
TEST_F(SSHProcessTransportTest, ForcedHostKeyQuestionsReachTheJumpHosts) {
    auto started = SSHServer::start();
    ASSERT_TRUE(started) << started.error();
    const auto jump = std::move(*started);
    // The user's key opens both servers; the configuration names it for every host.
    test::writeWholeFile(jump->folder() + "/authorized_keys", test::readWholeFile(server->userKey() + ".pub"));
    test::writeWholeFile(server->clientConfig(),
                         "Host *\n  StrictHostKeyChecking no\n  IdentityFile " + server->userKey() + "\n");
    const std::string hop = SSHServer::currentUser() + "@127.0.0.1:" + std::to_string(jump->port());
    const std::string destinationOnly = server->hostEntryName() + " " + server->hostPublicKey();
    const std::string both = destinationOnly + jump->hostEntryName() + " " + jump->hostPublicKey();
    for (const std::string& jumps : {hop, hop + "," + hop}) {
        const auto invocation = *SSHInvocation::make("127.0.0.1", SSHServer::currentUser(), server->port(),
                                                     server->userKey(), jumps, true, server->target(),
                                                     server->isolation());
        // The jump host is unknown: its question goes to the relay, which refuses it here. No
        // session, and nothing is added to the known hosts.
        test::writeWholeFile(server->knownHosts(), destinationOnly);
        {
            auto t = transport(invocation);
            auto session = SFTPSession::make(t, ContinuousClock::shared());
            EXPECT_FALSE(session->handshake(std::chrono::seconds(30))) << jumps;
            EXPECT_EQ(t->shutdown(RemoteFSLimits::shutdownGrace).failure, SSHConnectFailure::hostKeyRejected()) << jumps;
            session->shutdown();
        }
        EXPECT_EQ(test::readWholeFile(server->knownHosts()), destinationOnly) << jumps;

        // Known: the session runs through it.
        test::writeWholeFile(server->knownHosts(), both);
        auto t = transport(invocation);
        auto session = SFTPSession::make(t, ContinuousClock::shared());
        const auto info = session->handshake(std::chrono::seconds(30));
        EXPECT_TRUE(info) << jumps << ": " << info.error().describe() << "\n" << jump->log();
        EXPECT_FALSE(jump->connectionProcesses().empty()) << jumps;
        EXPECT_TRUE(t->shutdown(RemoteFSLimits::shutdownGrace).isClean()) << jumps;
        session->shutdown();
    }
}

// Only the jump host's own block relaxes checking, and the target resolves to ask: the hop's new
// key is still a question (refused by the relay here), nothing is added to the known hosts, and
// a target that resolves to yes refuses the unknown hop without asking.
TEST_F(SSHProcessTransportTest, AJumpHostsOwnRelaxedBlockNeverAcceptsItsKey) {
    auto started = SSHServer::start();
    ASSERT_TRUE(started) << started.error();
    const auto jump = std::move(*started);
    test::writeWholeFile(jump->folder() + "/authorized_keys", test::readWholeFile(server->userKey() + ".pub"));
    test::writeWholeFile(server->clientConfig(), "Host jumpbox\n  HostName 127.0.0.1\n  Port " +
                                                     std::to_string(jump->port()) + "\n  User " +
                                                     SSHServer::currentUser() + "\n  StrictHostKeyChecking no\n"
                                                     "  UserKnownHostsFile " + server->knownHosts() +
                                                     "\n  GlobalKnownHostsFile /dev/null\n  IdentityFile " +
                                                     server->userKey() + "\n");
    const std::string destinationOnly = server->hostEntryName() + " " + server->hostPublicKey();
    for (const auto checking : {SSHHostKeyChecking::ask, SSHHostKeyChecking::yes}) {
        test::writeWholeFile(server->knownHosts(), destinationOnly);
        const auto invocation = *SSHInvocation::make("127.0.0.1", SSHServer::currentUser(), server->port(),
                                                     server->userKey(), "jumpbox", false, server->target(),
                                                     server->isolation(), checking);
        auto t = transport(invocation);
        auto session = SFTPSession::make(t, ContinuousClock::shared());
        EXPECT_FALSE(session->handshake(std::chrono::seconds(30)));
        EXPECT_EQ(t->shutdown(RemoteFSLimits::shutdownGrace).failure, SSHConnectFailure::hostKeyRejected());
        session->shutdown();
        EXPECT_EQ(test::readWholeFile(server->knownHosts()), destinationOnly);
    }
    // Known: the session runs through it.
    test::writeWholeFile(server->knownHosts(), destinationOnly + jump->hostEntryName() + " " + jump->hostPublicKey());
    auto t = transport(*SSHInvocation::make("127.0.0.1", SSHServer::currentUser(), server->port(), server->userKey(),
                                            "jumpbox", false, server->target(), server->isolation()));
    auto session = SFTPSession::make(t, ContinuousClock::shared());
    const auto info = session->handshake(std::chrono::seconds(30));
    EXPECT_TRUE(info) << info.error().describe() << "\n" << jump->log();
    EXPECT_FALSE(jump->connectionProcesses().empty());
    EXPECT_TRUE(t->shutdown(RemoteFSLimits::shutdownGrace).isClean());
    session->shutdown();
}

TEST_F(SSHProcessTransportTest, ServerWithoutSftpSubsystem) {
    auto plain = SSHServer::start({.sftpSubsystem = false});
    ASSERT_TRUE(plain) << plain.error();
    (*plain)->trustHostKey();
    EXPECT_EQ(failureOf((*plain)->invocation()), SSHConnectFailure::sftpSubsystemUnavailable());
}

TEST_F(SSHProcessTransportTest, ServerSideKilledEndsTheSessionAndClosesTheConnection) {
    auto t = transport(server->invocation());
    auto session = SFTPSession::make(t, ContinuousClock::shared());
    ASSERT_TRUE(session->handshake(std::chrono::seconds(30)));
    const auto serving = server->connectionProcesses();
    ASSERT_FALSE(serving.empty());
    for (pid_t p : serving) ::kill(p, SIGKILL);
    EXPECT_EQ(session->ended(), SFTPSessionEnd::transportEnded);
    EXPECT_EQ(t->shutdown(RemoteFSLimits::shutdownGrace).failure, SSHConnectFailure::connectionClosed());
}

TEST_F(SSHProcessTransportTest, StartTwiceAndStartAfterShutdown) {
    auto t = transport(server->invocation());
    EXPECT_TRUE(t->shutdown(RemoteFSLimits::shutdownGrace).isClean());  // never started: clean at once
    EXPECT_EQ(t->processID(), std::nullopt);
    auto late = t->start();
    ASSERT_FALSE(late);
    EXPECT_EQ(late.error(), filekitcore::AnyError(SFTPSessionError::connectionClosed()));

    auto u = transport(server->invocation());
    ASSERT_TRUE(u->start());
    auto again = u->start();
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error(), filekitcore::AnyError(SFTPSessionError::protocolViolation("start zweimal")));
    // The running child is undisturbed.
    const auto pid = u->processID();
    ASSERT_TRUE(pid);
    EXPECT_EQ(::kill(*pid, 0), 0);
    u->shutdown(RemoteFSLimits::shutdownGrace);
    EXPECT_TRUE(groupIsEmpty(*pid));
}

// The live processes of a group.
std::vector<pid_t> groupMembers(pid_t group) {
    std::vector<pid_t> members;
    for (const auto& [pid, status] : test::processes())
        if (status.group == group && status.state != "Z") members.push_back(pid);
    return members;
}

TEST_F(SSHProcessTransportTest, ProxyCommandThatIgnoresTerminationIsKilledInTheSweep) {
    // A proxy that never connects and ignores SIGTERM and SIGHUP stays in ssh's group after ssh.
    // This process adopts the orphans, standing in for the init process that reaps them.
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    test::CategoryLog log("transport");
    ManualClock clock;
    auto t = transport(server->invocation({"ProxyCommand=/bin/sh -c 'trap \"\" TERM HUP; exec sleep 600'"}), clock);
    ASSERT_TRUE(t->start());
    const pid_t group = *t->processID();
    ASSERT_TRUE(eventually([&] {
        for (pid_t p : groupMembers(group))
            if (p != group && test::readWholeFile("/proc/" + std::to_string(p) + "/comm") == "sleep\n") return true;
        return false;
    }));

    auto shutdown = std::async(std::launch::async, [&] { return t->shutdown(std::chrono::seconds(2)); });
    ASSERT_TRUE(clock.waitForSleepers(1, std::chrono::seconds(10)));
    clock.advance(std::chrono::seconds(2));  // the grace: SIGTERM to the group, which ends ssh alone
    ASSERT_TRUE(eventually([&] { return ::access(("/proc/" + std::to_string(group)).c_str(), F_OK) != 0; }));
    // ssh's exit is recorded by a thread of its own: the sweep's first poll shows it was seen,
    // and no time passes before that, or the wait for ssh's exit would run out first.
    ASSERT_TRUE(clock.waitForSleeperUntil(clock.now() + RemoteFSLimits::groupRemnantPollInterval,
                                          std::chrono::seconds(10)));

    std::atomic<bool> reaping{true};
    std::thread reaper([&] {
        while (reaping) {
            siginfo_t info{};
            if (::waitid(P_PGID, static_cast<id_t>(group), &info, WEXITED | WNOHANG) != 0 && errno == ECHILD &&
                groupIsEmpty(group))
                break;
            std::this_thread::yield();
        }
    });
    // The sweep polls every 20 ms and kills once a second has passed.
    int polls = 0;
    while (shutdown.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) {
        if (clock.waitForSleepers(1, std::chrono::milliseconds(50))) {
            clock.advance(RemoteFSLimits::groupRemnantPollInterval);
            ++polls;
        }
    }
    const auto termination = shutdown.get();
    EXPECT_FALSE(termination.isClean());
    EXPECT_GE(polls, 50);
    EXPECT_TRUE(eventually([&] { return groupIsEmpty(group); }));
    reaping = false;
    reaper.join();
    ::prctl(PR_SET_CHILD_SUBREAPER, 0);

    const auto lines = log.lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Reste der ssh-Gruppe beendet: killed"), lines.end())
        << ::testing::PrintToString(lines);
}

}  // namespace
}  // namespace zorvik::remotefs
