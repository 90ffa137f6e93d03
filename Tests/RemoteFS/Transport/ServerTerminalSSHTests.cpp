// The server terminal's ssh against a real sshd on 127.0.0.1: it reads the same configuration
// file and known hosts as the file connection and checks host keys as the file connection does,
// whatever that configuration says.

#include "RemoteFS/Transport/SSHInvocation.h"
#include "RemoteFS/Transport/ServerTerminalInvocation.h"

#include "RemoteFS/Support/SSHServer.h"
#include "RemoteFS/Transport/ChildProcess.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace zorvik::remotefs {
namespace ZORVIK_UNITY_ID {

struct SSHRun {
    int code = -1;
    std::string output;
    std::string error;
};

// The program to its end, standard input closed, HOME in the server's folder.
SSHRun runSSH(const std::vector<std::string>& arguments, const std::string& home) {
    SSHRun run;
    auto child = ChildProcess::start(SSHInvocation::executable, arguments, {{"PATH", "/usr/bin:/bin"}, {"HOME", home}});
    if (!child) return run;
    (*child)->closeInput();
    while (auto chunk = (*child)->readOutput(4096).value_or(std::nullopt))
        run.output.append(reinterpret_cast<const char*>(chunk->data()), chunk->size());
    run.code = (*child)->waitForExit();
    (*child)->waitForErrorEOF(std::chrono::seconds(10));
    run.error = (*child)->stderrTail();
    return run;
}

class ServerTerminalSSHTest : public ::testing::Test {
protected:
    std::unique_ptr<test::SSHServer> server;
    const std::string alias = "zorvik-terminal-alias";

    void SetUp() override {
        auto started = test::SSHServer::start();
        if (!started) GTEST_SKIP() << started.error();
        server = std::move(*started);
    }
    // The host known only by the isolation's configuration file, with `more` lines for it.
    SSHInvocation aliasInvocation(const std::string& more) const {
        test::writeWholeFile(server->clientConfig(), "Host " + alias + "\n  HostName 127.0.0.1\n  Port " +
                                                         std::to_string(server->port()) + "\n" + more);
        return *SSHInvocation::make(alias, test::SSHServer::currentUser(), std::nullopt, server->userKey(), std::nullopt,
                                    true, server->target(), server->isolation());
    }
    SSHRun terminal(const SSHInvocation& connection) const {
        auto invocation = ServerTerminalInvocation::make(connection, "echo TERMINAL-READY", std::nullopt);
        EXPECT_TRUE(invocation);
        return runSSH(invocation->arguments(), server->folder());
    }
};

TEST_F(ServerTerminalSSHTest, TheTerminalReachesAHostOfTheFileConnectionsConfiguration) {
    server->trustHostKey();
    const SSHRun run = terminal(aliasInvocation(""));
    EXPECT_EQ(run.code, 0) << run.error;
    EXPECT_NE(run.output.find("TERMINAL-READY"), std::string::npos) << run.output << run.error;
}

TEST_F(ServerTerminalSSHTest, AnUnknownHostKeyStopsTheTerminalAsItStopsTheFileConnection) {
    // The configuration would accept any new key; the file connection asks, and so must the
    // terminal: with no one to answer, both refuse.
    server->trustHostKey(false);
    const SSHInvocation connection = aliasInvocation("  StrictHostKeyChecking no\n");
    const SSHRun files = runSSH(connection.arguments(), server->folder());
    EXPECT_EQ(files.code, 255);
    EXPECT_NE(files.error.find("Host key verification failed"), std::string::npos) << files.error;
    const SSHRun run = terminal(connection);
    EXPECT_EQ(run.code, 255);
    EXPECT_EQ(run.output.find("TERMINAL-READY"), std::string::npos) << run.output;
    EXPECT_NE(run.error.find("Host key verification failed"), std::string::npos) << run.error;
    EXPECT_EQ(test::readWholeFile(server->knownHosts()), "");
}

}  // namespace ZORVIK_UNITY_ID
}  // namespace zorvik::remotefs
