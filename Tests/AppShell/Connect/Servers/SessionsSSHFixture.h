#pragma once
// The window's server sessions against a real sshd on 127.0.0.1 with a root password login: the
// real connection manager with the system's ssh and the real relay, the password answered by a
// scripted presenter.

#include "AppShell/Connect/Servers/ServerSessions.h"
#include "Support/BuildPaths.h"

#include "Commands/Workspace/WorkspaceFixture.h"
#include "RemoteFS/Connections/Manager/ConnectionManagerFixture.h"
#include "RemoteFS/Support/SSHServer.h"
#include "RemoteFS/Transport/SSHProcessTransport.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace zorvik::appshell::testing {

class SessionsSSHFixture : public testsupport::WorkspaceFixture {
protected:
    static constexpr const char* rootPassword = "t0p-secret";

    std::unique_ptr<remotefs::test::SSHServer> server;
    platform::UserDefaults defaults = *platform::UserDefaults::open(temp.path() / "defaults.json");
    std::shared_ptr<remotefs::testing::ScriptedPresenter> presenter = std::make_shared<remotefs::testing::ScriptedPresenter>();
    std::shared_ptr<remotefs::InMemoryPasswordStore> keyring = std::make_shared<remotefs::InMemoryPasswordStore>();
    std::shared_ptr<remotefs::SavedPasswords> passwords =
        remotefs::SavedPasswords::make(keyring, remotefs::KeychainOwners(&defaults), queue, clock);
    std::shared_ptr<remotefs::ConnectionManager> manager;
    std::shared_ptr<ServerSessions> sessions;

    void TearDown() override {
        sessions.reset();
        manager.reset();
        queue.drain();
    }

    // The loopback server with password logins; an error text when it cannot start.
    std::optional<std::string> startServer() {
        auto started = remotefs::test::SSHServer::startWithRootPassword(rootPassword);
        if (!started) return started.error();
        server = std::move(*started);
        return std::nullopt;
    }

    // The manager over the server's isolated ssh settings, with `sshConfig` as the user's ssh
    // configuration; every password question is answered with the root password.
    void makeManager(std::optional<std::string> sshConfig, std::string home) {
        auto isolation = server->isolation({"PubkeyAuthentication=no", "NumberOfPasswordPrompts=3"});
        if (sshConfig) isolation.configFile = *sshConfig;
        auto seams = remotefs::ConnectionManagerSeams::production(ZVIK_ASKPASS_PROGRAM, temp.path().string());
        seams.environment = [] { return remotefs::ConnectionManagerSeams::Environment{{"PATH", "/usr/bin:/bin"}}; };
        manager = remotefs::ConnectionManager::make({
            .store = remotefs::ConnectionStore(defaults, "connectionProfiles"),
            .passwords = passwords,
            .presenter = presenter,
            .transports = [](const remotefs::SSHInvocation& invocation, const remotefs::AskpassEnvironment& environment)
                -> std::shared_ptr<remotefs::SFTPTransport> {
                return std::make_shared<remotefs::SSHProcessTransport>(
                    invocation, environment, remotefs::SSHInvocation::Environment{{"PATH", "/usr/bin:/bin"}});
            },
            .askpassHelper = ZVIK_ASKPASS_PROGRAM,
            .sshConfigPath = std::move(sshConfig),
            .isolation = isolation,
            .clock = &clock,
            .home = std::move(home),
            .mainQueue = &queue,
            .seams = std::move(seams),
        });
        presenter->autoAnswer = [](const remotefs::AskpassPrompt&) {
            return remotefs::AskpassReply::answer(remotefs::testing::secretOf(rootPassword), false);
        };
    }

    // Runs the queue and Qt's events until `done` holds; ssh takes its time, so up to a minute.
    bool pumpLong(const std::function<bool()>& done) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < until) {
            queue.drain();
            QCoreApplication::processEvents();
            if (done()) return true;
            queue.waitForWork(std::chrono::milliseconds(20));
        }
        return done();
    }
};

}  // namespace zorvik::appshell::testing
