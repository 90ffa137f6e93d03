// How an ended ssh is classified, from output the installed OpenSSH client prints (9.2p1).

#include "RemoteFS/Transport/SSHStderrClassifier.h"

#include "FileKitCore/Remote/RemoteConnection.h"
#include "RemoteFS/Connections/ConnectionTarget.h"

#include <gtest/gtest.h>

namespace zorvik::remotefs {
namespace ZORVIK_UNITY_ID {

using filekitcore::HostKeyChange;
using filekitcore::SSHConnectFailure;
using Lines = std::vector<std::string>;

ConnectionTarget target(std::string host = "127.0.0.1", int port = 2222, std::optional<std::string> alias = {}) {
    return {"root", std::move(host), port, {}, std::move(alias), {}, {}};
}

std::optional<SSHConnectFailure> failure255(const Lines& before, const Lines& after = {},
                                            const ConnectionTarget& t = target()) {
    return SSHStderrClassifier::termination(255, before, after, false, t).failure;
}

// What ssh printed when the server at [127.0.0.1]:2222 came back with a new key.
Lines changedKeyBlock(const std::string& hostLine) {
    Lines lines{
        "@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@",
        "@    WARNING: REMOTE HOST IDENTIFICATION HAS CHANGED!     @",
        "@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@",
        "IT IS POSSIBLE THAT SOMEONE IS DOING SOMETHING NASTY!",
        "Someone could be eavesdropping on you right now (man-in-the-middle attack)!",
        "It is also possible that a host key has just been changed.",
        "The fingerprint for the ED25519 key sent by the remote host is",
        "SHA256:zom/e5QyIoPFK0W15TkVZiRor0iRng+SL9qJuktdmLU.",
        "Please contact your system administrator.",
        "Add correct host key in /tmp/t/known_hosts to get rid of this message.",
        "Offending ED25519 key in /tmp/t/known_hosts:3",
        "  remove with:",
        "  ssh-keygen -f \"/tmp/t/known_hosts\" -R \"[127.0.0.1]:2222\"",
    };
    if (!hostLine.empty()) lines.push_back(hostLine);
    lines.push_back("Host key verification failed.");
    return lines;
}

TEST(SSHStderrClassifierTest, ExitZeroIsCleanOnlyWhenWeEndedTheInput) {
    EXPECT_TRUE(SSHStderrClassifier::termination(0, {}, {}, true, target()).isClean());
    EXPECT_EQ(SSHStderrClassifier::termination(0, {"x"}, {}, false, target()).failure, SSHConnectFailure::connectionClosed());
}

TEST(SSHStderrClassifierTest, OtherStatusesKeepTheLastTwentyLines) {
    Lines lines;
    std::string tail;
    for (int i = 1; i <= 30; ++i) {
        lines.push_back("line " + std::to_string(i));
        if (i > 10) tail += (i > 11 ? "\n" : "") + lines.back();
    }
    EXPECT_EQ(SSHStderrClassifier::termination(1, Lines(lines.begin(), lines.begin() + 12),
                                               Lines(lines.begin() + 12, lines.end()), true, target())
                  .failure,
              SSHConnectFailure::sshExited(1, tail));
    EXPECT_EQ(SSHStderrClassifier::termination(1, {}, {}, true, target()).failure, SSHConnectFailure::sshExited(1, ""));
    EXPECT_EQ(failure255({}), SSHConnectFailure::sshExited(255, ""));
}

TEST(SSHStderrClassifierTest, ChangedHostKeyNamesTheEntryAndTheOffendingLine) {
    HostKeyChange change;
    change.host = "127.0.0.1";
    change.port = 2222;
    change.keyType = "ED25519";
    change.newFingerprint = "SHA256:zom/e5QyIoPFK0W15TkVZiRor0iRng+SL9qJuktdmLU";
    change.offending = {{"/tmp/t/known_hosts", 3}};
    const std::string hostLine = "Host key for [127.0.0.1]:2222 has changed and you have requested strict checking.";
    EXPECT_EQ(failure255(changedKeyBlock(hostLine)), SSHConnectFailure::hostKeyChanged(change));

    // Without the "Host key for" line, or naming the host without its port, nothing is read.
    for (const std::string& line : {std::string(), std::string("Host key for 127.0.0.1 has changed and you have "
                                                               "requested strict checking.")}) {
        const auto failure = failure255(changedKeyBlock(line));
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->kind(), SSHConnectFailure::Kind::sshExited);
    }

    // On port 22 the plain host name is the entry; an alias stands for port 22.
    change.port = 22;
    EXPECT_EQ(failure255(changedKeyBlock("Host key for 127.0.0.1 has changed and you have requested strict checking."), {},
                         target("127.0.0.1", 22)),
              SSHConnectFailure::hostKeyChanged(change));
    change.host = "box";
    EXPECT_EQ(failure255(changedKeyBlock("Host key for box has changed and you have requested strict checking."), {},
                         target("127.0.0.1", 2222, "box")),
              SSHConnectFailure::hostKeyChanged(change));
}

TEST(SSHStderrClassifierTest, HostNamesCutAtTwoHundredBytes) {
    const std::string longHost(250, 'h');
    const auto t = target(longHost, 22);
    EXPECT_EQ(SSHStderrClassifier::entryName(longHost.substr(0, 200), t), std::pair(longHost, 22));
    EXPECT_EQ(SSHStderrClassifier::entryName(longHost.substr(0, 199), t), std::nullopt);
    EXPECT_EQ(SSHStderrClassifier::entryName(std::nullopt, t), std::nullopt);
}

TEST(SSHStderrClassifierTest, OffendingLinesOfEveryForm) {
    const Lines lines{"Offending ECDSA key in /k:7", "Offending key for IP in /k2:12", "Offending key in /k3:1",
                      "Offending ED25519 key in /k4:x", "Offending ED25519 key in /k5:99999999999999999999",
                      "Host key for [127.0.0.1]:2222 has changed and you have requested strict checking."};
    const auto change = SSHStderrClassifier::hostKeyChange(lines, target());
    ASSERT_TRUE(change);
    EXPECT_EQ(change->offending, (std::vector<filekitcore::KnownHostsLocation>{{"/k", 7}, {"/k2", 12}}));
}

TEST(SSHStderrClassifierTest, EarlyLinesDecideHostKeyAndAuthentication) {
    EXPECT_EQ(failure255({"Host key verification failed."}), SSHConnectFailure::hostKeyRejected());
    // After the first output byte the same line is no early line.
    EXPECT_EQ(failure255({}, {"Host key verification failed."})->kind(), SSHConnectFailure::Kind::sshExited);
    EXPECT_EQ(failure255({"root@127.0.0.1: Permission denied (publickey,password)."}),
              SSHConnectFailure::authenticationFailed("publickey,password"));
    EXPECT_EQ(failure255({"x: Permission denied ()."}), SSHConnectFailure::authenticationFailed(""));
    EXPECT_EQ(failure255({"Permission denied (a) Permission denied (b)."}), SSHConnectFailure::authenticationFailed("b"));
}

TEST(SSHStderrClassifierTest, NetworkAndServerFailures) {
    const struct {
        const char* line;
        SSHConnectFailure failure;
    } cases[] = {
        {"ssh: Could not resolve hostname nohost: Name or service not known", SSHConnectFailure::hostNotFound("nohost")},
        {"subsystem request failed on channel 0", SSHConnectFailure::sftpSubsystemUnavailable()},
        {"ssh: connect to host 127.0.0.1 port 1: Connection refused", SSHConnectFailure::connectionRefused()},
        {"ssh: connect to host 10.0.0.1 port 22: Connection timed out", SSHConnectFailure::timedOut()},
        {"Timeout, server 10.0.0.1 not responding.", SSHConnectFailure::timedOut()},
        {"Connection to 10.0.0.1 port 22 timed out", SSHConnectFailure::timedOut()},
        {"ssh: connect to host 10.0.0.1 port 22: No route to host", SSHConnectFailure::hostUnreachable()},
        {"ssh: connect to host 10.0.0.1 port 22: Network is unreachable", SSHConnectFailure::networkUnreachable()},
        {"Connection closed by 127.0.0.1 port 2222", SSHConnectFailure::connectionClosed()},
        {"Connection to 127.0.0.1 closed by remote host.", SSHConnectFailure::connectionClosed()},
    };
    for (const auto& c : cases) EXPECT_EQ(failure255({c.line}), c.failure) << c.line;
    // Rules look at every line before the next rule is tried.
    EXPECT_EQ(failure255({"Connection refused", "subsystem request failed"}), SSHConnectFailure::sftpSubsystemUnavailable());
}

TEST(SSHStderrClassifierTest, NothingAfterTheDisconnectMessageCounts) {
    EXPECT_EQ(failure255({"Received disconnect from 127.0.0.1 port 2222:2: Too many authentication failures",
                          "Disconnected from 127.0.0.1 port 2222", "Connection refused",
                          "root@127.0.0.1: Permission denied (publickey)."}),
              SSHConnectFailure::connectionClosed());
}

TEST(SSHStderrClassifierTest, LinesOfControlCharactersAreDropped) {
    // A line of control characters alone is dropped and no early line: it does not make the
    // first line after the output an early one.
    EXPECT_EQ(failure255({"\x07\x08"}, {"Host key verification failed."})->kind(), SSHConnectFailure::Kind::sshExited);
    EXPECT_EQ(SSHStderrClassifier::termination(1, {"\x1b[31m", "ok"}, {}, true, target()).failure,
              SSHConnectFailure::sshExited(1, "[31m\nok"));
}

}  // namespace
}  // namespace zorvik::remotefs
