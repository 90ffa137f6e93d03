// A pane tab connects to a real sshd on 127.0.0.1 through the server actions: the real connection
// manager with the system's ssh and the real relay, the password answered by a scripted presenter.

#include "AppShell/Connect/Servers/SessionsSSHFixture.h"
#include "Support/BuildPaths.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace zorvik::appshell {
namespace ZORVIK_UNITY_ID {

using ServerSessionsSSHTest = testing::SessionsSSHFixture;

TEST_F(ServerSessionsSSHTest, ASavedProfileFromTheListingConnectsThePaneTab) {
    if (::access(ZVIK_ASKPASS_PROGRAM, X_OK) != 0) GTEST_SKIP() << "zvik-askpass is not built";
    if (auto failed = startServer()) GTEST_SKIP() << *failed;

    const auto startFolder = dir("remote-start");
    remotefs::ConnectionProfile profile;
    profile.id = filekitcore::Uuid::random();
    profile.name = "Loopback";
    profile.host = "127.0.0.1";
    profile.user = "root";
    profile.port = server->port();
    profile.startDirectory = startFolder.string();
    remotefs::ConnectionStore(defaults, "connectionProfiles").save({profile});
    makeManager(std::nullopt, "/root");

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
