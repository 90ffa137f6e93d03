// The terminal in the running application: the real start-up over a temporary home with zsh as
// the user's shell, keys typed as a person types them, the quit through the application's own
// quit machinery, and a second start that brings the further tab back.

#include "App/AppFixture.h"
#include "Support/BuildPaths.h"
#include "App/Lifecycle/AppDelegate.h"
#include "AppShell/Help/HelpTopic.h"
#include "AppShell/Lifecycle/TerminationCoordinator.h"
#include "AppShell/Settings/AppSettings.h"
#include "AppShell/Windows/MainWindow.h"
#include "Commands/CommandRegistry.h"
#include "Commands/Pane/PaneStore.h"
#include "Commands/Visits/VisitStore.h"
#include "Commands/Workspace/WorkspaceStore.h"
#include "FileKitCore/AppSupportFolder.h"
#include "PaneUI/Support/Screenshots.h"
#include "PaneUI/Terminal/TerminalDrawerView.h"
#include "PaneUI/Terminal/TerminalHostView.h"
#include "PaneUI/Terminal/TerminalSession.h"
#include "PaneUI/Terminal/TerminalTesting.h"
#include "PaneUI/TerminalCoupling/TerminalDrawerController.h"
#include "PaneUI/Window/DualPaneViewController.h"
#include "Platform/UserDefaults.h"
#include "App/Servers/ServerConnections.h"
#include "AppShell/Connect/Servers/ServerSessions.h"
#include "AppShell/Connect/ConnectionPromptPresenter.h"
#include "AppShell/Connect/ConnectionPromptPanel.h"
#include "RemoteFS/Connections/Manager/ConnectionManager.h"
#include "RemoteFS/Support/SSHServer.h"
#include "Support/PrivateMountNamespace.h"
#include "Terminal/Remote/RemoteFollowGate.h"
#include "Terminal/Follow/FollowPolicy.h"

#include <QApplication>
#include <QLabel>
#include <QSplitter>
#include <QTest>

#include <gtest/gtest.h>

#include <pwd.h>
#include <signal.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace ZORVIK_UNITY_ID {

namespace fs = std::filesystem;
using zorvik::app::AppDelegate;
using zorvik::appshell::HelpTopic;
using zorvik::commands::CommandID;
using zorvik::filekitcore::FSPath;
using zorvik::paneui::TerminalDrawerController;

// Sets a variable of the process for the life of the object and puts the old value back.
class TerminalAppVariable {
public:
    TerminalAppVariable(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~TerminalAppVariable() {
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }
    TerminalAppVariable(const TerminalAppVariable&) = delete;
    TerminalAppVariable& operator=(const TerminalAppVariable&) = delete;

private:
    const char* name_;
    std::optional<std::string> old_;
};

class TerminalAppTest : public zorvik::apptests::AppFixture {
protected:
    TerminalAppTest() : AppFixture("zorvik-term", "terminal-app-test") {}
    void SetUp() override {
        AppFixture::SetUp();
        std::ofstream(home / ".zshrc") << "";
        shell.emplace("SHELL", "/usr/bin/zsh");
        zdotdir.emplace("ZDOTDIR", home.string());
    }
    void TearDown() override {
        endShells();
        stop();
        server.reset();
        if (accountHomeMount) ::umount2(accountHomeMount->c_str(), MNT_DETACH);
        shell.reset();
        zdotdir.reset();
        fs::remove_all(root);
    }

    void start() {
        AppDelegate::Options options;
        options.recordStep = [this](std::string_view step) { steps.emplace_back(step); };
        options.askpassHelper = zorvik::app::ServerConnections::askpassBeside(fs::path(ZORVIK_STAGE_BIN) / "zorvik");
        launch(std::move(options));
        auto* window = delegate->mainWindow();
        window->activateWindow();
        QApplication::setActiveWindow(window);
        ASSERT_TRUE(eventsUntil([&] { return QApplication::focusWidget() != nullptr; }));
    }
    void stop() { endApp(std::chrono::seconds(20)); }
    // No shell outlives a test that did not quit.
    void endShells() {
        auto* content = delegate ? delegate->windowContent() : nullptr;
        if (!content) return;
        bool settled = false;
        content->terminal().terminateTerminal();
        content->terminal().awaitTerminalSettled([&] { settled = true; });
        EXPECT_TRUE(eventsUntil([&] { return settled; }));
        // And no connection's ssh either.
        const auto servers = delegate->serverConnections();
        if (!servers || !servers->manager()) return;
        bool closed = false;
        servers->manager()->shutdownAll(std::chrono::seconds(2), [&] { closed = true; });
        EXPECT_TRUE(eventsUntil([&] { return closed; }));
    }

    static bool eventsUntil(const std::function<bool()>& done) {
        return zorvik::apptests::eventsUntil(done, std::chrono::seconds(20));
    }
    zorvik::paneui::DualPaneViewController& content() { return *delegate->windowContent(); }
    TerminalDrawerController& drawer() { return content().terminal(); }
    zorvik::paneui::TerminalHostView& host() { return drawer().state().local.session->hostView(); }
    FSPath activeFolder() { return delegate->workspace()->source().pane().location.path; }
    static FSPath local(const fs::path& path) { return FSPath::local(path.string()); }
    // A key to whatever has the keyboard, through the window's own key handling.
    void key(Qt::Key k, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QWidget* focused = QApplication::focusWidget();
        ASSERT_NE(focused, nullptr);
        QTest::keyClick(focused, k, modifiers);
    }
    void typeLine(const std::string& text) {
        QTest::keyClicks(&host(), QString::fromStdString(text));
        QTest::keyClick(&host(), Qt::Key_Return);
    }
    bool shellFollows() {
        return eventsUntil([&] {
            const auto& tab = drawer().state().local;
            return tab.integration == zorvik::terminal::IntegrationState::active && tab.policy && tab.policy->followsNow();
        });
    }
    bool enabled(const CommandID& id) {
        std::optional<bool> answer;
        delegate->workspace()->isEnabled(id, [&](bool on) { answer = on; });
        EXPECT_TRUE(eventsUntil([&] { return answer.has_value(); })) << id.rawValue;
        return answer.value_or(false);
    }
    fs::path processFolder() const {
        return zorvik::filekitcore::AppSupportFolder::url(root / "data") / "terminal" / std::to_string(::getpid());
    }
    std::optional<zorvik::platform::UserDefaults> storedSettings() {
        auto defaults = zorvik::platform::UserDefaults::openStandard(env);
        if (!defaults) return std::nullopt;
        return std::move(*defaults);
    }

    std::optional<TerminalAppVariable> shell, zdotdir;
    std::vector<std::string> steps;
    std::unique_ptr<zorvik::remotefs::test::SSHServer> server;
    // The account's home folder while the test home is mounted over it (in this program's own
    // mount namespace): ssh reads its files from there, not from $HOME.
    std::optional<std::string> accountHomeMount;
};

TEST_F(TerminalAppTest, TheStartUpWiresTheTerminalAndAHiddenDrawerStaysHiddenAndUnbuilt) {
    {
        auto defaults = storedSettings();
        ASSERT_TRUE(defaults);
        ASSERT_TRUE(defaults->set("terminalDrawerVisible", false));
        ASSERT_TRUE(defaults->set("terminalDrawerHeight", "abc"));
    }
    start();
    const auto at = [&](const char* name) { return std::find(steps.begin(), steps.end(), name) - steps.begin(); };
    EXPECT_EQ(at("visits"), at("workspace") + 1);
    for (const char* name : {"serverTerminals", "shellHomeMapping", "terminalDirectory", "helpTopic"})
        EXPECT_LT(at("window"), at(name)) << name;
    EXPECT_LT(at("helpTopic"), at("settingsBinder"));
    ASSERT_TRUE(delegate->visits());
    EXPECT_TRUE(delegate->visits()->isEnabled());

    // Before the drawer: the toggle and the focus are offered, the tab steps and the server tab not.
    EXPECT_FALSE(content().isTerminalVisible());
    EXPECT_FALSE(drawer().state().drawer);
    EXPECT_TRUE(enabled(CommandID::toggleTerminal));
    EXPECT_TRUE(enabled(CommandID::focusTerminal));
    EXPECT_TRUE(enabled(CommandID::newTerminalTab));
    EXPECT_FALSE(enabled(CommandID::selectNextTerminalTab));
    EXPECT_FALSE(enabled(CommandID::openInTerminal));
    EXPECT_FALSE(enabled(CommandID::clearTerminal));
    EXPECT_EQ(delegate->mainWindow()->helpTopic(), HelpTopic::panes);
}

TEST_F(TerminalAppTest, TheShellAndThePanesFollowEachOtherTabsComeBackAndQuitEndsEveryShell) {
    start();
    auto* window = delegate->mainWindow();
    // Alt+Shift+T: the drawer with the user's shell at its prompt, in the active pane's folder.
    key(Qt::Key_T, Qt::AltModifier | Qt::ShiftModifier);
    ASSERT_TRUE(eventsUntil([&] { return content().isTerminalVisible(); }))
        << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "none");
    ASSERT_TRUE(shellFollows()) << zorvik::paneui::testing::screenText(host());
    EXPECT_TRUE(delegate->settings()->terminalDrawerVisible());
    ASSERT_TRUE(eventsUntil([&] { return host().hasFocus(); }));
    EXPECT_EQ(window->helpTopic(), HelpTopic::terminal);
    EXPECT_TRUE(enabled(CommandID::clearTerminal));

    // The shell leads: the pane follows into the new folder, and the visit is counted.
    typeLine("mkdir neu && cd neu");
    ASSERT_TRUE(eventsUntil([&] { return activeFolder() == local(home / "neu"); }))
        << zorvik::paneui::testing::screenText(host());
    EXPECT_GT(delegate->visits()->strength(zorvik::commands::VisitStore::key(local(home / "neu"))), 0);

    // The pane leads: Alt+T gives it the keyboard, Backspace goes up and the shell follows.
    ASSERT_TRUE(shellFollows());
    key(Qt::Key_T, Qt::AltModifier);
    ASSERT_TRUE(eventsUntil([&] { return !content().terminalHoldsKeyboard(); }));
    EXPECT_EQ(window->helpTopic(), HelpTopic::panes);
    key(Qt::Key_Backspace);
    ASSERT_TRUE(eventsUntil([&] { return activeFolder() == local(home); }));
    ASSERT_TRUE(eventsUntil([&] {
        const auto& policy = drawer().state().local.policy;
        return policy && policy->shellCwd() == local(home) && policy->followsNow();
    }));
    key(Qt::Key_T, Qt::AltModifier);
    ASSERT_TRUE(eventsUntil([&] { return host().hasFocus(); }));
    typeLine("pwd");
    ASSERT_TRUE(eventsUntil([&] {
        const std::string screen = zorvik::paneui::testing::screenText(host());
        return screen.find("\n" + home.string() + "\n") != std::string::npos;
    })) << zorvik::paneui::testing::screenText(host());

    // Ctrl+Super+T from the panes: a second local tab, and the tab steps are offered.
    key(Qt::Key_T, Qt::AltModifier);
    ASSERT_TRUE(eventsUntil([&] { return !content().terminalHoldsKeyboard(); }));
    key(Qt::Key_T, Qt::ControlModifier | Qt::MetaModifier);
    ASSERT_TRUE(eventsUntil([&] { return drawer().state().localOrder.size() == 2; }));
    const auto second = drawer().terminalTab(drawer().state().localOrder[1]);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->title, "Terminal 2");
    EXPECT_TRUE(enabled(CommandID::selectNextTerminalTab));
    EXPECT_TRUE(enabled(CommandID::selectPreviousTerminalTab));
    ASSERT_TRUE(shellFollows());
    for (int turn = 0; turn < 10; ++turn) QCoreApplication::processEvents();
    EXPECT_TRUE(zorvik::paneui::testing::saveScreenshot(*window, "terminal-app-local"));

    // A drag of the divider is kept as the drawer's height.
    auto& split = content().terminalSplit();
    QWidget* handle = split.handle(1);
    ASSERT_TRUE(handle);
    const QPoint middle = handle->rect().center();
    QTest::mousePress(handle, Qt::LeftButton, {}, middle);
    QTest::mouseMove(handle, middle - QPoint(0, 40));
    QTest::mouseRelease(handle, Qt::LeftButton, {}, middle - QPoint(0, 40));
    ASSERT_TRUE(eventsUntil([&] { return delegate->settings()->terminalDrawerHeight() > 0; }));
    const double dragged = delegate->settings()->terminalDrawerHeight();

    // Ctrl+Q: every shell goes, and with them the process's session folders.
    std::vector<pid_t> shells;
    for (const auto& session : drawer().terminalAllSessions()) shells.push_back(session->hostView().processId());
    ASSERT_EQ(shells.size(), 2u);
    ASSERT_TRUE(fs::exists(processFolder()));
    key(Qt::Key_Q, Qt::ControlModifier);
    ASSERT_TRUE(eventsUntil([&] { return !lifecycle->coordinator()->lastQuitSteps().empty(); }));
    for (const pid_t pid : shells) {
        ASSERT_GT(pid, 0);
        EXPECT_TRUE(eventsUntil([&] { return ::kill(pid, 0) != 0; })) << pid;
    }
    EXPECT_FALSE(fs::exists(processFolder()));
    {
        auto stored = storedSettings();
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->boolValue("terminalDrawerVisible"), true);
        EXPECT_EQ(stored->doubleValue("terminalDrawerHeight"), dragged);
    }
    stop();

    // The next start shows the drawer again, with the further tab in its folder.
    steps.clear();
    start();
    ASSERT_TRUE(content().isTerminalVisible());
    ASSERT_TRUE(eventsUntil([&] { return drawer().state().localOrder.size() == 2; }));
    const auto restored = drawer().terminalTab(drawer().state().localOrder[1]);
    ASSERT_TRUE(restored);
    EXPECT_EQ(restored->title, "Terminal 2");
    EXPECT_EQ(drawer().localTerminalTabFolders(), std::vector<std::string>{home.string()});
}

TEST_F(TerminalAppTest, CtrlShiftTOpensAServerTabOnAConnectedPaneAndServerShellAndPaneFollowEachOther) {
    auto started = zorvik::remotefs::test::SSHServer::start({.sftpSubsystem = true});
    ASSERT_TRUE(started) << started.error();
    server = std::move(*started);
    server->trustHostKey();
    fs::create_directories(home / ".ssh");
    // The user's ssh configuration names the loopback server; only its key logs in.
    std::ofstream(home / ".ssh" / "config")
        << "Host loopback\n  HostName 127.0.0.1\n  User " << zorvik::remotefs::test::SSHServer::currentUser()
        << "\n  Port " << server->port() << "\n  IdentityFile " << server->userKey() << "\n  IdentitiesOnly yes"
        << "\n  UserKnownHostsFile " << server->knownHosts() << "\n  GlobalKnownHostsFile /dev/null"
        << "\n  PasswordAuthentication no\n  KbdInteractiveAuthentication no\n  IdentityAgent none\n";
    // The server tab's ssh and the server's shell see the test home as the account's home.
    const passwd* account = ::getpwuid(::getuid());
    ASSERT_TRUE(account && account->pw_dir);
    ASSERT_EQ(::mount(home.c_str(), account->pw_dir, nullptr, MS_BIND, nullptr), 0) << std::strerror(errno);
    accountHomeMount = account->pw_dir;
    start();
    delegate->serverSessions()->connectAlias("loopback", delegate->workspace()->activeSide());
    ASSERT_TRUE(eventsUntil([&] { return activeFolder().endpoint().isServer(); }))
        << server->log() << " panels " << delegate->serverConnections()->presenter()->openPanels().size() << " "
        << [&] {
               std::string texts;
               for (auto* panel : delegate->serverConnections()->presenter()->openPanels())
                   for (auto* label : panel->findChildren<QLabel*>()) texts += label->text().toStdString() + " | ";
               return texts;
           }()
        << " status "
        << (delegate->workspace()->transientStatus() ? delegate->workspace()->transientStatus()->text : "-") << " at "
        << activeFolder().description();
    const FSPath serverFolder = activeFolder();
    const auto* connection = serverFolder.endpoint().sftpID();
    ASSERT_TRUE(connection);
    EXPECT_TRUE(enabled(CommandID::openInTerminal));

    // Ctrl+Shift+T from the pane: the drawer with the server's shell in the pane's folder.
    key(Qt::Key_T, Qt::ControlModifier | Qt::ShiftModifier);
    const auto id = zorvik::paneui::TerminalTabID::server(*connection);
    const auto tab = [&]() -> const zorvik::paneui::TerminalTabState* {
        const auto index = drawer().serverTabIndex(id);
        return index ? &drawer().state().serverTabs[*index] : nullptr;
    };
    ASSERT_TRUE(eventsUntil([&] { return tab() != nullptr; }));
    EXPECT_TRUE(content().isTerminalVisible());
    ASSERT_TRUE(eventsUntil([&] {
        const auto* t = tab();
        return t && t->gate && t->gate->helloReceived() &&
               t->gate->state().phase == zorvik::terminal::RemoteFollowGate::Phase::atPrompt;
    })) << zorvik::paneui::testing::screenText(tab()->session->hostView());
    EXPECT_EQ(drawer().openServerTerminalNames().size(), 1u);

    // cd on the server: the pane follows to the same folder over SFTP.
    tab()->session->hostView().send("cd /srv\r");
    ASSERT_TRUE(eventsUntil([&] { return activeFolder().endpoint().isServer() && activeFolder().posix() == "/srv"; }))
        << zorvik::paneui::testing::screenText(tab()->session->hostView());
    for (int turn = 0; turn < 10; ++turn) QCoreApplication::processEvents();
    EXPECT_TRUE(zorvik::paneui::testing::saveScreenshot(*delegate->mainWindow(), "terminal-app-server"));

    // The pane leads: Backspace in the pane goes up, and the server's shell follows at its prompt.
    if (content().terminalHoldsKeyboard()) key(Qt::Key_T, Qt::AltModifier);
    ASSERT_TRUE(eventsUntil([&] { return !content().terminalHoldsKeyboard(); }));
    key(Qt::Key_Backspace);
    ASSERT_TRUE(eventsUntil([&] { return activeFolder().endpoint().isServer() && activeFolder().posix() == "/"; }));
    ASSERT_TRUE(eventsUntil([&] { return tab()->gate->shellCwd() == std::optional<std::string>("/"); }))
        << zorvik::paneui::testing::screenText(tab()->session->hostView());
}

}  // namespace ZORVIK_UNITY_ID
