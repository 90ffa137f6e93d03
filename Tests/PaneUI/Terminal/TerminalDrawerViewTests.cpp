#include "PaneUI/PaneCovers/PaneCardView.h"
#include "PaneUI/Terminal/TerminalDrawerView.h"
#include "PaneUI/Terminal/TerminalEmulatorSession.h"
#include "PaneUI/Terminal/TerminalHeadView.h"
#include "PaneUI/Terminal/TerminalHostView.h"
#include "PaneUI/Terminal/TerminalStateView.h"
#include "PaneUI/Terminal/TerminalTesting.h"

#include "Commands/SummaryText.h"

#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QTest>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>

using namespace zorvik;
using namespace zorvik::paneui;
using namespace zorvik::paneui::testing;
using filekitcore::SFTPConnectionID;
using filekitcore::Uuid;
using terminal::ShellState;
using Kind = TerminalStateModel::Kind;

namespace ZORVIK_UNITY_ID {

TEST(TerminalStateModel, TextsForEveryEndOfASession) {
    const std::string enoent = "Fehler " + std::to_string(ENOENT) + ": " + commands::SummaryText::errnoSentence(ENOENT);
    struct Row {
        ShellState state;
        bool server;
        Kind kind;
        std::string title, message, retry;
    };
    const Row rows[] = {
        {ShellState::exited(std::nullopt), false, Kind::exited, "Shell beendet", "Eingabe startet die Shell neu.",
         "Neu starten"},
        {ShellState::exited(std::nullopt), true, Kind::exited, "Sitzung beendet", "Eingabe verbindet neu.",
         "Neu verbinden"},
        {ShellState::exited(0), false, Kind::exited, "Shell beendet (Exit 0)", "Eingabe startet die Shell neu.",
         "Neu starten"},
        {ShellState::exited(127), true, Kind::exited, "Sitzung beendet (Exit 127)", "Eingabe verbindet neu.",
         "Neu verbinden"},
        {ShellState::signalled(SIGHUP), false, Kind::signalled,
         "Durch Signal beendet (" + std::string(::strsignal(SIGHUP)) + ")", "Eingabe startet die Shell neu.",
         "Neu starten"},
        {ShellState::signalled(SIGKILL), true, Kind::signalled,
         "Durch Signal beendet (" + std::string(::strsignal(SIGKILL)) + ")", "Eingabe verbindet neu.",
         "Neu verbinden"},
        // A number the system has no description for is shown as the number.
        {ShellState::signalled(200), false, Kind::signalled, "Durch Signal beendet (200)",
         "Eingabe startet die Shell neu.", "Neu starten"},
        {ShellState::failed(ENOENT, "/bin/keine-shell"), false, Kind::failed, "Shell nicht startbar",
         enoent + "\n/bin/keine-shell", "Erneut versuchen"},
        {ShellState::failed(ENOENT, "/usr/bin/ssh"), true, Kind::failed, "Sitzung nicht startbar",
         enoent + "\n/usr/bin/ssh", "Erneut versuchen"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.title);
        EXPECT_EQ(TerminalStateModel::make(row.state, row.server),
                  (TerminalStateModel{row.kind, row.title, row.message, row.retry}));
    }
    EXPECT_NE(std::string(::strsignal(SIGHUP)), "1");
    for (const bool server : {false, true}) {
        EXPECT_FALSE(TerminalStateModel::make(ShellState::starting(), server));
        EXPECT_FALSE(TerminalStateModel::make(ShellState::running(42), server));
    }
    EXPECT_STREQ(TerminalStateModel::symbolName(Kind::exited), "power");
    EXPECT_STREQ(TerminalStateModel::symbolName(Kind::signalled), "bolt.slash");
    EXPECT_STREQ(TerminalStateModel::symbolName(Kind::failed), "exclamationmark.triangle");
}

TEST(TerminalStateView, ReturnRetriesOnceAndModifiedReturnPassesOn) {
    QWidget parent;
    TerminalStateView view(&parent);
    int retries = 0;
    view.onRetry = [&] { ++retries; };
    view.update(TerminalStateModel::make(ShellState::exited(1), false));
    parent.resize(400, 300);
    view.resize(400, 300);
    parent.show();
    EXPECT_TRUE(view.isVisible());
    EXPECT_EQ(view.titleLabel().text(), "Shell beendet (Exit 1)");
    EXPECT_EQ(view.retryButton().text(), "Neu starten");
    EXPECT_EQ(view.symbol().accessibleDescription(), "Shell beendet (Exit 1)");
    EXPECT_FALSE(view.symbol().pixmap().isNull());
    EXPECT_FALSE(view.focusPolicy() & Qt::TabFocus);
    view.setFocus();
    QTest::keyClick(&view, Qt::Key_Return);
    EXPECT_EQ(retries, 1);
    QTest::keyClick(&view, Qt::Key_Return, Qt::ShiftModifier);
    QTest::keyClick(&view, Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(retries, 1);
    QTest::mouseClick(&view.retryButton(), Qt::LeftButton);
    EXPECT_EQ(retries, 2);

    // An empty message hides its label, not the rest.
    view.update(TerminalStateModel{Kind::exited, "Shell beendet", "", "Neu starten"});
    EXPECT_FALSE(view.messageLabel().isVisible());
    EXPECT_TRUE(view.titleLabel().isVisible());
    EXPECT_TRUE(view.retryButton().isVisible());
    view.update(std::nullopt);
    EXPECT_FALSE(view.isVisible());
}

TEST(TerminalStateView, MessageWrapWidth) {
    for (const auto& [width, wrap] : {std::pair{0, 0}, {20, 0}, {200, 168}, {372, 340}, {1000, 340}})
        EXPECT_EQ(TerminalStateView::messageWidth(width), wrap) << width;
    TerminalStateView view;
    view.update(TerminalStateModel::make(ShellState::failed(ENOENT, std::string(300, 'p')), false));
    view.resize(200, 300);
    view.show();
    QCoreApplication::processEvents();
    EXPECT_EQ(view.messageLabel().width(), 168);
}

struct DrawerFixture : ::testing::Test {
    ManualTime time;
    std::shared_ptr<TerminalEmulatorSession> first = std::make_shared<TerminalEmulatorSession>(time.clock, time.queue);
    std::unique_ptr<TerminalDrawerView> drawer = std::make_unique<TerminalDrawerView>(first);
    int focusChanges = 0;
    const TerminalTabID local2 = TerminalTabID::local(Uuid::random());
    const TerminalTabID local3 = TerminalTabID::local(Uuid::random());
    const TerminalTabID server = TerminalTabID::server(SFTPConnectionID());
    const TerminalTabID server2 = TerminalTabID::server(SFTPConnectionID());

    DrawerFixture() {
        drawer->onFocusTargetChange = [this] { ++focusChanges; };
        drawer->resize(900, 260);
        drawer->show();
        QCoreApplication::processEvents();
    }
    std::shared_ptr<TerminalEmulatorSession> newSession() {
        return std::make_shared<TerminalEmulatorSession>(time.clock, time.queue);
    }
    std::vector<TerminalTabID> headIDs() const {
        std::vector<TerminalTabID> ids;
        for (const auto* view : drawer->head().serverTabViews()) ids.push_back(view->id());
        return ids;
    }
};

TEST_F(DrawerFixture, AFreshDrawerShowsTheFirstSessionInsideItsInsets) {
    EXPECT_EQ(drawer->front(), TerminalTabID::firstLocal());
    EXPECT_EQ(drawer->focusTarget(), &first->hostView());
    EXPECT_TRUE(drawer->head().serverTabViews().empty());
    EXPECT_FALSE(drawer->stateView(TerminalTabID::firstLocal())->isVisible());
    EXPECT_FALSE(drawer->head().isActive());
    EXPECT_EQ(drawer->head().height(), 32);
    QWidget* page = drawer->pageContainer(TerminalTabID::firstLocal());
    EXPECT_EQ(first->hostView().geometry(), page->rect().adjusted(10, 8, -10, -8));
    EXPECT_EQ(drawer->stateView(TerminalTabID::firstLocal())->geometry(), page->rect());
    // The card opens its border under the first tab.
    ASSERT_TRUE(drawer->card().selectedTabFrame());
    EXPECT_EQ(drawer->card().selectedTabFrame()->toRect(),
              QRect(drawer->head().mapTo(&drawer->card(), drawer->head().tab().pos()), drawer->head().tab().size()));
}

TEST_F(DrawerFixture, StateUpdatesMoveTheFocusTargetOnlyWhenItChanges) {
    drawer->update(ShellState::exited(0), TerminalTabID::firstLocal());
    TerminalStateView* state = drawer->stateView(TerminalTabID::firstLocal());
    EXPECT_TRUE(state->isVisible());
    EXPECT_EQ(state->titleLabel().text(), "Shell beendet (Exit 0)");
    EXPECT_EQ(drawer->focusTarget(), state);
    EXPECT_EQ(focusChanges, 1);
    drawer->update(ShellState::exited(0), TerminalTabID::firstLocal());
    EXPECT_EQ(state->titleLabel().text(), "Shell beendet (Exit 0)");
    EXPECT_EQ(focusChanges, 1);
    drawer->update(ShellState::running(1), TerminalTabID::firstLocal());
    EXPECT_FALSE(state->isVisible());
    EXPECT_EQ(drawer->focusTarget(), &first->hostView());
    EXPECT_EQ(focusChanges, 2);

    // Further local tabs speak of the shell, server tabs of the session; unknown ids are ignored.
    drawer->addLocalPage(local2, "Terminal 2", newSession());
    drawer->addServerPage(server, "nas", "anna@nas", newSession());
    drawer->update(ShellState::exited(std::nullopt), local2);
    drawer->update(ShellState::exited(std::nullopt), server);
    drawer->update(ShellState::exited(std::nullopt), server2);
    EXPECT_EQ(drawer->stateView(local2)->titleLabel().text(), "Shell beendet");
    EXPECT_EQ(drawer->stateView(server)->titleLabel().text(), "Sitzung beendet");
    EXPECT_EQ(drawer->stateView(server)->retryButton().text(), "Neu verbinden");
    EXPECT_EQ(focusChanges, 2);  // neither page is in front
    drawer->setFront(server);
    EXPECT_EQ(drawer->focusTarget(), drawer->stateView(server));
}

TEST_F(DrawerFixture, PagesLocalBeforeServerHiddenUntilNamed) {
    drawer->addServerPage(server, "nas", "anna@nas", newSession());
    drawer->addServerPage(server2, "pi", "pi@pi", newSession());
    drawer->addLocalPage(local2, "Terminal 2", newSession());
    drawer->addLocalPage(local3, "Terminal 3", newSession());
    const std::vector<TerminalTabID> order{local2, local3, server, server2};
    EXPECT_EQ(drawer->pageIDs(), order);
    EXPECT_EQ(headIDs(), order);
    // The same id again keeps the first title and info.
    drawer->addServerPage(server, "anderer", "x@anderer", newSession());
    EXPECT_EQ(drawer->pageIDs(), order);
    EXPECT_EQ(drawer->head().serverTabViews()[2]->title(), "nas");
    EXPECT_EQ(drawer->head().serverTabViews()[2]->info(), "anna@nas");
    EXPECT_EQ(drawer->head().serverTabViews()[0]->info(), "Terminal 2");

    EXPECT_FALSE(drawer->pageContainer(server)->isVisible());
    EXPECT_EQ(drawer->front(), TerminalTabID::firstLocal());
    drawer->setFront(server);
    EXPECT_TRUE(drawer->pageContainer(server)->isVisible());
    EXPECT_FALSE(drawer->pageContainer(TerminalTabID::firstLocal())->isVisible());
    EXPECT_FALSE(drawer->pageContainer(local2)->isVisible());
    EXPECT_EQ(drawer->head().front(), server);
    EXPECT_EQ(drawer->focusTarget(), &drawer->session(server)->hostView());

    // An unknown id changes neither the page nor the head.
    drawer->setFront(TerminalTabID::server(SFTPConnectionID()));
    EXPECT_EQ(drawer->front(), server);
    EXPECT_EQ(drawer->head().front(), server);
    EXPECT_TRUE(drawer->pageContainer(server)->isVisible());
}

TEST_F(DrawerFixture, RemovingTabsAndReplacingSessions) {
    auto serverSession = newSession();
    drawer->addLocalPage(local2, "Terminal 2", newSession());
    drawer->addServerPage(server, "nas", "anna@nas", serverSession);
    drawer->setFront(server);
    drawer->update(ShellState::exited(255), server);
    ASSERT_EQ(drawer->focusTarget(), drawer->stateView(server));
    const int before = focusChanges;

    // A new session hides the state view at once, before it has started.
    auto restarted = newSession();
    drawer->replaceSession(server, restarted);
    EXPECT_FALSE(drawer->stateView(server)->isVisible());
    EXPECT_EQ(drawer->focusTarget(), &restarted->hostView());
    EXPECT_EQ(focusChanges, before + 1);
    EXPECT_EQ(restarted->hostView().parentWidget(), drawer->pageContainer(server));
    EXPECT_EQ(restarted->hostView().geometry(), drawer->pageContainer(server)->rect().adjusted(10, 8, -10, -8));
    // The old view left the page but lives on with its session.
    EXPECT_EQ(serverSession->hostView().parentWidget(), nullptr);
    drawer->replaceSession(server2, newSession());

    // Removing a tab that is not in front leaves the front alone.
    drawer->removeServerTab(local2);
    EXPECT_EQ(drawer->front(), server);
    EXPECT_EQ(headIDs(), std::vector<TerminalTabID>{server});
    // Removing the front tab brings the first tab back.
    drawer->removeServerTab(server);
    EXPECT_EQ(drawer->front(), TerminalTabID::firstLocal());
    EXPECT_TRUE(drawer->pageContainer(TerminalTabID::firstLocal())->isVisible());
    EXPECT_TRUE(drawer->head().serverTabViews().empty());
    EXPECT_EQ(drawer->head().front(), TerminalTabID::firstLocal());
    EXPECT_EQ(restarted->hostView().parentWidget(), nullptr);
    drawer->removeServerTab(server);
    QCoreApplication::processEvents();
}

TEST_F(DrawerFixture, TheCardOpensUnderTheFrontTabAndRedrawsOnlyForANewOpening) {
    drawer->addServerPage(server, "nas.local", "anna@nas.local", newSession());
    drawer->setFront(server);
    QCoreApplication::processEvents();
    const QWidget& tab = *drawer->head().serverTabViews()[0];
    ASSERT_TRUE(drawer->card().selectedTabFrame());
    EXPECT_EQ(drawer->card().selectedTabFrame()->toRect(), QRect(tab.mapTo(&drawer->card(), QPoint(0, 0)), tab.size()));
    const int applied = drawer->borderApplications();
    drawer->syncCardOpening();
    EXPECT_EQ(drawer->borderApplications(), applied);
    drawer->setFront(TerminalTabID::firstLocal());
    EXPECT_EQ(drawer->borderApplications(), applied + 1);

    // Without a frame on either side nothing is redrawn.
    drawer->head().tab().resize(0, 28);
    drawer->syncCardOpening();
    EXPECT_FALSE(drawer->card().selectedTabFrame());
    const int cleared = drawer->borderApplications();
    drawer->syncCardOpening();
    EXPECT_EQ(drawer->borderApplications(), cleared);
}

TEST_F(DrawerFixture, CallbacksReachTheControllerAndNothingOnceTheDrawerIsGone) {
    int restarts = 0, clears = 0, adds = 0;
    std::vector<TerminalTabID> restartedTabs, selected;
    drawer->onRestart = [&] { ++restarts; };
    drawer->onRestartTab = [&](const TerminalTabID& id) { restartedTabs.push_back(id); };
    drawer->onClear = [&] { ++clears; };
    drawer->onAddLocalTab = [&] { ++adds; };
    drawer->onSelectTab = [&](const TerminalTabID& id) { selected.push_back(id); };
    drawer->addServerPage(server, "nas", "anna@nas", newSession());
    drawer->update(ShellState::exited(1), TerminalTabID::firstLocal());
    drawer->update(ShellState::signalled(SIGKILL), server);
    QCoreApplication::processEvents();

    QTest::mouseClick(&drawer->stateView(TerminalTabID::firstLocal())->retryButton(), Qt::LeftButton);
    drawer->setFront(server);
    QTest::mouseClick(&drawer->stateView(server)->retryButton(), Qt::LeftButton);
    QTest::mouseClick(&drawer->head().clearButton(), Qt::LeftButton);
    QTest::mouseClick(&drawer->head().addLocalTabButton(), Qt::LeftButton);
    QTest::mouseClick(drawer->head().serverTabViews()[0], Qt::LeftButton, {}, QPoint(12, 10));
    EXPECT_EQ(restarts, 1);
    EXPECT_EQ(restartedTabs, std::vector<TerminalTabID>{server});
    EXPECT_EQ(clears, 1);
    EXPECT_EQ(adds, 1);
    EXPECT_EQ(selected, std::vector<TerminalTabID>{server});

    // The name goes to the head only when it changes.
    drawer->updateOpenServerTab("nas");
    EXPECT_EQ(drawer->head().openServerTabName(), "nas");
    drawer->updateOpenServerTab(std::nullopt);
    EXPECT_FALSE(drawer->head().openServerTabName());

    // Callbacks kept past the drawer's end do nothing; the sessions keep their views.
    const auto retry = drawer->stateView(TerminalTabID::firstLocal())->onRetry;
    const auto retryTab = drawer->stateView(server)->onRetry;
    const auto clear = drawer->head().onClear;
    const auto select = drawer->head().onSelectTab;
    const auto frame = drawer->head().onSelectedTabFrameChange;
    TerminalSession* serverSession = drawer->session(server);
    drawer.reset();
    retry();
    retryTab();
    clear();
    select(server);
    frame(QRect(0, 0, 10, 10));
    EXPECT_EQ(restarts, 1);
    EXPECT_EQ(restartedTabs.size(), 1u);
    EXPECT_EQ(clears, 1);
    EXPECT_EQ(selected.size(), 1u);
    EXPECT_EQ(first->hostView().parentWidget(), nullptr);
    (void)serverSession;
}

}  // namespace ZORVIK_UNITY_ID
