#include "FileKitCore/Remote/NetShareLimits.h"
#include "FileKitCore/Remote/RemoteConnection.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <unordered_set>

using namespace zorvik::filekitcore;

namespace ZORVIK_UNITY_ID {

// Runs the text through /bin/sh and returns its arguments, one per line, as the shell split them.
std::string shellWords(const std::string& arguments) {
    std::string script = "printf '%s\\n' " + arguments;
    std::string out;
    // The script travels in an environment variable so this helper adds no quoting of its own.
    ::setenv("ZORVIK_TEST_SCRIPT", script.c_str(), 1);
    FILE* pipe = ::popen("/bin/sh -c \"$ZORVIK_TEST_SCRIPT\"", "r");
    if (pipe == nullptr) return out;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
    ::pclose(pipe);
    return out;
}

TEST(HostKeyChange, RemoveCommand) {
    const std::string own = "/home/u/.ssh/known_hosts";
    struct Row {
        std::string host;
        int port;
        std::vector<KnownHostsLocation> offending;
        std::string expected;
    };
    const std::vector<Row> rows = {
        {"server1", 22, {{own, 3}}, "ssh-keygen -R 'server1'"},
        {"server1", 22, {}, "ssh-keygen -R 'server1'"},
        {"server1", 2222, {{own, 3}}, "ssh-keygen -R '[server1]:2222'"},
        {"server1", 22, {{"/etc/ssh/ssh_known_hosts", 1}, {own, 2}},
         "ssh-keygen -R 'server1' -f '/etc/ssh/ssh_known_hosts'"},
        {"a'b", 22, {}, "ssh-keygen -R 'a'\\''b'"},
        {"", 22, {}, "ssh-keygen -R ''"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.host);
        HostKeyChange change{row.host, row.port, "ssh-ed25519", "SHA256:x", row.offending};
        EXPECT_EQ(change.removeCommand(own), row.expected);
    }
}

TEST(HostKeyChange, HostileTextStaysOneShellWord) {
    const std::string host = "x'; touch /tmp/zorvik-pwned; echo '$(id)`id`\"";
    const std::string file = "/tmp/it's here";
    HostKeyChange change{host, 2200, "ssh-rsa", "SHA256:y", {{file, 1}}};
    const std::string command = change.removeCommand("/home/u/.ssh/known_hosts");
    const std::string prefix = "ssh-keygen ";
    ASSERT_TRUE(command.starts_with(prefix));
    EXPECT_EQ(shellWords(command.substr(prefix.size())), "-R\n[" + host + "]:2200\n-f\n" + file + "\n");
}

TEST(HostKeyChange, DefaultKnownHostsPath) {
    const std::string path = HostKeyChange::defaultUserKnownHostsPath();
    EXPECT_TRUE(path.ends_with("/.ssh/known_hosts"));
    HostKeyChange change{"h", 22, "t", "f", {{path, 1}}};
    EXPECT_EQ(change.removeCommand(), "ssh-keygen -R 'h'");
}

TEST(RemoteLabel, Texts) {
    struct Row {
        std::string host;
        int port;
        std::string hostText;
    };
    const std::vector<Row> rows = {
        {"::1", 22, "::1"}, {"::1", 2200, "[::1]:2200"}, {"server1", 22, "server1"}, {"server1", 2200, "server1:2200"}};
    for (const auto& row : rows) EXPECT_EQ((RemoteLabel{"u", row.host, row.port}.hostText()), row.hostText);
    EXPECT_EQ((RemoteLabel{"user1", "server1", 22}.accountText()), "user1@server1");
}

TEST(SSHConnectFailure, EqualityAndStates) {
    EXPECT_EQ(SSHConnectFailure::sshExited(255, "x"), SSHConnectFailure::sshExited(255, "x"));
    EXPECT_NE(SSHConnectFailure::sshExited(255, "x"), SSHConnectFailure::sshExited(255, "y"));
    EXPECT_NE(SSHConnectFailure::timedOut(), SSHConnectFailure::connectionRefused());
    EXPECT_EQ(SSHConnectFailure::sftpVersionUnsupported(6).kind(), SSHConnectFailure::Kind::sftpVersionUnsupported);

    AnyError error = SSHConnectFailure::hostNotFound("nowhere");
    ASSERT_TRUE(error.is<SSHConnectFailure>());
    EXPECT_EQ(error.as<SSHConnectFailure>()->as<SSHConnectFailure::HostNotFound>()->host, "nowhere");

    std::unordered_set<ConnectionState> states{ConnectionState::connecting(), ConnectionState::reconnecting(2),
                                               ConnectionState::lost(SSHConnectFailure::timedOut())};
    EXPECT_TRUE(states.contains(ConnectionState::reconnecting(2)));
    EXPECT_FALSE(states.contains(ConnectionState::reconnecting(3)));
    EXPECT_TRUE(states.contains(ConnectionState::lost(SSHConnectFailure::timedOut())));
    EXPECT_FALSE(states.contains(ConnectionState::lost(SSHConnectFailure::connectionClosed())));
}

TEST(NetShareLimits, StandardAndActive) {
    using namespace std::chrono_literals;
    constexpr auto s = NetShareLimits::standard();
    EXPECT_EQ(s.networkReadDeadline, 15s);
    EXPECT_EQ(s.pollingFallback, 30s);
    EXPECT_EQ(s.defaultSMBPort, 445);
    EXPECT_EQ(s.appleDoubleMagic, 0x00051607u);
    EXPECT_EQ(NetShareLimits::active(), s);
}

}  // namespace ZORVIK_UNITY_ID
