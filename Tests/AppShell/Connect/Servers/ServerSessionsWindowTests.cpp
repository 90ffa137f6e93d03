// The sessions' connection window: one controller kept for every opening, the side it opens for,
// and the window's connect requests becoming attempts in that side's tab.

#include "AppShell/Connect/Servers/ServerSessions.h"

#include "AppShell/Connect/Places/ServerPlaces.h"
#include "AppShell/Connect/Servers/ScriptedConnections.h"
#include "AppShell/Connect/Window/ConnectionWindowController.h"
#include "Commands/Workspace/WorkspaceFixture.h"

#include <gtest/gtest.h>

namespace zorvik::appshell {
namespace ZORVIK_UNITY_ID {

using commands::PaneSide;
using filekitcore::RemoteLabel;
using filekitcore::Uuid;
using paneui::ConnectionWindowFocus;
using remotefs::ConnectRequest;
using Row = ConnectionWindowModel::Row;

class ServerSessionsWindowTest : public testsupport::WorkspaceFixture {
protected:
    testing::ScriptedConnections manager{queue};
    std::shared_ptr<ServerSessions> sessions;
    std::vector<ConnectionWindowController*> shown;

    void SetUp() override {
        touch(dir("left") / "a");
        touch(dir("right") / "b");
        build(folder("left"), folder("right"));
        sessions = ServerSessions::make(manager, store, queue);
        sessions->identityHome = temp.path().string();
        sessions->showWindow = [this](ConnectionWindowController& controller) { shown.push_back(&controller); };
    }
    void TearDown() override {
        sessions.reset();
        queue.drain();
    }
    ConnectionWindowModel& model() { return sessions->windowController()->model(); }
    std::optional<commands::ConnectionAttempt> card(PaneSide side) {
        auto& pane = store->store(side);
        return pane.connectionAttempt(pane.activeTabID());
    }
};

TEST_F(ServerSessionsWindowTest, OneWindowServesEveryOpeningPreparedForItsSideFocusAndRow) {
    EXPECT_EQ(sessions->windowController(), nullptr);
    sessions->openConnectionWindow(PaneSide::left, ConnectionWindowFocus::address);
    auto* first = sessions->windowController();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(model().side(), PaneSide::left);
    EXPECT_EQ(model().focusedArea(), ConnectionWindowModel::Area::address);

    // A second opening (also after a close) prepares the same window for the new request.
    first->window().show();
    first->window().close();
    sessions->openWindow(PaneSide::right, ConnectionWindowFocus::list, Row::sshAlias("web"));
    EXPECT_EQ(sessions->windowController(), first);
    EXPECT_EQ(model().side(), PaneSide::right);
    EXPECT_EQ(model().selection(), Row::sshAlias("web"));
    EXPECT_EQ(shown, (std::vector<ConnectionWindowController*>{first, first}));
}

TEST_F(ServerSessionsWindowTest, TheMenuEntryAvoidsThePaneTheQuickViewTakes) {
    struct Case {
        PaneSide active;
        std::optional<PaneSide> quickView;
        PaneSide expected;
    };
    for (const auto& c : {Case{PaneSide::left, PaneSide::left, PaneSide::right},
                          Case{PaneSide::left, PaneSide::right, PaneSide::left},
                          Case{PaneSide::right, std::nullopt, PaneSide::right}}) {
        store->setActiveSide(c.active);
        store->setQuickViewSide(c.quickView);
        sessions->openConnectionWindow(ConnectionWindowFocus::list);
        EXPECT_EQ(model().side(), c.expected);
    }
}

TEST_F(ServerSessionsWindowTest, AConnectFromTheWindowStartsAnAttemptInTheSidesTab) {
    sessions->openConnectionWindow(PaneSide::left, ConnectionWindowFocus::address);
    auto& left = store->left();
    const auto firstTab = left.activeTabID();
    model().onConnect(ConnectRequest::sshConfigHost("web"), RemoteLabel{"", "web", 22}, Row::sshAlias("web"),
                      PaneSide::left, false);
    ASSERT_TRUE(card(PaneSide::left));
    EXPECT_EQ(left.activeTabID(), firstTab);
    EXPECT_TRUE(card(PaneSide::left)->hasProfile) << "a row came along";
    ASSERT_EQ(manager.calls.size(), 1u);
    const auto firstAttempt = card(PaneSide::left)->id;
    EXPECT_EQ(sessions->attempts().at(firstAttempt).recent,
              (remotefs::RecentServerAddress{remotefs::ServerKind::sftp, "web", std::nullopt, std::nullopt, std::nullopt}));

    // Connecting again in the same tab ends the earlier attempt.
    const auto quick = *remotefs::QuickConnectAddress::parse("anna@nas");
    model().onConnect(ConnectRequest::quick(quick), RemoteLabel{"anna", "nas", 22}, std::nullopt, PaneSide::left, false);
    EXPECT_FALSE(sessions->attempts().contains(firstAttempt));
    EXPECT_FALSE(card(PaneSide::left)->hasProfile);
    EXPECT_EQ(sessions->attempts().size(), 1u);

    // The new-tab choice opens a tab, and so does a locked active tab.
    model().onConnect(ConnectRequest::quick(quick), RemoteLabel{"anna", "nas", 22}, std::nullopt, PaneSide::left, true);
    EXPECT_EQ(left.stack().tabs.size(), 2u);
    auto& right = store->right();
    right.toggleTabLock(right.activeTabID());
    model().onConnect(ConnectRequest::quick(quick), RemoteLabel{"anna", "nas", 22}, std::nullopt, PaneSide::right, false);
    EXPECT_EQ(right.stack().tabs.size(), 2u);
    EXPECT_TRUE(card(PaneSide::right));
    EXPECT_EQ(sessions->attempts().size(), 3u);
}

TEST_F(ServerSessionsWindowTest, APlaceFromTheWindowConnectsThroughThePlaces) {
    using Intent = ConnectionWindowModel::ServerConnectIntent;
    const auto profile = Uuid::random();
    const remotefs::ServerPlace place(Uuid::random(), "www", std::nullopt, "/srv/www");
    const Intent intent{Intent::SFTPPlace{profile, place}, RemoteLabel{"anna", "nas", 22}, Row::place(profile, place.id()),
                        PaneSide::right, true};
    sessions->openConnectionWindow(PaneSide::right, ConnectionWindowFocus::list);
    model().onConnectServer(intent);
    EXPECT_TRUE(manager.calls.empty()) << "no places: nothing to connect through";

    auto places = ServerPlaces::make(sessions, manager, store);
    sessions->setPlaces(places);
    model().onConnectServer(intent);
    ASSERT_EQ(manager.calls.size(), 1u);
    EXPECT_EQ(manager.calls[0].request, ConnectRequest::profile(profile));
    EXPECT_EQ(store->right().stack().tabs.size(), 2u);
    ASSERT_TRUE(card(PaneSide::right));
    EXPECT_EQ(sessions->attempts().at(card(PaneSide::right)->id).jump, "/srv/www");
}

TEST_F(ServerSessionsWindowTest, EditingAnAttemptSelectsItsRowAndLateCallbacksDoNothing) {
    sessions->openConnectionWindow(PaneSide::right, ConnectionWindowFocus::address);
    model().onConnect(ConnectRequest::sshConfigHost("web"), RemoteLabel{"", "web", 22}, Row::sshAlias("web"),
                      PaneSide::right, false);
    manager.answer(0, std::unexpected(filekitcore::SSHConnectFailure::connectionRefused()));
    settle();
    ASSERT_TRUE(card(PaneSide::right));
    sessions->editConnection(card(PaneSide::right)->id);
    EXPECT_EQ(model().side(), PaneSide::right);
    EXPECT_EQ(model().selection(), Row::sshAlias("web"));

    // The window goes with the sessions; a callback copied out of it before does nothing then.
    auto onConnect = model().onConnect;
    auto onConnectServer = model().onConnectServer;
    sessions.reset();
    onConnect(ConnectRequest::sshConfigHost("web"), RemoteLabel{"", "web", 22}, std::nullopt, PaneSide::left, false);
    onConnectServer(ConnectionWindowModel::ServerConnectIntent{});
    EXPECT_EQ(manager.calls.size(), 1u);
    EXPECT_FALSE(card(PaneSide::left));
}

}  // namespace ZORVIK_UNITY_ID
}  // namespace zorvik::appshell
