// The server road through the whole application, offscreen and for real: a test home whose ssh
// configuration names a loopback sshd (password login) under an alias. Ctrl+K opens the connection
// window, the alias and Return connect the active pane, the password panel is answered with keys,
// the folder is saved as a place, the quit leaves no ssh process behind, and the next start with
// the same home and settings brings the server tab back without a question.

#include "App/AppFixture.h"
#include "Support/BuildPaths.h"
#include "App/Lifecycle/AppDelegate.h"
#include "App/Servers/ServerConnections.h"
#include "AppShell/Connect/ConnectionPromptPanel.h"
#include "AppShell/Connect/ConnectionPromptPresenter.h"
#include "AppShell/Connect/Places/ServerPlaces.h"
#include "AppShell/Connect/Servers/ServerSessions.h"
#include "AppShell/Connect/Window/ConnectionWindowController.h"
#include "AppShell/Connect/Window/Views/ConnectionView.h"
#include "AppShell/Windows/MainWindow.h"
#include "Commands/Pane/PaneStore.h"
#include "Commands/Workspace/WorkspaceStore.h"
#include "PaneUI/FileTable/PaneTableController.h"
#include "PaneUI/FileTable/PaneTableView.h"
#include "PaneUI/PaneView/PaneViewController.h"
#include "PaneUI/Window/DualPaneViewController.h"
#include "Platform/UserDefaults.h"
#include "RemoteFS/Connections/ConnectionProfile.h"
#include "RemoteFS/Connections/ServerPlaceStore.h"
#include "RemoteFS/Connections/Manager/ConnectionManager.h"
#include "RemoteFS/Passwords/InMemoryPasswordStore.h"
#include "RemoteFS/Support/SSHServer.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace ZORVIK_UNITY_ID {

namespace fs = std::filesystem;
using zorvik::app::AppDelegate;
using zorvik::commands::PaneSide;
namespace remotefs = zorvik::remotefs;

class ServersEndToEndTest : public zorvik::apptests::AppFixture {
protected:
    static constexpr const char* rootPassword = "t0p-secret";

    ServersEndToEndTest() : AppFixture("zorvik-servers", "servers-e2e") {}
    void SetUp() override {
        AppFixture::SetUp();
        fs::create_directories(home / ".ssh");
    }

    void TearDown() override {
        if (lifecycle && delegate) quit();
        stop();
        server.reset();
        fs::remove_all(root);
    }

    // The loopback server with a root password; an error text when it cannot run here.
    std::optional<std::string> startServer() {
        auto started = remotefs::test::SSHServer::startWithRootPassword(rootPassword);
        if (!started) return started.error();
        server = std::move(*started);
        return std::nullopt;
    }

    // The user's ssh configuration: the alias names the loopback server; its host key is known,
    // and only a password logs in.
    void writeSSHConfig() {
        std::ofstream(home / ".ssh" / "config")
            << "Host loopback\n  HostName 127.0.0.1\n  User root\n  Port " << server->port()
            << "\n  UserKnownHostsFile " << server->knownHosts() << "\n  GlobalKnownHostsFile /dev/null"
            << "\n  PubkeyAuthentication no\n  IdentityAgent none\n  NumberOfPasswordPrompts 3\n";
    }

    // Settings as a user has them: the first-run window seen, and the server saved in the
    // connection window under the alias, its password kept for the account ssh logs in to.
    void writeSettings() {
        auto defaults = zorvik::platform::UserDefaults::openStandard(env);
        ASSERT_TRUE(defaults.has_value());
        ASSERT_TRUE(defaults->set("onboardingShown", true));
        profile.id = zorvik::filekitcore::Uuid::random();
        profile.name = "Loopback";
        profile.host = "loopback";
        profile.savesPassword = true;
        profile.keychainAccount = remotefs::KeychainAccount{"127.0.0.1", "root", server->port(), remotefs::ServerKind::sftp};
        remotefs::ConnectionStore(*defaults, std::string(remotefs::ConnectionStore::defaultKey)).save({profile});
    }

    void start() {
        AppDelegate::Options options;
        options.keyring = keyring;
        // As installed: beside the staged program.
        options.askpassHelper = zorvik::app::ServerConnections::askpassBeside(fs::path(ZORVIK_STAGE_BIN) / "zorvik");
        launch(std::move(options));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(delegate->mainWindow()));
    }

    // The real quit; true once its steps have all run.
    bool quit() { return quitAndWait(); }

    // The process ends: the election and the window go with it.
    void stop() {
        endApp();
        QCoreApplication::processEvents();
    }

    // Runs the event loop until `done` holds; ssh takes its time on a busy machine, so up to a minute.
    static bool eventsUntil(const std::function<bool()>& done) {
        return zorvik::apptests::eventsUntil(done, std::chrono::seconds(60));
    }

    zorvik::appshell::ConnectionPromptPresenter& prompts() const { return *delegate->serverConnections()->presenter(); }

    // A process of any of the groups still exists.
    static bool anyProcessIn(const std::vector<std::int32_t>& groups) {
        if (groups.empty()) return false;
        std::string list;
        for (const auto group : groups) list += (list.empty() ? "" : ",") + std::to_string(group);
        return remotefs::test::runToEnd("/usr/bin/pgrep", {"-g", list}) == 0;
    }

    static zorvik::filekitcore::FSPath shownIn(const zorvik::commands::PaneStore& pane, const zorvik::filekitcore::Uuid& tab) {
        for (const auto& candidate : pane.stack().tabs)
            if (candidate.id == tab) return candidate.pane.location.path;
        return zorvik::filekitcore::FSPath::local("/");
    }

    // The keyring outlives both runs, as the desktop's does.
    std::shared_ptr<remotefs::InMemoryPasswordStore> keyring = std::make_shared<remotefs::InMemoryPasswordStore>();
    std::unique_ptr<remotefs::test::SSHServer> server;
    remotefs::ConnectionProfile profile;
};

TEST_F(ServersEndToEndTest, CtrlKReachesAServerAPlaceIsSavedTheQuitLeavesNoSSHAndTheTabComesBack) {
    if (::access("/usr/bin/ssh", X_OK) != 0) GTEST_SKIP() << "ssh is not installed";
    if (::access("/usr/bin/pgrep", X_OK) != 0) GTEST_SKIP() << "pgrep is not installed (procps)";
    const auto askpass = zorvik::app::ServerConnections::askpassBeside(fs::path(ZORVIK_STAGE_BIN) / "zorvik");
    if (::access(askpass.c_str(), X_OK) != 0) GTEST_SKIP() << "zvik-askpass is not staged";
    if (auto failed = startServer()) GTEST_SKIP() << *failed;
    writeSSHConfig();
    writeSettings();
    start();

    // Ctrl+K on the active pane opens the connection window, which lists the alias.
    auto& workspace = *delegate->workspace();
    ASSERT_EQ(workspace.activeSide(), PaneSide::left);
    const auto tab = workspace.left().activeTabID();
    auto& table = delegate->windowContent()->pane(PaneSide::left).table().tableView();
    QTest::keyClick(&table, Qt::Key_K, Qt::ControlModifier);
    const auto sessions = delegate->serverSessions();
    ASSERT_TRUE(eventsUntil([&] { return sessions->windowController() && sessions->windowController()->window().isVisible(); }));
    auto* controller = sessions->windowController();
    EXPECT_EQ(controller->window().windowTitle(), QStringLiteral("Mit Server verbinden"));

    // The alias typed into the address field and Return: the active pane's tab connects.
    auto* address = controller->view().addressField();
    QTest::mouseClick(address, Qt::LeftButton);
    QTest::keyClicks(address, "loopback");
    QTest::keyClick(address, Qt::Key_Return);
    ASSERT_TRUE(workspace.left().connectionAttempt(tab)) << controller->model().message().value_or("-");

    // ssh asks for the password: the panel is answered with keys, the password kept in the keyring.
    ASSERT_TRUE(eventsUntil([&] { return !prompts().openPanels().empty(); })) << server->log();
    auto* panel = prompts().openPanels().front();
    auto* field = panel->findChild<QLineEdit*>(QStringLiteral("zorv.prompt.secret.field"));
    auto* keep = panel->findChild<QCheckBox*>(QStringLiteral("zorv.prompt.secret.keychain"));
    ASSERT_TRUE(field && keep);
    if (!keep->isChecked()) QTest::mouseClick(keep, Qt::LeftButton, {}, QPoint(4, keep->height() / 2));
    EXPECT_TRUE(keep->isChecked());
    QTest::keyClicks(field, rootPassword);
    QTest::keyClick(field, Qt::Key_Return);

    ASSERT_TRUE(eventsUntil([&] { return !workspace.left().connectionAttempt(tab); })) << server->log();
    const auto shown = workspace.left().pane().location.path;
    EXPECT_EQ(workspace.left().activeTabID(), tab);
    ASSERT_TRUE(shown.endpoint().isServer()) << shown.description();
    EXPECT_EQ(shown.posix(), "/root");
    EXPECT_TRUE(prompts().openPanels().empty());
    const auto manager = delegate->serverConnections()->manager();
    ASSERT_EQ(manager->connections().size(), 1u);
    const auto groups = manager->processGroups()->snapshot();
    EXPECT_TRUE(anyProcessIn(groups)) << "the connection's ssh runs in a recorded group";

    // The folder saved as a place of the saved server, under the proposed name.
    bool ran = false;
    workspace.perform(zorvik::commands::CommandID::saveAsServerPlace, [&](auto) { ran = true; });
    QDialog* sheet = nullptr;
    ASSERT_TRUE(eventsUntil([&] {
        for (auto* dialog : delegate->mainWindow()->findChildren<QDialog*>())
            if (dialog->isVisible() && dialog->findChild<QLineEdit*>()) sheet = dialog;
        return sheet != nullptr;
    }));
    auto* name = sheet->findChild<QLineEdit*>();
    EXPECT_EQ(name->text(), QStringLiteral("root"));
    QTest::keyClick(name, Qt::Key_Return);
    ASSERT_TRUE(eventsUntil([&] { return ran; }));
    ASSERT_TRUE(workspace.transientStatus());
    EXPECT_EQ(workspace.transientStatus()->text, "Ort gesichert: root");
    EXPECT_FALSE(workspace.transientStatus()->isFailure);
    const auto places = delegate->serverConnections()->places();
    auto servers = places->serverPlaceServers();
    ASSERT_EQ(servers.size(), 1u);
    EXPECT_EQ(servers[0].name, "Loopback");
    ASSERT_EQ(servers[0].places.size(), 1u);
    EXPECT_EQ(servers[0].places[0].name, "root");
    const auto stored = remotefs::ServerPlaceStore(*delegate->defaults(), std::string(remotefs::ServerPlaceStore::defaultKey))
                            .places(profile.id);
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].path(), "/root");

    // The real quit: every ssh of the connection is gone with it.
    ASSERT_TRUE(quit());
    EXPECT_TRUE(eventsUntil([&] { return !anyProcessIn(groups); })) << "an ssh outlived the quit";
    stop();

    // The next start with the same home, settings and keyring: the server tab reconnects by
    // itself, without a panel, and the place is still offered.
    start();
    auto& again = *delegate->workspace();
    ASSERT_EQ(again.restoredServerTabs.size(), 1u);
    const auto restored = again.restoredServerTabs.front();
    EXPECT_EQ(restored.server.profileID, std::optional(profile.id));
    EXPECT_EQ(restored.server.path, "/root");
    bool asked = false;
    ASSERT_TRUE(eventsUntil([&] {
        asked = asked || !prompts().openPanels().empty();
        return shownIn(again.store(restored.side), restored.tab).endpoint().isServer();
    })) << server->log();
    EXPECT_FALSE(asked);
    EXPECT_EQ(shownIn(again.store(restored.side), restored.tab).posix(), "/root");
    EXPECT_FALSE(again.store(restored.side).connectionAttempt(restored.tab));
    servers = delegate->serverConnections()->places()->serverPlaceServers();
    ASSERT_EQ(servers.size(), 1u);
    EXPECT_EQ(servers[0].places.size(), 1u);

    const auto second = delegate->serverConnections()->manager()->processGroups()->snapshot();
    ASSERT_TRUE(quit());
    EXPECT_TRUE(eventsUntil([&] { return !anyProcessIn(second); })) << "an ssh outlived the second quit";
}

}  // namespace ZORVIK_UNITY_ID
