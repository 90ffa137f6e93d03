// From the connection window to a server folder in the pane, offscreen and for real: the sessions
// open their window, an ssh alias of a test home's ssh config is typed and Return connects the
// active pane's tab through the real connection manager to a loopback sshd; the password question
// is answered by a scripted presenter.

#include "AppShell/Connect/Servers/SessionsSSHFixture.h"
#include "Support/BuildPaths.h"

#include "AppShell/Connect/Window/ConnectionWindowController.h"
#include "AppShell/Connect/Window/Views/ConnectionView.h"

#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include <fstream>

#include <unistd.h>

namespace zorvik::appshell {
namespace ZORVIK_UNITY_ID {

using ServerSessionsWindowSSHTest = testing::SessionsSSHFixture;

TEST_F(ServerSessionsWindowSSHTest, AnAliasTypedInTheWindowConnectsTheActivePane) {
    if (::access(ZVIK_ASKPASS_PROGRAM, X_OK) != 0) GTEST_SKIP() << "zvik-askpass is not built";
    if (auto failed = startServer()) GTEST_SKIP() << *failed;

    // The test's home: its ssh config names the loopback server.
    const auto home = dir("home");
    dir("home/.ssh");
    const auto config = (home / ".ssh" / "config").string();
    std::ofstream(config) << "Host loopback\n  HostName 127.0.0.1\n  User root\n  Port " << server->port() << "\n";

    makeManager(config, home.string());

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
