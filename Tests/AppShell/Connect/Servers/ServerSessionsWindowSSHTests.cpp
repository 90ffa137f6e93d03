// From the connection window to a server folder in the pane, offscreen and for real: the sessions
// open their window, an ssh alias of a test home's ssh config is typed and Return connects the
// active pane's tab through the real connection manager to a loopback sshd; the password question
// is answered by a scripted presenter.

#include "AppShell/Connect/Servers/ServerSessions.h"

#include "AppShell/Connect/Window/ConnectionWindowController.h"
#include "AppShell/Connect/Window/Views/ConnectionView.h"
#include "Commands/Workspace/WorkspaceFixture.h"
#include "RemoteFS/Connections/Manager/ConnectionManagerFixture.h"
#include "RemoteFS/Support/SSHServer.h"
#include "RemoteFS/Transport/SSHProcessTransport.h"

#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include <fstream>

#include <unistd.h>

namespace zorvik::appshell {
namespace ZORVIK_UNITY_ID {

using remotefs::test::SSHServer;

class ServerSessionsWindowSSHTest : public testsupport::WorkspaceFixture {
protected:
    std::unique_ptr<SSHServer> server;
    platform::UserDefaults defaults = *platform::UserDefaults::open(temp.path() / "defaults.json");
    std::shared_ptr<remotefs::testing::ScriptedPresenter> presenter = std::make_shared<remotefs::testing::ScriptedPresenter>();
    std::shared_ptr<remotefs::SavedPasswords> passwords = remotefs::SavedPasswords::make(
        std::make_shared<remotefs::InMemoryPasswordStore>(), remotefs::KeychainOwners(&defaults), queue, clock);
    std::shared_ptr<remotefs::ConnectionManager> manager;
    std::shared_ptr<ServerSessions> sessions;

    void TearDown() override {
        sessions.reset();
        manager.reset();
        queue.drain();
    }

    // Runs the queue and Qt's events until `done` holds; ssh takes its time.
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

TEST_F(ServerSessionsWindowSSHTest, AnAliasTypedInTheWindowConnectsTheActivePane) {
    if (::access(ZVIK_ASKPASS_PROGRAM, X_OK) != 0) GTEST_SKIP() << "zvik-askpass is not built";
    auto started = SSHServer::start({.sftpSubsystem = true, .extraConfig = {"PasswordAuthentication yes"},
                                     .rootPassword = "t0p-secret"});
    if (!started) GTEST_SKIP() << started.error();
    server = std::move(*started);
    server->trustHostKey();

    // The test's home: its ssh config names the loopback server.
    const auto home = dir("home");
    dir("home/.ssh");
    const auto config = (home / ".ssh" / "config").string();
    std::ofstream(config) << "Host loopback\n  HostName 127.0.0.1\n  User root\n  Port " << server->port() << "\n";

    auto isolation = server->isolation({"PubkeyAuthentication=no", "NumberOfPasswordPrompts=3"});
    isolation.configFile = config;
    auto seams = remotefs::ConnectionManagerSeams::production(ZVIK_ASKPASS_PROGRAM);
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
        .sshConfigPath = config,
        .isolation = isolation,
        .clock = &clock,
        .home = home.string(),
        .mainQueue = &queue,
        .seams = std::move(seams),
    });
    presenter->autoAnswer = [](const remotefs::AskpassPrompt&) {
        return remotefs::AskpassReply::answer(remotefs::testing::secretOf("t0p-secret"), false);
    };

    build(folder("left"), folder("right"));
    store->setActiveSide(commands::PaneSide::right);
    sessions = ServerSessions::make(*manager, store, queue);
    sessions->identityHome = home.string();
    const auto tab = store->right().activeTabID();

    sessions->openConnectionWindow(paneui::ConnectionWindowFocus::address);
    auto* controller = sessions->windowController();
    ASSERT_NE(controller, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&controller->window()));
    auto* address = controller->view().addressField();
    address->setFocus();
    QTest::keyClicks(address, "loopback");
    QTest::keyClick(address, Qt::Key_Return);
    ASSERT_TRUE(store->right().connectionAttempt(tab)) << controller->model().message().value_or("-");
    EXPECT_FALSE(controller->window().isVisible());

    ASSERT_TRUE(pumpLong([&] { return !store->right().connectionAttempt(tab); })) << server->log();
    ASSERT_EQ(presenter->shown.size(), 1u);
    EXPECT_EQ(presenter->shown[0].label.host, "loopback");
    const auto& shown = store->right().pane().location.path;
    EXPECT_EQ(store->right().activeTabID(), tab);
    EXPECT_TRUE(shown.endpoint().isServer()) << shown.description();
    EXPECT_EQ(shown.posix(), "/root");
    EXPECT_TRUE(store->left().pane().location.path.endpoint().isLocal());
}

}  // namespace ZORVIK_UNITY_ID
}  // namespace zorvik::appshell
