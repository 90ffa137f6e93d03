// Server tabs of the drawer in the real window with a real ssh to the loopback sshd (the remote
// shell chosen by the server's SetEnv): the launcher and its bootstrap, opening one tab per
// connection, the failure text, the end of a shell, restarting, closing with the question, the
// offer after a dismissal and a reconnect, the home mapping after the hooks' hello, and server
// follow: output and typed bytes reaching the gate, an unsupported shell, a shell folder the
// panes cannot reach, follow switched off.

#include "PaneUI/TerminalCoupling/TerminalShellWindowFixture.h"

#include "Commands/DialogRequests.h"
#include "Commands/Pane/PaneStore.h"
#include "PaneUI/Support/Screenshots.h"
#include "PaneUI/Terminal/TerminalDrawerView.h"
#include "PaneUI/Terminal/TerminalHeadTexts.h"
#include "PaneUI/Terminal/TerminalHeadView.h"
#include "PaneUI/Terminal/TerminalStateView.h"
#include "PaneUI/TerminalCoupling/ServerTerminalLauncher.h"
#include "RemoteFS/Support/SSHServer.h"
#include "RemoteFS/Transport/ServerTerminalInvocation.h"
#include "Terminal/Launch/ShellIntegration.h"
#include "Terminal/Launch/ShellKind.h"
#include "Terminal/Remote/HexPath.h"
#include "Terminal/Remote/RemoteBootstrap.h"
#include "Terminal/Remote/RemoteFollowGate.h"

#include <gtest/gtest.h>

#include <QLabel>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>

namespace zorvik::paneui {
namespace ZORVIK_UNITY_ID {

using namespace zorvik::paneui::testing;
using filekitcore::ConnectionState;
using filekitcore::FSEndpoint;
using filekitcore::FSPath;
using filekitcore::RemoteLabel;
using filekitcore::SFTPConnectionID;
using filekitcore::ServerPathMapEntry;
namespace fs = std::filesystem;
namespace RB = terminal::RemoteBootstrap;

class TerminalServerTabsTest : public TerminalShellWindowFixture {
protected:
    std::unique_ptr<remotefs::test::SSHServer> server;
    SFTPConnectionID connection;
    ConnectionState connectionState = ConnectionState::connected();
    RemoteLabel label;
    std::string serverHome;
    std::vector<ServerPathMapEntry> pathMap;
    bool resolvable = true;
    // A port to send ssh to instead of the server's.
    std::optional<std::string> otherPort;
    int resolveCalls = 0;
    std::vector<commands::ConfirmRequest> asked;
    std::optional<bool> answer;
    std::function<void(bool)> pendingAnswer;

    // The window with a local bash and the drawer shown; the server with `shell` for its user.
    void openServer(const std::string& shell) {
        serverHome = fs::canonical(dir("serverhome")).native();
        auto started = remotefs::test::SSHServer::start(
            {.extraConfig = {"SetEnv SHELL=" + shell + " HOME=" + serverHome}});
        ASSERT_TRUE(started.has_value()) << started.error();
        server = std::move(*started);
        server->trustHostKey();
        label = RemoteLabel{remotefs::test::SSHServer::currentUser(), "127.0.0.1", server->port()};
        openWindow("/usr/bin/bash");
        state().connectionState = [this](const FSEndpoint& endpoint) -> std::optional<ConnectionState> {
            if (!endpoint.sftpID() || !(*endpoint.sftpID() == connection)) return std::nullopt;
            return connectionState;
        };
        state().remoteLabel = [this](const FSEndpoint& endpoint) -> std::optional<RemoteLabel> {
            if (!endpoint.sftpID() || !(*endpoint.sftpID() == connection)) return std::nullopt;
            return label;
        };
        state().confirm = [this](const commands::ConfirmRequest& request, std::function<void(bool)> reply) {
            asked.push_back(request);
            if (answer) return reply(*answer);
            pendingAnswer = std::move(reply);
        };
        drawer().installServerTerminal([this](const SFTPConnectionID& id,
                                              const SSHServerTerminalLauncher::BootstrapBuilder& builder)
                                           -> std::optional<ServerTerminalCommand> {
            ++resolveCalls;
            if (!(id == connection) || !resolvable || connectionState.kind() == ConnectionState::Kind::closed)
                return std::nullopt;
            auto invocation = remotefs::ServerTerminalInvocation::make(server->invocation(), builder(serverHome, pathMap),
                                                                       serverHome);
            if (!invocation) return std::nullopt;
            ServerTerminalCommand command;
            command.executable = remotefs::ServerTerminalInvocation::executable;
            command.arguments = invocation->arguments();
            // The test server's own known hosts, not the user's.
            const auto sealed = server->isolation().arguments();
            command.arguments.insert(command.arguments.begin() + 1, sealed.begin(), sealed.end());
            if (otherPort) {
                const auto port = std::ranges::find(command.arguments, "-p");
                if (port != command.arguments.end() && port + 1 != command.arguments.end()) *(port + 1) = *otherPort;
            }
            command.environment = invocation->environment({{"PATH", "/usr/bin:/bin"}, {"HOME", serverHome}});
            command.sftpHome = invocation->sftpHome();
            return command;
        });
        drawer().setTerminalVisible(true);
    }
    FSPath remote(const std::string& path) const { return FSPath(FSEndpoint::sftp(connection), path); }
    TerminalTabID serverID() const { return TerminalTabID::server(connection); }
    const TerminalTabState* tab() {
        const auto index = drawer().serverTabIndex(serverID());
        return index ? &state().serverTabs[*index] : nullptr;
    }
    TerminalHostView& serverHost() { return tab()->session->hostView(); }
    void open() { drawer().openServerTerminal(connection, label, serverHome); }
    bool atRemotePrompt() {
        const TerminalTabState* t = tab();
        return t && t->gate && t->gate->helloReceived() &&
               t->gate->state().phase == terminal::RemoteFollowGate::Phase::atPrompt;
    }
    void typeRemote(const std::string& line) { serverHost().send(line + "\r"); }
    bool ended() { return tab() && tab()->session && tab()->session->state().isTerminal(); }
    void closeTab() {
        bool done = false;
        drawer().closeTerminalTab(serverID(), [&] { done = true; });
        ASSERT_TRUE(pumpUntil([&] { return done; }));
    }
    std::optional<ServerFollowDisplay> shownFollow() {
        const auto& shown = state().drawer->head().serverFollow();
        const auto at = shown.find(serverID());
        return at == shown.end() ? std::nullopt : std::optional(at->second);
    }
};

TEST_F(TerminalServerTabsTest, TheLauncherBuildsTheBootstrapFromTheStartFolderTheHomeAndThePathMap) {
    openServer("/usr/bin/bash");
    ServerTerminalLaunching& launcher = *state().serverLauncher;
    // The session folders: <support>/<application>/terminal/<pid>/<session>.
    const auto sessionFolders = [&] {
        std::size_t count = 0;
        for (const auto& entry : fs::recursive_directory_iterator(dir("support")))
            if (entry.is_directory() && entry.path().parent_path().filename() == std::to_string(::getpid())) ++count;
        return count;
    };
    const std::size_t folders = sessionFolders();

    // No usable connection: nothing is made, and no map is known.
    resolvable = false;
    const auto refused = launcher.makeSession(connection, label, serverHome);
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().is<ServerTerminalLaunchError>());
    EXPECT_FALSE(launcher.currentPathMap(connection));
    EXPECT_EQ(sessionFolders(), folders);
    resolvable = true;
    // A connection without a map has an empty one.
    ASSERT_TRUE(launcher.currentPathMap(connection));
    EXPECT_TRUE(launcher.currentPathMap(connection)->empty());

    const std::string long4096 = "/" + std::string(4095, 'a');
    struct Case {
        std::string startPath;
        std::vector<ServerPathMapEntry> map;
        std::optional<std::string> startHex;
        std::optional<std::string> homeHex;
    };
    const std::string hex4096 = terminal::HexPath::encode(long4096);
    const Case cases[] = {
        {"/srv/a b", {}, terminal::HexPath::encode("/srv/a b"), terminal::HexPath::encode(serverHome)},
        {"/volume1/docs", {{"/volume1", "/srv/v1"}}, terminal::HexPath::encode("/srv/v1/docs"), std::nullopt},
        {"/elsewhere", {{"/volume1", "/srv/v1"}}, std::nullopt, std::nullopt},
        {"relative", {}, std::nullopt, terminal::HexPath::encode(serverHome)},
        {long4096, {}, hex4096, terminal::HexPath::encode(serverHome)},
        {long4096 + "b", {}, std::nullopt, terminal::HexPath::encode(serverHome)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.startPath.substr(0, 40));
        pathMap = c.map;
        auto handle = launcher.makeSession(connection, label, c.startPath);
        ASSERT_TRUE(handle) << handle.error().describe();
        ASSERT_TRUE(handle->spec.mark);
        EXPECT_EQ(handle->spec.args.back(), RB::command(*handle->spec.mark, c.startHex, c.homeHex));
        EXPECT_EQ(handle->spec.execName, "ssh");
        EXPECT_EQ(handle->spec.kind, terminal::ShellKind::other("ssh"));
        EXPECT_EQ(handle->spec.executable, "/usr/bin/ssh");
        EXPECT_TRUE(fs::is_directory(handle->spec.directory));
        EXPECT_EQ(handle->spec.directory.parent_path().parent_path().filename(), "terminal");
        EXPECT_EQ(handle->sftpHome, serverHome);
        EXPECT_EQ(handle->pathMap, c.map);
        EXPECT_TRUE(handle->session);
        terminal::ShellIntegration::removeSessionDirectory(handle->spec.directory);
    }
    EXPECT_FALSE(SSHServerTerminalLauncher::isUsable(std::string("/a\0b", 4)));
}

TEST_F(TerminalServerTabsTest, OneTabPerConnectionOpensRestartsAndClosesWithTheQuestion) {
    openServer("/usr/bin/bash");
    // The launcher failing: the host text with its port, and no tab.
    resolvable = false;
    open();
    ASSERT_TRUE(store->transientStatus());
    EXPECT_EQ(store->transientStatus()->text, "Terminal f\u00FCr 127.0.0.1:" + std::to_string(server->port()) +
                                                  " nicht startbar");
    EXPECT_TRUE(store->transientStatus()->isFailure);
    EXPECT_TRUE(state().serverTabs.empty());
    resolvable = true;

    open();
    ASSERT_TRUE(tab());
    EXPECT_EQ(state().front, serverID());
    EXPECT_EQ(tab()->title, label.hostText());
    EXPECT_EQ(tab()->startCount, 1);
    EXPECT_FALSE(drawer().shellHomeMapping(connection));
    ASSERT_TRUE(pumpUntil([&] { return atRemotePrompt(); })) << screenText(serverHost());
    // The hooks told the shell's home: it maps onto the SFTP home.
    EXPECT_TRUE(drawer().shellHomeMapping(connection));
    EXPECT_FALSE(serverHost().acceptsDroppedPaths);

    // A second open brings the tab forward without a second session.
    const auto first = tab()->session;
    drawer().selectTerminalTab(TerminalTabID::firstLocal());
    open();
    EXPECT_EQ(state().front, serverID());
    EXPECT_EQ(tab()->session, first);
    EXPECT_EQ(state().serverTabs.size(), 1u);

    // The shell exits: the tab stays with its end state and its session folder goes.
    const fs::path oldDirectory = tab()->spec->directory;
    typeRemote("exit");
    ASSERT_TRUE(pumpUntil([&] { return ended(); })) << screenText(serverHost());
    ASSERT_TRUE(pumpUntil([&] { return !fs::exists(oldDirectory); }));
    EXPECT_TRUE(tab());

    // Restart: same place and title, a new session whose folder is new; the old one is detached.
    drawer().restartServerTerminal(connection);
    ASSERT_TRUE(tab());
    EXPECT_EQ(tab()->startCount, 2);
    EXPECT_NE(tab()->session, first);
    EXPECT_FALSE(first->onExit);
    EXPECT_EQ(tab()->title, label.hostText());
    ASSERT_TRUE(pumpUntil([&] { return atRemotePrompt(); })) << screenText(serverHost());
    // A live tab is not restarted.
    const auto second = tab()->session;
    drawer().restartServerTerminal(connection);
    EXPECT_EQ(tab()->session, second);

    // Closing a running shell asks; no keeps it.
    answer = false;
    closeTab();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].title, "Sitzung zu " + label.hostText() + " beenden?");
    EXPECT_EQ(asked[0].message,
              "Die Verbindung wird getrennt. Programme, die auf dem Server laufen, k\u00F6nnen dabei abbrechen.");
    EXPECT_EQ(asked[0].proceedTitle, "Sitzung beenden");
    EXPECT_TRUE(asked[0].destructive);
    EXPECT_TRUE(tab());

    // A restart while the question is open: the answer changes nothing then.
    answer.reset();
    bool closed = false;
    drawer().closeTerminalTab(serverID(), [&] { closed = true; });
    ASSERT_TRUE(pendingAnswer);
    typeRemote("exit");
    ASSERT_TRUE(pumpUntil([&] { return ended(); }));
    drawer().restartServerTerminal(connection);
    ASSERT_TRUE(pumpUntil([&] { return atRemotePrompt(); })) << screenText(serverHost());
    std::exchange(pendingAnswer, nullptr)(true);
    EXPECT_TRUE(closed);
    ASSERT_TRUE(tab());
    EXPECT_EQ(tab()->startCount, 3);

    // Yes: the tab goes at once, the local tab comes forward, the shell ends after.
    answer = true;
    const auto last = tab()->session;
    const fs::path lastDirectory = tab()->spec->directory;
    closeTab();
    EXPECT_FALSE(tab());
    EXPECT_EQ(state().front, state().local.id);
    EXPECT_TRUE(last->state().isTerminal() || !last->hostView().processId());
    EXPECT_FALSE(fs::exists(lastDirectory));
}

// ssh that fails before a session starts (here: nothing accepts on the port) ends with 255; the
// ended tab shows what ssh said above the exit code.
TEST_F(TerminalServerTabsTest, AnSSHThatFailsBeforeTheSessionLeavesItsMessageInTheEndedTab) {
    openServer("/usr/bin/bash");
    // Bound but not listening: a connection to it is refused, and no other program can take it.
    const int refusing = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(refusing, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(refusing, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::getsockname(refusing, reinterpret_cast<sockaddr*>(&address), &length), 0);
    otherPort = std::to_string(ntohs(address.sin_port));
    open();
    ASSERT_TRUE(tab());
    ASSERT_TRUE(pumpUntil([&] { return ended(); })) << screenText(serverHost());
    ::close(refusing);
    const auto* exited = tab()->session->state().as<terminal::ShellState::Exited>();
    ASSERT_TRUE(exited);
    EXPECT_EQ(exited->code, 255);
    const TerminalStateView* view = state().drawer->stateView(serverID());
    ASSERT_TRUE(view && view->model());
    const std::string message = view->model()->message;
    EXPECT_NE(message.find("port " + *otherPort + ": Connection refused"), std::string::npos) << message;
    EXPECT_NE(view->messageLabel().text().toStdString().find("Connection refused"), std::string::npos)
        << view->messageLabel().text().toStdString();
    EXPECT_EQ(view->model()->title, "Sitzung beendet (Exit 255)");
}

TEST_F(TerminalServerTabsTest, TheOfferComesBackAfterADismissalOnlyOnceTheConnectionWasAway) {
    openServer("/usr/bin/bash");
    auto offered = [&] { return drawer().terminalServerTabOffer().has_value(); };
    // A local folder and a connection that is still connecting give no offer.
    EXPECT_FALSE(offered());
    connectionState = ConnectionState::connecting();
    store->left().navigate(remote(serverHome));
    pump();
    EXPECT_FALSE(offered());
    EXPECT_FALSE(drawer().canOpenServerTerminal(remote(serverHome)));
    connectionState = ConnectionState::connected();
    drawer().updateServerTabOffer();
    ASSERT_TRUE(offered());
    EXPECT_EQ(drawer().terminalServerTabOffer()->startPath, serverHome);
    EXPECT_TRUE(state().drawer->head().openServerTabButton().isVisibleTo(state().drawer));

    // Taken: the tab opens and the offer goes.
    drawer().openOfferedServerTab();
    ASSERT_TRUE(tab());
    EXPECT_FALSE(offered());
    ASSERT_TRUE(pumpUntil([&] { return atRemotePrompt(); })) << screenText(serverHost());
    fillWithChromeBackground(*window);
    saveScreenshot(window->grab().toImage(), "terminal-server-tab");

    // Closed: not offered while connected, offered again after a reconnect.
    answer = true;
    closeTab();
    drawer().updateServerTabOffer();
    EXPECT_FALSE(offered());
    connectionState = ConnectionState::reconnecting(1);
    drawer().updateServerTabOffer();
    connectionState = ConnectionState::connected();
    drawer().updateServerTabOffer();
    EXPECT_TRUE(offered());
}

TEST_F(TerminalServerTabsTest, OutputAndTypedBytesReachTheGateAndAShellFolderTheServerCannotShowIsMarked) {
    openServer("/usr/bin/bash");
    store->left().navigate(remote(serverHome));
    open();
    ASSERT_TRUE(pumpUntil([&] { return atRemotePrompt(); })) << screenText(serverHost());

    // Text around hook messages counts in pieces; the messages never.
    const auto counted = [&] { return tab()->gate->state().outputAfterPrompt; };
    const std::int64_t before = counted();
    const std::string panes = "\x1b]7777;" + tab()->spec->mark->value + ";panes;1\a";
    const std::string chunk = "abc" + panes + "de" + panes + "f";
    tab()->session->onBytes(std::span(reinterpret_cast<const std::uint8_t*>(chunk.data()), chunk.size()));
    EXPECT_EQ(counted(), before + 6);
    const std::string onlyMessages = panes + panes;
    tab()->session->onBytes(
        std::span(reinterpret_cast<const std::uint8_t*>(onlyMessages.data()), onlyMessages.size()));
    EXPECT_EQ(counted(), before + 6);

    // The shell moves to a folder the window's file system cannot reach: the head says so.
    typeRemote("cd /tmp");
    ASSERT_TRUE(pumpUntil([&] { return tab()->cwdUnreachable; })) << screenText(serverHost());
    ASSERT_TRUE(pumpUntil([&] { return shownFollow() && shownFollow()->unreachable; }));
    EXPECT_EQ(TerminalHeadTexts::server(*shownFollow()).text, "Ordner nicht in Zorvik erreichbar");
    EXPECT_EQ(store->left().pane().location.path, remote(serverHome));

    // Follow switched off: the head says so at once.
    drawer().setTerminalServerFollow(false);
    ASSERT_TRUE(shownFollow());
    EXPECT_EQ(shownFollow()->status, terminal::RemoteFollowStatus::never(terminal::RemoteFollowReason::switchedOff));
    drawer().setTerminalServerFollow(true);
    EXPECT_NE(shownFollow()->status, terminal::RemoteFollowStatus::never(terminal::RemoteFollowReason::switchedOff));
    answer = true;
    closeTab();
}

// ssh keeps its own terminal raw while the remote shell runs; only its own questions (a password,
// a host key) read a line with echo off. The mode comes from the pty whatever runs in it: here a
// local bash plays that part.
TEST_F(TerminalServerTabsTest, TheInputModeComesFromTheTerminalsLineDiscipline) {
    openWindow("/usr/bin/bash");
    showWithActiveHooks();
    using Mode = terminal::TypedKeyCount::InputMode;
    TerminalSession& session = *state().local.session;
    const auto backAtPrompt = [&] {
        return pumpUntil([&] {
            return !state().local.commandRunning && state().local.policy->prompt() == terminal::PromptState::atPrompt;
        });
    };
    EXPECT_EQ(TerminalDrawerController::serverInputMode(session), Mode::raw);
    typeLine("stty -echo; read -r line; stty echo");
    ASSERT_TRUE(pumpUntil([&] { return TerminalDrawerController::serverInputMode(session) == Mode::canonical; }));
    typeLine("hidden");
    ASSERT_TRUE(backAtPrompt()) << screenText(host());
    // Canonical with echo is not a question.
    typeLine("read -r line");
    ASSERT_TRUE(pumpUntil([&] { return state().local.commandRunning; }));
    EXPECT_EQ(TerminalDrawerController::serverInputMode(session), Mode::raw);
    typeLine("shown");
    ASSERT_TRUE(backAtPrompt()) << screenText(host());
    typeLine("printf '\\e[?1049h'; read -r line; printf '\\e[?1049l'");
    ASSERT_TRUE(pumpUntil([&] { return TerminalDrawerController::serverInputMode(session) == Mode::alternateScreen; }));
    typeLine("x");
    ASSERT_TRUE(backAtPrompt()) << screenText(host());
}

TEST_F(TerminalServerTabsTest, AFishShellOnTheServerCannotFollow) {
    openServer("/usr/bin/fish");
    open();
    ASSERT_TRUE(pumpUntil([&] { return tab()->gate->helloReceived(); })) << screenText(serverHost());
    ASSERT_TRUE(pumpUntil([&] { return shownFollow().has_value(); }));
    drawer().refreshServerHead(serverID());
    EXPECT_EQ(TerminalHeadTexts::server(*shownFollow()).text,
              "Folgen nicht m\u00F6glich: Shell auf dem Server wird nicht unterst\u00FCtzt");
    EXPECT_FALSE(drawer().shellHomeMapping(connection));
    answer = true;
    closeTab();
}

}  // namespace ZORVIK_UNITY_ID
}  // namespace zorvik::paneui
