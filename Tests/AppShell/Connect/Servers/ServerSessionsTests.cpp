#include "AppShell/Connect/Servers/ServerSessions.h"

#include "AppShell/Connect/Servers/ScriptedConnections.h"
#include "AppShell/Connect/Window/ConnectionWindowController.h"
#include "Commands/Workspace/WorkspaceFixture.h"

#include <gtest/gtest.h>

namespace zorvik::appshell {
namespace ZORVIK_UNITY_ID {

using commands::ConnectionAttempt;
using commands::PaneSide;
using filekitcore::ConnectionState;
using filekitcore::ConnectionSummary;
using filekitcore::FSPath;
using filekitcore::RemoteLabel;
using filekitcore::SFTPConnectionID;
using filekitcore::SSHConnectFailure;
using filekitcore::Uuid;
using paneui::ServerConnectTarget;
using paneui::ServerEntry;
using remotefs::ConnectionProfile;
using remotefs::ConnectRequest;

ConnectionProfile sftpProfile(std::string name, std::string host, std::optional<std::string> user,
                              std::optional<int> port = std::nullopt) {
    ConnectionProfile profile;
    profile.id = Uuid::random();
    profile.name = std::move(name);
    profile.host = std::move(host);
    profile.user = std::move(user);
    profile.port = port;
    return profile;
}

class ServerSessionsTest : public testsupport::WorkspaceFixture {
protected:
    testing::ScriptedConnections manager{queue};
    std::shared_ptr<ServerSessions> sessions;
    FSPath serverFolder;  // stands in for a server's start folder

    void SetUp() override {
        touch(dir("left") / "a");
        touch(dir("right") / "b");
        touch(dir("server") / "s");
        dir("server/docs");
        serverFolder = folder("server");
        build(folder("left"), folder("right"));
        sessions = ServerSessions::make(manager, store, queue);
    }
    void TearDown() override {
        sessions.reset();
        queue.drain();
    }

    commands::PaneStore& left() { return store->left(); }
    std::optional<ConnectionAttempt> card(PaneSide side = PaneSide::left) {
        auto& pane = store->store(side);
        return pane.connectionAttempt(pane.activeTabID());
    }
    ConnectionAttempt::Phase phase(const Uuid& tab, PaneSide side = PaneSide::left) {
        auto found = store->store(side).connectionAttempt(tab);
        EXPECT_TRUE(found);
        return found ? found->phase : ConnectionAttempt::Phase{};
    }
    std::string shownPath(PaneSide side = PaneSide::left) { return store->store(side).pane().location.path.posix(); }
    // Opens a saved profile from the listing; answers the attempt id.
    Uuid openProfile(const ConnectionProfile& profile, PaneSide side = PaneSide::left) {
        sessions->open(ServerEntry{ServerEntry::Profile{profile.id}, profile.name, std::nullopt}, side);
        EXPECT_TRUE(card(side));
        return card(side)->id;
    }
    void answer(std::size_t call, remotefs::ConnectionControlling::ConnectResult result) {
        manager.answer(call, std::move(result));
        settle();
    }
    // The tab ids of a pane.
    std::vector<Uuid> tabs(PaneSide side = PaneSide::left) {
        std::vector<Uuid> ids;
        for (const auto& tab : store->store(side).stack().tabs) ids.push_back(tab.id);
        return ids;
    }
    ConnectionSummary summary(std::string user, std::string host, int port, ConnectionState state) {
        return ConnectionSummary{SFTPConnectionID(), RemoteLabel{std::move(user), std::move(host), port}, std::move(state),
                                 serverFolder, std::nullopt};
    }
};

TEST_F(ServerSessionsTest, TheListingShowsLiveConnectionsThenProfilesWithoutOne) {
    manager.summaries = {summary("anna", "nas", 22, ConnectionState::connected()),
                         summary("bob", "::1", 2222, ConnectionState::reconnecting(2)),
                         summary("carl", "gone", 22, ConnectionState::closed()),
                         summary("dora", "web", 22, ConnectionState::lost(SSHConnectFailure::timedOut()))};
    manager.saved = {sftpProfile("", "nas", std::nullopt),            // hidden by anna@nas
                     sftpProfile("Gone", "gone", "carl"),             // its connection is closed
                     sftpProfile("", "web", "eve"),                   // another user
                     sftpProfile("", "plain", std::nullopt, 2200)};
    const auto& s = manager.summaries;
    const std::vector<ServerEntry> expected{
        {ServerEntry::Connection{s[0].id, false}, "anna@nas", "anna@nas:22"},
        {ServerEntry::Connection{s[1].id, false}, "bob@[::1]:2222", "bob@::1:2222"},
        {ServerEntry::Connection{s[3].id, true}, "dora@web", "dora@web:22"},
        {ServerEntry::Profile{manager.saved[1].id}, "Gone", std::nullopt},
        {ServerEntry::Profile{manager.saved[2].id}, "eve@web", std::nullopt},
        {ServerEntry::Profile{manager.saved[3].id}, "plain", std::nullopt},
    };
    EXPECT_EQ(sessions->serverEntries(), expected);

    std::optional<std::vector<ServerEntry>> listed;
    auto listing = sessions->makeListing();
    listing->servers([&](std::vector<ServerEntry> entries) { listed = std::move(entries); });
    queue.drain();
    EXPECT_EQ(listed, expected);
    sessions.reset();
    listing->servers([&](std::vector<ServerEntry> entries) { listed = std::move(entries); });
    queue.drain();
    EXPECT_EQ(listed, std::vector<ServerEntry>{});
}

TEST_F(ServerSessionsTest, AProfileConnectsIntoTheTabAndJoinsTheRecents) {
    auto profile = sftpProfile("NAS", "nas", "anna", 2222);
    manager.saved = {profile};
    const Uuid tab = left().activeTabID();
    const Uuid id = openProfile(profile);
    EXPECT_EQ(*card(), (ConnectionAttempt{id, ConnectionAttempt::Connecting{}, {"anna", "nas", 2222}, true}));
    ASSERT_EQ(manager.calls.size(), 1u);
    EXPECT_EQ(manager.calls[0].request, ConnectRequest::profile(profile.id));
    EXPECT_FALSE(manager.calls[0].unattended);

    manager.summaries = {summary("anna", "nas", 2222, ConnectionState::connected())};
    manager.summaries[0].unresolvedStartDirectory = "~/gone";
    answer(0, serverFolder);
    EXPECT_EQ(left().activeTabID(), tab);
    EXPECT_FALSE(card());
    EXPECT_EQ(shownPath(), serverFolder.posix());
    EXPECT_TRUE(sessions->attempts().empty());
    EXPECT_EQ(sessions->catalog()->recents(),
              (std::vector<remotefs::RecentServerAddress>{{remotefs::ServerKind::sftp, "nas", "anna", 2222, std::nullopt}}));
    ASSERT_TRUE(store->transientStatus());
    EXPECT_EQ(store->transientStatus()->text, "Startordner nicht auflösbar: ~/gone");
    EXPECT_EQ(store->transientStatus()->duration, std::chrono::seconds(6));
}

TEST_F(ServerSessionsTest, OnlyTheCurrentRunDecides) {
    auto profile = sftpProfile("NAS", "nas", "anna");
    manager.saved = {profile};
    const Uuid id = openProfile(profile);
    answer(0, std::unexpected(SSHConnectFailure::connectionRefused()));
    EXPECT_EQ(card()->phase, ConnectionAttempt::Phase(ConnectionAttempt::Failed{SSHConnectFailure::connectionRefused()}));
    EXPECT_TRUE(sessions->catalog()->recents().empty());

    sessions->retryAttempt(id);  // a second run of the same attempt
    ASSERT_EQ(manager.calls.size(), 2u);
    EXPECT_EQ(card()->id, id);
    sessions->retryAttempt(id);  // and a third, which ends the second
    ASSERT_EQ(manager.calls.size(), 3u);
    EXPECT_TRUE(*manager.calls[1].cancelled);
    answer(1, serverFolder);  // late: dropped
    EXPECT_EQ(card()->phase, ConnectionAttempt::Phase(ConnectionAttempt::Connecting{}));
    EXPECT_NE(shownPath(), serverFolder.posix());
    answer(2, std::unexpected(SSHConnectFailure::timedOut()));
    EXPECT_EQ(card()->phase, ConnectionAttempt::Phase(ConnectionAttempt::Failed{SSHConnectFailure::timedOut()}));
    EXPECT_EQ(sessions->attempts().at(id).row, (ServerSessions::AttemptRow{ServerSessions::AttemptRow::Profile{profile.id}}));
}

TEST_F(ServerSessionsTest, SilentAttemptsWaitForTheirChainAndFailQuietly) {
    struct Case {
        SSHConnectFailure failure;
        bool silent;
        ConnectionAttempt::Phase shown;
    };
    const Case cases[] = {
        {SSHConnectFailure::authenticationFailed("password"), true, ConnectionAttempt::NotConnected{}},
        {SSHConnectFailure::authenticationFailed("password"), false,
         ConnectionAttempt::Failed{SSHConnectFailure::authenticationFailed("password")}},
        {SSHConnectFailure::hostKeyRejected(), true, ConnectionAttempt::NotConnected{}},
        {SSHConnectFailure::cancelledByUser(), true, ConnectionAttempt::NotConnected{}},
        {SSHConnectFailure::timedOut(), true, ConnectionAttempt::Failed{SSHConnectFailure::timedOut()}},
    };
    for (const auto& c : cases) {
        manager.calls.clear();
        left().openTab();
        // A predecessor to the same server, still running.
        const Uuid first = sessions->startConnect(PaneSide::left, ConnectRequest::sshConfigHost("nas"), {"", "nas", 22},
                                                  std::nullopt, false);
        left().openTab();
        ServerSessions::Attempt attempt;
        attempt.side = PaneSide::left;
        attempt.tab = left().activeTabID();
        attempt.work.value = ServerSessions::Work::Connect{ConnectRequest::sshConfigHost("nas")};
        attempt.label = {"", "nas", 22};
        attempt.silent = c.silent;
        attempt.waitFor = c.silent ? sessions->attempts().at(first).task : nullptr;
        const Uuid second = Uuid::random();
        sessions->addAttempt(second, attempt, ConnectionAttempt::NotConnected{});
        sessions->run(second);
        queue.drain();
        if (c.silent) {
            EXPECT_EQ(manager.calls.size(), 1u) << "waits for the first";
            answer(0, std::unexpected(SSHConnectFailure::timedOut()));
            EXPECT_EQ(phase(attempt.tab), ConnectionAttempt::Phase(ConnectionAttempt::Connecting{}));
        }
        ASSERT_EQ(manager.calls.size(), c.silent ? 2u : 2u);
        EXPECT_EQ(manager.calls.back().unattended, c.silent);
        answer(manager.calls.size() - 1, std::unexpected(c.failure));
        EXPECT_EQ(phase(attempt.tab), c.shown) << c.failure.describe() << c.silent;
    }
}

TEST_F(ServerSessionsTest, ASilentAttemptWhoseTabMovedOnDoesNotTouchIt) {
    const Uuid first = sessions->startConnect(PaneSide::left, ConnectRequest::sshConfigHost("nas"), {"", "nas", 22},
                                              std::nullopt, false);
    left().openTab();
    const Uuid tab = left().activeTabID();
    ServerSessions::Attempt attempt;
    attempt.tab = tab;
    attempt.work.value = ServerSessions::Work::Connect{ConnectRequest::sshConfigHost("nas")};
    attempt.label = {"", "nas", 22};
    attempt.silent = true;
    attempt.waitFor = sessions->attempts().at(first).task;
    const Uuid silent = Uuid::random();
    sessions->addAttempt(silent, attempt, ConnectionAttempt::NotConnected{});
    sessions->run(silent);
    // The user starts something else in that tab meanwhile.
    const Uuid replacing = sessions->startConnect(PaneSide::left, ConnectRequest::sshConfigHost("web"), {"", "web", 22},
                                                  std::nullopt, false);
    answer(0, std::unexpected(SSHConnectFailure::timedOut()));
    EXPECT_EQ(manager.calls.size(), 2u);  // the silent one never connected
    EXPECT_EQ(card()->id, replacing);
    EXPECT_FALSE(sessions->attempts().contains(silent));
}

TEST_F(ServerSessionsTest, ReconnectRefreshesInPlaceOrMovesTheTab) {
    auto live = summary("anna", "nas", 22, ConnectionState::connected());
    manager.summaries = {live};
    // The tab shows a folder on the connection's endpoint (local here): refreshed, not moved.
    left().navigate(folder("left"));
    settle();
    sessions->reconnect(live.id, PaneSide::left);
    ASSERT_EQ(manager.calls.size(), 1u);
    EXPECT_EQ(manager.calls[0].reconnecting, live.id);
    EXPECT_FALSE(card()->hasProfile);
    answer(0, serverFolder);
    EXPECT_FALSE(card());
    EXPECT_EQ(shownPath(), folder("left").posix());

    // A jump target opens that folder on the new connection's endpoint.
    sessions->startConnect(PaneSide::left, ConnectRequest::sshConfigHost("nas"), {"", "nas", 22}, std::nullopt, false,
                           (temp.path() / "server" / "docs").string());
    answer(1, serverFolder);
    EXPECT_EQ(shownPath(), folder("server/docs").posix());
}

TEST_F(ServerSessionsTest, RequestsLandInTheRightTab) {
    auto profile = sftpProfile("NAS", "nas", "anna");
    manager.saved = {profile};
    const Uuid locked = left().activeTabID();
    left().toggleActiveTabLock();
    const Uuid first = openProfile(profile);
    ASSERT_EQ(tabs().size(), 2u);
    EXPECT_NE(left().activeTabID(), locked);
    EXPECT_FALSE(left().connectionAttempt(locked));
    const Uuid tab = left().activeTabID();

    // A second request in that tab ends the first.
    sessions->connect(ServerConnectTarget{ServerConnectTarget::Quick{"bob", "web", 2200}}, PaneSide::left);
    EXPECT_TRUE(*manager.calls[0].cancelled);
    EXPECT_FALSE(sessions->attempts().contains(first));
    EXPECT_EQ(left().activeTabID(), tab);
    EXPECT_EQ(card()->label, (RemoteLabel{"bob", "web", 2200}));
    EXPECT_FALSE(card()->hasProfile);
    EXPECT_EQ(manager.calls[1].request,
              ConnectRequest::quick(*remotefs::QuickConnectAddress::make("bob", "web", 2200)));

    // Invalid targets and vanished profiles do nothing.
    const auto before = manager.calls.size();
    sessions->connect(ServerConnectTarget{ServerConnectTarget::Alias{"bad host!"}}, PaneSide::left);
    sessions->connect(ServerConnectTarget{ServerConnectTarget::Quick{std::nullopt, "web", 70000}}, PaneSide::left);
    sessions->open(ServerEntry{ServerEntry::Profile{Uuid::random()}, "x", std::nullopt}, PaneSide::left);
    EXPECT_EQ(manager.calls.size(), before);

    sessions->connect(ServerConnectTarget{ServerConnectTarget::Alias{"nas"}}, PaneSide::right);
    EXPECT_EQ(manager.calls.back().request, ConnectRequest::sshConfigHost("nas"));
    EXPECT_TRUE(card(PaneSide::right)->hasProfile);
}

TEST_F(ServerSessionsTest, OfferedServersBecomeAliasesOnlyWithoutUserAndPort) {
    manager.configHosts.hosts = {remotefs::SSHConfigHost{"nas", std::nullopt}};
    sessions->connectOffered("nas", std::nullopt, std::nullopt, PaneSide::left);
    queue.drain();
    sessions->connectOffered("nas", "anna", std::nullopt, PaneSide::right);
    queue.drain();
    ASSERT_EQ(manager.calls.size(), 2u);
    EXPECT_EQ(manager.calls[0].request, ConnectRequest::sshConfigHost("nas"));
    EXPECT_EQ(manager.calls[1].request, ConnectRequest::quick(*remotefs::QuickConnectAddress::make("anna", "nas", std::nullopt)));
}

TEST_F(ServerSessionsTest, ClosingOrNavigatingATabEndsItsAttempt) {
    const Uuid id = sessions->startConnect(PaneSide::left, ConnectRequest::sshConfigHost("nas"), {"", "nas", 22},
                                           std::nullopt, true);
    ASSERT_EQ(tabs().size(), 2u);
    // Switching tabs leaves it alone.
    left().selectTab(0);
    settle();
    left().selectTab(1);
    settle();
    EXPECT_TRUE(sessions->attempts().contains(id));
    // Navigating by hand ends it and clears the card.
    left().navigate(folder("right"));
    settle();
    EXPECT_FALSE(sessions->attempts().contains(id));
    EXPECT_FALSE(card());
    EXPECT_TRUE(*manager.calls[0].cancelled);

    sessions->startConnect(PaneSide::left, ConnectRequest::sshConfigHost("web"), {"", "web", 22}, std::nullopt, false);
    EXPECT_EQ(left().closeActiveTab(), commands::TabCloseOutcome::closed);
    settle();
    EXPECT_TRUE(sessions->attempts().empty());
    EXPECT_TRUE(*manager.calls[1].cancelled);

    // A live connection's entry ends the attempt and shows its start folder.
    auto live = summary("anna", "nas", 22, ConnectionState::connected());
    manager.summaries = {live};
    sessions->startConnect(PaneSide::left, ConnectRequest::sshConfigHost("web"), {"", "web", 22}, std::nullopt, false);
    sessions->open(ServerEntry{ServerEntry::Connection{live.id, false}, "anna@nas", std::nullopt}, PaneSide::left);
    settle();
    EXPECT_TRUE(sessions->attempts().empty());
    EXPECT_FALSE(card());
    EXPECT_EQ(shownPath(), serverFolder.posix());
}

TEST_F(ServerSessionsTest, CardActions) {
    auto profile = sftpProfile("NAS", "nas", "anna");
    manager.saved = {profile};
    std::vector<std::optional<ServerSessions::AttemptRow>> opened;
    sessions->showWindow = [&](ConnectionWindowController& controller) {
        EXPECT_EQ(controller.model().focusedArea(), ConnectionWindowModel::Area::list);
        opened.push_back(controller.model().selection());
    };
    const Uuid id = openProfile(profile);
    answer(0, std::unexpected(SSHConnectFailure::connectionRefused()));
    sessions->editConnection(id);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], (ServerSessions::AttemptRow{ServerSessions::AttemptRow::Profile{profile.id}}));

    // Cancelling in an ordinary tab removes the card.
    sessions->cancelAttempt(id);
    EXPECT_FALSE(card());
    EXPECT_TRUE(sessions->attempts().empty());

    // In a restored tab it leaves a not-connected card that retries under the same id.
    const Uuid restored = openProfile(profile);
    sessions->pendingServerTabs().emplace(left().activeTabID(), commands::SavedServerTab{});
    sessions->dismissAttempt(restored);
    EXPECT_EQ(*card(), (ConnectionAttempt{restored, ConnectionAttempt::NotConnected{}, {"anna", "nas", 22}, true}));
    EXPECT_TRUE(*manager.calls[1].cancelled);
    sessions->retryAttempt(restored);
    EXPECT_EQ(*card(), (ConnectionAttempt{restored, ConnectionAttempt::Connecting{}, {"anna", "nas", 22}, true}));
    answer(2, serverFolder);
    EXPECT_FALSE(card());
    EXPECT_TRUE(sessions->pendingServerTabs().empty());
}

TEST_F(ServerSessionsTest, ReconnectAndWait) {
    auto live = summary("anna", "nas", 22, ConnectionState::lost(SSHConnectFailure::timedOut()));
    manager.summaries = {live};
    std::vector<bool> replies;
    auto reply = [&](bool back) { replies.push_back(back); };

    sessions->reconnectAndWait(live.id, PaneSide::left, Uuid::random(), reply);
    EXPECT_EQ(replies, std::vector<bool>{false});
    EXPECT_TRUE(manager.calls.empty());

    // Into a background tab: the active tab stays untouched.
    const Uuid background = left().activeTabID();
    left().openTab();
    settle();
    const Uuid active = left().activeTabID();
    sessions->reconnectAndWait(live.id, PaneSide::left, background, reply);
    EXPECT_TRUE(left().connectionAttempt(background));
    EXPECT_FALSE(left().connectionAttempt(active));
    manager.summaries[0].state = ConnectionState::connected();
    answer(0, serverFolder);
    EXPECT_EQ(replies, (std::vector<bool>{false, true}));

    // A connection the manager no longer lists: still runs, under its id's text, and answers false.
    manager.summaries.clear();
    sessions->reconnectAndWait(live.id, PaneSide::left, std::nullopt, reply);
    EXPECT_EQ(card()->label, (RemoteLabel{"", live.id.description(), 22}));
    answer(1, std::unexpected(SSHConnectFailure::connectionClosed()));
    EXPECT_EQ(replies, (std::vector<bool>{false, true, false}));
}

TEST_F(ServerSessionsTest, OpenQuestionsMarkTheTabsOfTheirServer) {
    const Uuid anna = sessions->startConnect(PaneSide::left, ConnectRequest::sshConfigHost("a"), {"anna", "nas", 22},
                                             std::nullopt, false);
    const Uuid anyone = sessions->startConnect(PaneSide::left, ConnectRequest::sshConfigHost("b"), {"", "nas", 2222},
                                               std::nullopt, true);
    const Uuid bob = sessions->startConnect(PaneSide::right, ConnectRequest::sshConfigHost("c"), {"bob", "nas", 22},
                                            std::nullopt, false);
    const auto& attempts = sessions->attempts();
    auto shown = [&](const Uuid& id) {
        const auto& a = attempts.at(id);
        return store->store(a.side).connectionAttempt(a.tab)->phase;
    };
    const ConnectionAttempt::Phase waiting = ConnectionAttempt::WaitingForAnswer{};
    const ConnectionAttempt::Phase connecting = ConnectionAttempt::Connecting{};
    sessions->promptsChanged({RemoteLabel{"anna", "nas", 22}});
    EXPECT_EQ(shown(anna), waiting);
    EXPECT_EQ(shown(anyone), waiting);
    EXPECT_EQ(shown(bob), connecting);
    sessions->promptsChanged({});
    EXPECT_EQ(shown(anna), connecting);
    EXPECT_EQ(shown(anyone), connecting);
}

TEST_F(ServerSessionsTest, TheKeychainPresetRules) {
    auto named = sftpProfile("A", "nas", "anna");
    named.savesPassword = true;
    auto byAccount = sftpProfile("B", "files", std::nullopt, 2222);
    byAccount.savesPassword = true;
    byAccount.keychainAccount = remotefs::KeychainAccount{"files", "bob", 2222, remotefs::ServerKind::sftp};
    auto bare = sftpProfile("C", "bare", std::nullopt);
    bare.savesPassword = true;
    manager.saved = {named, byAccount, bare};
    auto smb = remotefs::SMBProfile{Uuid::random(), "S", "share", "carl", std::nullopt, true, std::nullopt};
    sessions->catalog()->saveSMB(smb, {});

    EXPECT_TRUE(sessions->presetsKeychain({"anna", "nas", 22}));
    EXPECT_FALSE(sessions->presetsKeychain({"Anna", "nas", 22}));
    EXPECT_TRUE(sessions->presetsKeychain({"bob", "files", 2222}));
    EXPECT_FALSE(sessions->presetsKeychain({"bob", "files", 22}));
    EXPECT_TRUE(sessions->presetsKeychain({"carl", "share", 4450}));
    // A profile without user or account: only while exactly one running attempt came from it.
    EXPECT_FALSE(sessions->presetsKeychain({"dora", "bare", 22}));
    sessions->open(ServerEntry{ServerEntry::Profile{bare.id}, "C", std::nullopt}, PaneSide::left);
    EXPECT_TRUE(sessions->presetsKeychain({"dora", "bare", 22}));
    sessions->startConnect(PaneSide::right, ConnectRequest::sshConfigHost("bare"), {"", "bare", 22}, std::nullopt, false);
    EXPECT_FALSE(sessions->presetsKeychain({"dora", "bare", 22}));
}

}  // namespace ZORVIK_UNITY_ID
}  // namespace zorvik::appshell
