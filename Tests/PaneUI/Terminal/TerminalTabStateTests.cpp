#include "PaneUI/Terminal/TerminalEmulatorSession.h"
#include "PaneUI/Terminal/TerminalTabState.h"
#include "PaneUI/Terminal/TerminalTesting.h"

#include <gtest/gtest.h>

#include <unordered_set>

using namespace zorvik;
using namespace zorvik::paneui;
using namespace zorvik::paneui::testing;
using filekitcore::SFTPConnectionID;
using filekitcore::Uuid;

namespace ZORVIK_UNITY_ID {

TEST(TerminalTabState, AFreshRecordStartsEmpty) {
    const TerminalTabState tab(TerminalTabID::firstLocal(), "Terminal");
    EXPECT_EQ(tab.id, TerminalTabID::firstLocal());
    EXPECT_EQ(tab.title, "Terminal");
    EXPECT_EQ(tab.ordinal, 1);
    EXPECT_EQ(tab.headShellName, "");
    EXPECT_EQ(tab.startPath, "");
    EXPECT_EQ(tab.integration, terminal::IntegrationState::pending);
    EXPECT_EQ(tab.parser.maxPayloadBytes(), 65536u);
    EXPECT_EQ(tab.followWakeRun + tab.cwdFollowRun + tab.startCount + tab.effectGeneration, 0);
    EXPECT_FALSE(tab.commandRunning || tab.cwdUnreachable || tab.linkHintShown || tab.integrationActive ||
                 tab.paneNamesCapable);
    EXPECT_FALSE(tab.label || tab.session || tab.spec || tab.wishDirectory || tab.headStartDirectory || tab.policy ||
                 tab.gate || tab.sftpHome || tab.followWake || tab.coupledSession || tab.coupledPid ||
                 tab.serverOffer || tab.shownLocalFollow || tab.commandRun || tab.commandResultText ||
                 tab.helloVersion || tab.lastCwd);
    EXPECT_EQ(tab.keyCount, terminal::TypedKeyCount{});
}

TEST(TerminalTabState, LocalAndServerIdsNeverMeetAndTargetsCompareEveryField) {
    const Uuid u = Uuid::random();
    const TerminalTabID local = TerminalTabID::local(u);
    const TerminalTabID server = TerminalTabID::server(SFTPConnectionID(u));
    EXPECT_NE(local, server);
    EXPECT_NE(local.hash(), server.hash());
    EXPECT_EQ(server, TerminalTabID::server(SFTPConnectionID(u)));
    EXPECT_EQ(server.hash(), TerminalTabID::server(SFTPConnectionID(u)).hash());
    EXPECT_EQ(TerminalTabID::firstLocalID(), TerminalTabID::firstLocalID());
    EXPECT_TRUE(TerminalTabID::firstLocal().isFirstLocal());
    EXPECT_FALSE(local.isFirstLocal());
    const std::unordered_set<TerminalTabID> ids{local, server, TerminalTabID::firstLocal()};
    EXPECT_EQ(ids.size(), 3u);

    const SFTPConnectionID connection;
    const ServerTerminalTarget a{connection, {"anna", "nas", 22}};
    const ServerTerminalTarget b{connection, {"anna", "nas", 2222}};
    EXPECT_NE(a, b);
    EXPECT_EQ(a, (ServerTerminalTarget{connection, {"anna", "nas", 22}}));
    EXPECT_EQ((std::unordered_set<ServerTerminalTarget>{a, b, a}).size(), 2u);
}

TEST(TerminalTabState, AdoptingHandlesMakesTheOldFollowStaleAndKeepsTheTabsOwnFields) {
    ManualTime time;
    TerminalTabState tab(TerminalTabID::server(SFTPConnectionID()), "nas");
    tab.label = filekitcore::RemoteLabel{"anna", "nas", 22};
    tab.startCount = 3;
    tab.startPath = "/srv/daten";
    tab.ordinal = 4;
    tab.followWakeRun = 7;
    tab.linkHintShown = true;
    tab.commandRunning = true;
    tab.cwdUnreachable = true;
    tab.integration = terminal::IntegrationState::active;
    bool woke = false;
    tab.followWake = std::make_shared<filekitcore::MainQueueDelay::Handle>(
        filekitcore::MainQueueDelay::schedule(time.clock, std::chrono::seconds(1), time.queue, [&] { woke = true; }));

    for (int round = 0; round < 2; ++round) {
        TerminalSessionHandle handle;
        handle.session = std::make_shared<TerminalEmulatorSession>(time.clock, time.queue);
        handle.spec = shellSpec("/bin/sh", {});
        handle.spec.execName = round == 0 ? "-ssh" : "ssh";
        handle.spec.mark = terminal::SessionMark::make();
        handle.sftpHome = "/home/anna";
        handle.pathMap = {{"/home/anna", "/volume1/homes/anna"}};
        adopt(handle, tab);
        EXPECT_EQ(tab.session, handle.session);
        EXPECT_EQ(tab.spec, handle.spec);
        EXPECT_EQ(tab.headShellName, handle.spec.execName);
        ASSERT_TRUE(tab.gate);
        EXPECT_EQ(tab.gate->state().sftpHome, handle.sftpHome);
        EXPECT_EQ(tab.gate->state().pathMap, handle.pathMap);
    }
    // The parser reads the adopted session's mark.
    const std::string hello = "\x1b]7777;" + tab.spec->mark->value + ";hello;1\x07";
    EXPECT_EQ(tab.parser.feed(hello).size(), 1u);

    EXPECT_EQ(tab.cwdFollowRun, 2);
    EXPECT_FALSE(tab.cwdUnreachable);
    EXPECT_FALSE(tab.commandRunning);
    EXPECT_EQ(tab.integration, terminal::IntegrationState::pending);
    EXPECT_EQ(tab.sftpHome, "/home/anna");
    EXPECT_FALSE(tab.policy);
    EXPECT_FALSE(tab.followWake);
    EXPECT_EQ(tab.startCount, 3);
    EXPECT_EQ(tab.startPath, "/srv/daten");
    EXPECT_EQ(tab.title, "nas");
    EXPECT_EQ(tab.ordinal, 4);
    EXPECT_EQ(tab.followWakeRun, 7);
    EXPECT_TRUE(tab.linkHintShown);
    EXPECT_EQ(tab.label, (filekitcore::RemoteLabel{"anna", "nas", 22}));
    time.step(std::chrono::seconds(2));
    EXPECT_FALSE(woke);
}

}  // namespace ZORVIK_UNITY_ID
