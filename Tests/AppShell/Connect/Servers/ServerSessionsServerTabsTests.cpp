// Saved server tabs and their silent restore; disconnecting a server and releasing lost ones.

#include "AppShell/Connect/Servers/ServerSessions.h"

#include "AppShell/Connect/Servers/ScriptedConnections.h"
#include "Commands/Jobs/JobTracker.h"
#include "Commands/Workspace/WorkspaceFixture.h"
#include "FileOps/Queue/FileOperationQueue.h"

#include <gtest/gtest.h>

namespace zorvik::appshell {
namespace ZORVIK_UNITY_ID {

using commands::ConnectionAttempt;
using commands::PaneSide;
using commands::RestoredServerTab;
using commands::SavedServerAddress;
using commands::SavedServerKind;
using commands::SavedServerTab;
using filekitcore::ConnectionState;
using filekitcore::ConnectionSummary;
using filekitcore::FSEndpoint;
using filekitcore::FSPath;
using filekitcore::RemoteLabel;
using filekitcore::SFTPConnectionID;
using filekitcore::SSHConnectFailure;
using filekitcore::Uuid;
using remotefs::ConnectionProfile;
using remotefs::ConnectRequest;

class ServerTabsTest : public testsupport::WorkspaceFixture {
protected:
    testing::ScriptedConnections manager{queue};
    std::shared_ptr<ServerSessions> sessions;
    std::shared_ptr<testsupport::RecordingPresenter> recorder = std::make_shared<testsupport::RecordingPresenter>();

    void SetUp() override {
        presenter = recorder;
        jobQueue = fileops::FileOperationQueue::make({});
        build(folder("left"), folder("right"));
        sessions = ServerSessions::make(manager, store, queue);
        sessions->home = folder("left");
        sessions->clock = &clock;
    }
    void TearDown() override {
        sessions.reset();
        queue.drain();
    }

    static ConnectionProfile profile(std::string host, std::optional<std::string> user, std::optional<int> port) {
        ConnectionProfile p;
        p.id = Uuid::random();
        p.name = host;
        p.host = std::move(host);
        p.user = std::move(user);
        p.port = port;
        return p;
    }
    static FSPath on(const SFTPConnectionID& id, std::vector<std::string> components) {
        return FSPath(FSEndpoint::sftp(id), std::move(components), true);
    }
    Uuid newTab(PaneSide side) {
        store->store(side).openTab();
        return store->store(side).activeTabID();
    }
    std::optional<ConnectionAttempt::Phase> phase(PaneSide side, const Uuid& tab) {
        const auto card = store->store(side).connectionAttempt(tab);
        return card ? std::optional(card->phase) : std::nullopt;
    }
    static bool notConnected(const std::optional<ConnectionAttempt::Phase>& p) {
        return p && std::holds_alternative<ConnectionAttempt::NotConnected>(*p);
    }
};

TEST_F(ServerTabsTest, ALiveServerTabIsDescribedByItsConnection) {
    const SFTPConnectionID id;
    const auto other = profile("h", "bob", std::nullopt);
    const auto matching = profile("h", std::nullopt, 2222);
    manager.saved = {other, matching};
    manager.summaries = {{id, RemoteLabel{"anna", "h", 2222}, ConnectionState::connected()}};

    struct Case {
        std::vector<std::string> components;
        std::string path;
        std::string title;
    };
    for (const auto& c : {Case{{"srv", "www"}, "/srv/www", "h:2222:www"}, Case{{}, "/", "h:2222:/"}}) {
        const auto saved = sessions->savedServerTab(Uuid::random(), on(id, c.components));
        ASSERT_TRUE(saved) << c.path;
        EXPECT_EQ(*saved, (SavedServerTab{SavedServerKind::sftp, matching.id, SavedServerAddress{"h", "anna", 2222, std::nullopt},
                                          c.path, c.title}));
    }
    EXPECT_FALSE(sessions->savedServerTab(Uuid::random(), on(SFTPConnectionID(), {"x"})));  // not listed
    EXPECT_FALSE(sessions->savedServerTab(Uuid::random(), folder("left")));
}

TEST_F(ServerTabsTest, RestoredTabsOnOneServerConnectOneAfterAnotherAndOtherServersAtOnce) {
    const auto saved = profile("files.example", "anna", std::nullopt);
    manager.saved = {saved};
    const auto first = store->left().activeTabID();
    const auto second = store->right().activeTabID();
    const auto third = newTab(PaneSide::left);
    const SavedServerTab onProfile{SavedServerKind::sftp, saved.id, std::nullopt, "/srv/www", "files.example:www"};
    const SavedServerTab byAddress{SavedServerKind::sftp, std::nullopt, SavedServerAddress{"Other.example", "bo", 2200, {}},
                                   "", "other"};
    sessions->restoreServerTabs({{PaneSide::left, first, onProfile},
                                 {PaneSide::right, second, onProfile},
                                 {PaneSide::left, third, byAddress}});
    queue.drain();

    // The first of the profile and the other server run; the second waits for the first.
    ASSERT_EQ(manager.calls.size(), 2u);
    EXPECT_TRUE(manager.calls[0].unattended);
    EXPECT_TRUE(std::holds_alternative<ConnectRequest::Profile>(manager.calls[0].request->value));
    ASSERT_TRUE(std::holds_alternative<ConnectRequest::Quick>(manager.calls[1].request->value));
    EXPECT_TRUE(notConnected(phase(PaneSide::right, second)));
    for (const auto& [id, attempt] : sessions->attempts()) EXPECT_TRUE(attempt.silent);

    // While the cards show, the tabs are saved exactly as restored.
    EXPECT_EQ(sessions->savedServerTab(second, folder("right")), onProfile);

    manager.answer(0, std::unexpected(SSHConnectFailure::connectionRefused()));
    queue.drain();
    ASSERT_EQ(manager.calls.size(), 3u);
    EXPECT_TRUE(std::holds_alternative<ConnectRequest::Profile>(manager.calls[2].request->value));
    EXPECT_FALSE(notConnected(phase(PaneSide::right, second)));
}

TEST_F(ServerTabsTest, TwentyTabsOnThreeServersRunAsThreeChains) {
    std::vector<RestoredServerTab> tabs;
    for (int i = 0; i < 20; ++i) {
        const auto side = i % 2 == 0 ? PaneSide::left : PaneSide::right;
        // Host case does not make another server.
        const std::string host = i % 3 == 0 ? "alpha" : i % 3 == 1 ? "beta" : (i % 2 == 0 ? "Gamma" : "gamma");
        tabs.push_back({side, newTab(side), {SavedServerKind::sftp, {}, SavedServerAddress{host, "u", {}, {}}, "", host}});
    }
    sessions->restoreServerTabs(tabs);
    queue.drain();
    ASSERT_EQ(manager.calls.size(), 3u);
    // Each answer lets exactly the next tab of that server start.
    for (std::size_t answered = 0; answered < 20; ++answered) {
        ASSERT_LT(answered, manager.calls.size());
        manager.answer(answered, std::unexpected(SSHConnectFailure::connectionRefused()));
        queue.drain();
        EXPECT_LE(manager.calls.size() - (answered + 1), 3u);
    }
    EXPECT_EQ(manager.calls.size(), 20u);
}

TEST_F(ServerTabsTest, AnAddressWithoutUserGoesThroughTheSSHConfigurationAndABadOneOnlyShowsACard) {
    const auto first = store->left().activeTabID();
    const auto second = store->right().activeTabID();
    sessions->restoreServerTabs(
        {{PaneSide::left, first, {SavedServerKind::sftp, Uuid::random(), SavedServerAddress{"nas", {}, {}, {}}, "", "nas:/"}},
         {PaneSide::right, second, {SavedServerKind::sftp, {}, SavedServerAddress{"bad host", "x", {}, {}}, "", "?"}}});
    queue.drain();
    ASSERT_EQ(manager.calls.size(), 1u);
    const auto* alias = std::get_if<ConnectRequest::SSHConfigHost>(&manager.calls[0].request->value);
    ASSERT_TRUE(alias);
    EXPECT_EQ(alias->alias, "nas");
    EXPECT_EQ(sessions->attempts().size(), 1u);
    EXPECT_TRUE(notConnected(phase(PaneSide::right, second)));
    const auto card = store->right().connectionAttempt(second);
    EXPECT_EQ(card->label, (RemoteLabel{"x", "bad host", 22}));
}

TEST_F(ServerTabsTest, DisconnectWithoutJobsMovesTheTabsHomeAndSaysSo) {
    const SFTPConnectionID id;
    manager.summaries = {{id, RemoteLabel{"anna", "h", 2222}, ConnectionState::connected()}};
    store->left().mutateStack([&](commands::PaneStack& stack) {
        stack.tabs[stack.activeTab].pane = commands::PaneState(commands::FSLocation(on(id, {"srv"})));
    });
    bool done = false;
    sessions->disconnectActive(FSEndpoint::sftp(id), [&] { done = true; });
    ASSERT_TRUE(pumpUntil([&] { return done; }));
    EXPECT_EQ(manager.disconnected, std::vector{id});
    EXPECT_EQ(store->left().pane().location.path, folder("left"));
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.back().text, "Getrennt: anna@h:2222");

    done = false;
    sessions->disconnectActive(FSEndpoint::local(), [&] { done = true; });
    EXPECT_TRUE(done);
    EXPECT_EQ(manager.disconnected.size(), 1u);
}

TEST_F(ServerTabsTest, RunningJobsAreAskedAboutAndCancelledBeforeTheClose) {
    const SFTPConnectionID id;
    manager.summaries = {{id, RemoteLabel{"anna", "h", 22}, ConnectionState::connected()}};
    auto& jobs = store->jobs();
    jobs.track(fileops::JobID{7}, fileops::OperationKind::copy, "t", filekitcore::UndoTier::full, {on(id, {"srv"})}, {});

    // Declined: nothing changes.
    bool done = false;
    sessions->disconnect(id);
    sessions->disconnectConnection(id, [&] { done = true; });
    queue.drain();
    EXPECT_TRUE(done);
    ASSERT_EQ(recorder->confirms.size(), 2u);
    EXPECT_EQ(recorder->confirms[0].title, "Auf diesem Server laufen noch Aufträge. Trotzdem trennen?");
    EXPECT_EQ(recorder->confirms[0].message, "anna@h");
    EXPECT_TRUE(manager.disconnected.empty());

    // Accepted: the job is cancelled; once it has ended the connection closes.
    recorder->confirmAnswer = true;
    done = false;
    jobs.track(fileops::JobID{8}, fileops::OperationKind::copy, "t", filekitcore::UndoTier::full, {on(id, {"srv"})}, {});
    sessions->disconnectConnection(id, [&] { done = true; });
    ASSERT_TRUE(pumpUntil([&] {
        if (clock.sleeperCount() > 0) clock.advance(ServerSessions::graceStep);
        return done;
    }));
    EXPECT_EQ(manager.disconnected, std::vector{id});
    EXPECT_EQ(recorder->confirms.size(), 3u);
}

TEST_F(ServerTabsTest, LostConnectionsAreReleasedOnceEachTimeTheyAreLost) {
    const SFTPConnectionID a, b, c;
    const auto lost = ConnectionState::lost(SSHConnectFailure::connectionRefused());
    EXPECT_FALSE(sessions->releaseLostConnections());

    manager.summaries = {{a, {"u", "a", 22}, lost}, {b, {"u", "b", 22}, lost}, {c, {"u", "c", 22}, ConnectionState::reconnecting(1)}};
    bool released = false;
    EXPECT_TRUE(sessions->releaseLostConnections([&] { released = true; }));
    ASSERT_TRUE(pumpUntil([&] { return released; }));
    EXPECT_FALSE(sessions->releaseLostConnections());  // still lost: not again

    manager.summaries[0].state = ConnectionState::connected();
    EXPECT_FALSE(sessions->releaseLostConnections());
    manager.summaries[0].state = lost;
    EXPECT_TRUE(sessions->releaseLostConnections());  // lost again after reconnecting
    queue.drain();
}

}  // namespace ZORVIK_UNITY_ID
}  // namespace zorvik::appshell
