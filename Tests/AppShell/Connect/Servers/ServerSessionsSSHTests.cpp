// A pane tab connects to a real sshd on 127.0.0.1 through the server actions: the real connection
// manager with the system's ssh and the real relay, the password answered by a scripted presenter.

#include "AppShell/Connect/Servers/ServerSessions.h"

#include "Commands/Workspace/WorkspaceFixture.h"
#include "RemoteFS/Connections/Manager/ConnectionManagerFixture.h"
#include "RemoteFS/Support/SSHServer.h"
#include "RemoteFS/Transport/SSHProcessTransport.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace zorvik::appshell {
namespace ZORVIK_UNITY_ID {

using remotefs::test::SSHServer;

class ServerSessionsSSHTest : public testsupport::WorkspaceFixture {
protected:
    std::unique_ptr<SSHServer> server;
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

    // Runs the queue until `done` holds; ssh takes its time, so up to a minute of real time.
    bool pumpLong(const std::function<bool()>& done) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < until) {
            queue.drain();
            if (done()) return true;
            queue.waitForWork(std::chrono::milliseconds(20));
        }
        return done();
    }

    void makeManager() {
        auto isolation = server->isolation({"PubkeyAuthentication=no", "NumberOfPasswordPrompts=3"});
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
            .sshConfigPath = std::nullopt,
            .isolation = isolation,
            .clock = &clock,
            .home = "/root",
            .mainQueue = &queue,
            .seams = std::move(seams),
        });
    }
};

TEST_F(ServerSessionsSSHTest, ASavedProfileFromTheListingConnectsThePaneTab) {
    if (::access(ZVIK_ASKPASS_PROGRAM, X_OK) != 0) GTEST_SKIP() << "zvik-askpass is not built";
    auto started = SSHServer::start({.sftpSubsystem = true, .extraConfig = {"PasswordAuthentication yes"},
                                     .rootPassword = "t0p-secret"});
    if (!started) GTEST_SKIP() << started.error();
    server = std::move(*started);
    server->trustHostKey();

    const auto startFolder = dir("remote-start");
    remotefs::ConnectionProfile profile;
    profile.id = filekitcore::Uuid::random();
    profile.name = "Loopback";
    profile.host = "127.0.0.1";
    profile.user = "root";
    profile.port = server->port();
    profile.startDirectory = startFolder.string();
    remotefs::ConnectionStore(defaults, "connectionProfiles").save({profile});
    makeManager();
    presenter->autoAnswer = [](const remotefs::AskpassPrompt&) {
        return remotefs::AskpassReply::answer(remotefs::testing::secretOf("t0p-secret"), false);
    };

    build(folder("left"), folder("right"));
    sessions = ServerSessions::make(*manager, store, queue);
    const auto tab = store->left().activeTabID();

    std::optional<std::vector<paneui::ServerEntry>> entries;
    sessions->makeListing()->servers([&](std::vector<paneui::ServerEntry> listed) { entries = std::move(listed); });
    ASSERT_TRUE(pumpUntil([&] { return entries.has_value(); }));
    ASSERT_EQ(entries->size(), 1u);
    EXPECT_EQ(entries->front().title, "Loopback");

    sessions->open(entries->front(), commands::PaneSide::left);
    ASSERT_TRUE(store->left().connectionAttempt(tab));
    ASSERT_TRUE(pumpLong([&] { return !store->left().connectionAttempt(tab); }))
        << server->log();
    ASSERT_EQ(presenter->shown.size(), 1u);
    EXPECT_EQ(presenter->shown[0].label, (filekitcore::RemoteLabel{"root", "127.0.0.1", server->port()}));
    const auto& shown = store->left().pane().location.path;
    EXPECT_TRUE(shown.endpoint().isServer()) << shown.description();
    EXPECT_EQ(shown.posix(), startFolder.string());
    EXPECT_EQ(sessions->catalog()->recents(),
              (std::vector<remotefs::RecentServerAddress>{
                  {remotefs::ServerKind::sftp, "127.0.0.1", "root", server->port(), std::nullopt}}));
}

}  // namespace ZORVIK_UNITY_ID
}  // namespace zorvik::appshell
