// Pictures of the terminal drawer (light and dark): the head with further local tabs, a server
// tab, the offer and the open-server-tab capsule; a page covered by a failed start; and the card
// whose border opens under a further tab that runs a real bash.

#include "PaneUI/PaneCovers/PaneCardView.h"
#include "PaneUI/Terminal/TerminalDrawerView.h"
#include "PaneUI/Terminal/TerminalEmulatorSession.h"
#include "PaneUI/Terminal/TerminalHeadView.h"
#include "PaneUI/Terminal/TerminalHostView.h"
#include "PaneUI/Terminal/TerminalStateView.h"
#include "PaneUI/Terminal/TerminalTesting.h"
#include "PaneUI/Themes/ThemeAppearance.h"
#include "PaneUI/Support/Screenshots.h"

#include <gtest/gtest.h>

#include <QVBoxLayout>

using namespace zorvik;
using namespace zorvik::paneui;
using namespace zorvik::paneui::testing;
using namespace std::chrono_literals;
using filekitcore::SFTPConnectionID;
using filekitcore::Uuid;

namespace ZORVIK_UNITY_ID {

// A window in the chrome colour around the drawer, as the main window frames it.
struct DrawerWindow {
    QWidget window;
    TerminalDrawerView* drawer;
    explicit DrawerWindow(std::shared_ptr<TerminalSession> session, QSize size) {
        fillWithChromeBackground(window);
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(6, 6, 6, 6);
        drawer = new TerminalDrawerView(std::move(session), &window);
        layout->addWidget(drawer);
        window.resize(size);
        window.show();
        QCoreApplication::processEvents();
    }
};

void endSession(TerminalEmulatorSession& session) {
    if (!session.state().isRunning()) return;
    session.terminate();
    if (!waitFor([&] { return !session.state().isRunning(); }, 5s)) session.kill();
    waitFor([&] { return !session.state().isRunning(); });
}

TEST(TerminalDrawerScreenshots, HeadFailedStartAndFurtherTab) {
    const auto before = desktopPrefersDark();
    const TerminalTabID local2 = TerminalTabID::local(Uuid::random());
    const TerminalTabID local3 = TerminalTabID::local(Uuid::random());
    const TerminalTabID server = TerminalTabID::server(SFTPConnectionID());
    for (const bool dark : {false, true}) {
        setDesktopPrefersDark(dark);
        const QString look = dark ? QStringLiteral("-dark") : QStringLiteral("-light");
        ManualTime time;
        auto first = std::make_shared<TerminalEmulatorSession>(time.clock, time.queue);
        auto second = std::make_shared<TerminalEmulatorSession>(time.clock, time.queue);
        auto third = std::make_shared<TerminalEmulatorSession>(time.clock, time.queue);
        auto remote = std::make_shared<TerminalEmulatorSession>(time.clock, time.queue);
        for (auto* s : {first.get(), second.get(), third.get(), remote.get()}) s->applyTheme();

        {
            // The first tab's shell could not start: its page is covered.
            DrawerWindow shot(first, QSize(1180, 300));
            TerminalDrawerView& drawer = *shot.drawer;
            ASSERT_EQ(first->start(shellSpec("/bin/keine-shell", {}), filekitcore::FSPath::local("/tmp")),
                      TerminalStartOutcome::failed);
            drawer.update(first->state(), TerminalTabID::firstLocal());
            drawer.head().setActive(true);
            QCoreApplication::processEvents();
            ASSERT_TRUE(drawer.stateView(TerminalTabID::firstLocal())->isVisible());
            EXPECT_TRUE(saveScreenshot(shot.window, QStringLiteral("TerminalDrawer-failed-start") + look));

            // The head with its further tabs, the offer and the open-server-tab capsule.
            drawer.addLocalPage(local2, "Terminal 2", second);
            drawer.addLocalPage(local3, "Terminal 3", third);
            drawer.addServerPage(server, "nas.local", "anna@nas.local", remote);
            drawer.head().showLocalShell({.shellName = "bash",
                                          .directory = filekitcore::FSPath::local("/home/anna"),
                                          .integration = terminal::IntegrationState::active,
                                          .localFollow = LocalFollowState::follows,
                                          .offer = "anna@backup.example.org"});
            drawer.head().setResultText("2 neu, 1 geändert");
            drawer.updateOpenServerTab("pi.fritz.box");
            drawer.head().setShortcutHints("Strg+K", "Strg+J", "Strg+<", "Strg+Umschalt+T");
            QCoreApplication::processEvents();
            // The head on the card, with the card's upper edge below it.
            const QRect band(drawer.mapTo(&shot.window, QPoint(0, 0)) - QPoint(6, 6),
                             QSize(drawer.width() + 12, drawer.head().height() + 24));
            EXPECT_TRUE(saveScreenshot(shot.window.grab(band).toImage(), QStringLiteral("TerminalDrawer-head") + look));
        }

        {
            // A further local tab in front runs a real bash; the border opens under its tab.
            auto firstShell = std::make_shared<TerminalEmulatorSession>(time.clock, time.queue);
            auto furtherShell = std::make_shared<TerminalEmulatorSession>(time.clock, time.queue);
            firstShell->applyTheme();
            furtherShell->applyTheme();
            DrawerWindow shot(firstShell, QSize(900, 300));
            TerminalDrawerView& drawer = *shot.drawer;
            drawer.addLocalPage(local2, "Terminal 2", furtherShell);
            drawer.addServerPage(server, "nas.local", "anna@nas.local", remote);
            drawer.head().setServerFollow(ServerFollowDisplay{terminal::RemoteFollowStatus::follows(), {}, {}, false,
                                                              false, false},
                                          server);
            drawer.setFront(local2);
            drawer.head().setActive(true);
            const std::string ps1 = "\\[\\e[1;32m\\]anna@zorvik\\[\\e[0m\\]:\\[\\e[1;34m\\]\\w\\[\\e[0m\\]\\$ ";
            ASSERT_EQ(furtherShell->start(shellSpec("/bin/bash", {"--norc", "--noprofile", "-i"}, {{"PS1", ps1}}),
                                          filekitcore::FSPath::local("/tmp")),
                      TerminalStartOutcome::started);
            TerminalHostView& view = furtherShell->hostView();
            const auto atPrompt = [&] {
                const std::string line = view.engine().rowText(view.engine().cursor().row);
                return line.ends_with("$") || line.ends_with("#");
            };
            ASSERT_TRUE(waitFor(atPrompt)) << screenText(view);
            view.send("echo \"Zweite Lasche\"\r");
            ASSERT_TRUE(waitFor([&] { return screenContains(view, "Zweite Lasche\n") && atPrompt(); }))
                << screenText(view);
            view.drainOutput();
            QCoreApplication::processEvents();
            ASSERT_TRUE(drawer.card().selectedTabFrame());
            EXPECT_TRUE(saveScreenshot(shot.window, QStringLiteral("TerminalDrawer-further-tab") + look));
            endSession(*furtherShell);
        }
    }
    setDesktopPrefersDark(before);
}

}  // namespace ZORVIK_UNITY_ID
