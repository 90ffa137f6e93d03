#include "PaneUI/TabStrip/TabShapeView.h"
#include "PaneUI/Terminal/TerminalHeadView.h"
#include "PaneUI/Terminal/TerminalServerTabView.h"
#include "PaneUI/Themes/ThemeAppearance.h"
#include "PaneUI/Themes/Tooltips.h"
#include "PaneUI/Themes/ZorvikTheme.h"

#include <QLabel>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace zorvik;
using namespace zorvik::paneui;
using filekitcore::SFTPConnectionID;
using filekitcore::Uuid;
using terminal::RemoteFollowStatus;
using Outline = TabShapeView::Outline;

namespace ZORVIK_UNITY_ID {

std::string tooltipOf(const QWidget& widget) { return Tooltips::attachedText(&widget).value_or(QString()).toStdString(); }

struct HeadFixture : ::testing::Test {
    TerminalHeadView head;
    const TerminalTabID local2 = TerminalTabID::local(Uuid::random());
    const TerminalTabID server = TerminalTabID::server(SFTPConnectionID());
    const TerminalTabID server2 = TerminalTabID::server(SFTPConnectionID());
    std::vector<TerminalTabID> selected, closed;
    std::vector<std::optional<QRect>> frames;

    HeadFixture() {
        head.resize(900, 32);
        head.onSelectTab = [this](const TerminalTabID& id) { selected.push_back(id); };
        head.onCloseTab = [this](const TerminalTabID& id) { closed.push_back(id); };
        head.onSelectedTabFrameChange = [this](std::optional<QRect> frame) { frames.push_back(frame); };
        head.show();
        QCoreApplication::processEvents();
    }
    void showThreeTabs() {
        head.setServerTabs({{local2, "Terminal 2", "Terminal 2"},
                            {server, "nas.local", "anna@nas.local"},
                            {server2, "pi:2222", "pi@pi:2222"}});
    }
    TerminalServerTabView& view(std::size_t i) { return *head.serverTabViews().at(i); }
    static ServerFollowDisplay follows() { return {RemoteFollowStatus::follows(), {}, {}, false, false, false}; }
};

TEST_F(HeadFixture, AFreshHeadShowsTheFirstTabAloneAndHintlessTooltips) {
    EXPECT_EQ(head.front(), TerminalTabID::firstLocal());
    EXPECT_TRUE(head.tab().shape().isSelected());
    EXPECT_EQ(head.tab().shape().outline(), Outline::neutral);
    EXPECT_EQ(head.tabLabel().text(), "Terminal");
    EXPECT_TRUE(head.tabLabel().font().bold());
    EXPECT_EQ(head.tabIconRole(), ThemeRole::tabSymbolUnselected);
    EXPECT_EQ(head.statusLabel().text(), "ohne Integration");
    EXPECT_EQ(head.statusDot().role(), ThemeRole::hidden);
    EXPECT_TRUE(head.statusLabel().isVisible());
    EXPECT_FALSE(head.resultLabel().isVisible());
    EXPECT_FALSE(head.serverOfferButton().isVisible());
    EXPECT_FALSE(head.openServerTabButton().isVisible());
    EXPECT_TRUE(head.serverTabViews().empty());
    EXPECT_EQ(tooltipOf(head.addLocalTabButton()), "Neue Terminal-Lasche");
    EXPECT_EQ(tooltipOf(head.clearButton()), "Terminal leeren");
    EXPECT_EQ(tooltipOf(head.collapseButton()), "Einklappen – Shell läuft weiter");
    EXPECT_EQ(Tooltips::attachedInfo(&head.tab()), "Terminal");
    EXPECT_EQ(head.clearButton().accessibleName(), "Terminal leeren");
    EXPECT_EQ(head.collapseButton().accessibleName(), "Einklappen");
    EXPECT_EQ(head.addLocalTabButton().accessibleName(), "Neue Terminal-Lasche");
    for (const char* name : {"zorv.terminal.tab", "zorv.terminal.status", "zorv.terminal.result", "zorv.terminal.clear",
                             "zorv.terminal.collapse", "terminal.addLocalTab", "terminal.head.serverOffer",
                             "zorv.terminal.openServerTab"})
        EXPECT_NE(head.findChild<QWidget*>(QString::fromLatin1(name)), nullptr) << name;
    // The cluster ends 4 px before the right edge; the first tab starts 4 px in and 4 px down.
    EXPECT_EQ(head.cluster().geometry().right() + 1, head.width() - 4);
    EXPECT_EQ(head.tab().geometry().topLeft(), QPoint(4, 4));
    EXPECT_EQ(head.clearButton().size(), QSize(24, 24));
}

TEST_F(HeadFixture, TheFrontTabCarriesBoldTitleAndOutline) {
    showThreeTabs();
    ASSERT_EQ(head.serverTabViews().size(), 3u);
    head.setFront(server);
    EXPECT_EQ(head.front(), server);
    EXPECT_FALSE(head.tab().shape().isSelected());
    EXPECT_EQ(head.tab().shape().outline(), Outline::hairline);
    EXPECT_FALSE(head.tabLabel().font().bold());
    EXPECT_TRUE(view(1).isFront);
    EXPECT_EQ(view(1).shape().outline(), Outline::neutral);
    EXPECT_TRUE(view(1).label().font().bold());
    EXPECT_EQ(view(0).shape().outline(), Outline::hairline);
    EXPECT_FALSE(view(0).label().font().bold());

    head.setActive(true);
    EXPECT_EQ(view(1).shape().outline(), Outline::accent);
    EXPECT_EQ(view(1).iconRole(), ThemeRole::accentEdge);
    EXPECT_EQ(view(0).iconRole(), ThemeRole::tabSymbolUnselected);
    EXPECT_EQ(head.tabIconRole(), ThemeRole::tabSymbolUnselected);
    ASSERT_TRUE(head.selectedTabFrame());
    EXPECT_EQ(*head.selectedTabFrame(), QRect(view(1).mapTo(&head, QPoint(0, 0)), view(1).size()));
    EXPECT_EQ(frames.back(), head.selectedTabFrame());

    // Unknown ids change nothing, a local id that is not shown neither.
    for (const TerminalTabID& unknown : {TerminalTabID::server(SFTPConnectionID()), TerminalTabID::local(Uuid::random())}) {
        head.setFront(unknown);
        EXPECT_EQ(head.front(), server);
        EXPECT_TRUE(view(1).isFront);
    }

    head.setFront(TerminalTabID::firstLocal());
    EXPECT_EQ(head.tab().shape().outline(), Outline::accent);
    EXPECT_EQ(head.tabIconRole(), ThemeRole::accentEdge);
    EXPECT_TRUE(head.tabLabel().font().bold());
    EXPECT_EQ(*head.selectedTabFrame(), head.tab().geometry());
}

TEST_F(HeadFixture, FollowDisplaysShowOnlyForTheServerTabInFront) {
    showThreeTabs();
    head.setFront(server);
    EXPECT_FALSE(head.statusDot().isVisible());
    EXPECT_FALSE(head.statusLabel().isVisible());

    head.setServerFollow(follows(), server);
    EXPECT_TRUE(head.statusLabel().isVisible());
    EXPECT_EQ(head.statusLabel().text(), "Folgt");
    EXPECT_EQ(head.statusDot().role(), ThemeRole::success);
    EXPECT_EQ(tooltipOf(head.statusDot()), "Die Sitzung folgt der aktiven Seite.");

    // Another tab's display is only stored; the same display again changes nothing.
    ServerFollowDisplay ended = follows();
    ended.sessionEnded = true;
    head.setServerFollow(ended, server2);
    EXPECT_EQ(head.statusLabel().text(), "Folgt");
    EXPECT_EQ(head.serverFollow().at(server2), ended);
    head.setServerFollow(follows(), server);
    EXPECT_EQ(head.serverFollow().size(), 2u);

    // Local ids and tabs the head does not show have no follow display.
    head.setServerFollow(follows(), local2);
    head.setServerFollow(follows(), TerminalTabID::firstLocal());
    head.setServerFollow(follows(), TerminalTabID::server(SFTPConnectionID()));
    EXPECT_EQ(head.serverFollow().size(), 2u);

    head.setFront(server2);
    EXPECT_EQ(head.statusLabel().text(), "Verbindung beendet");
    head.setServerFollow(std::nullopt, server2);
    EXPECT_FALSE(head.statusLabel().isVisible());
    EXPECT_FALSE(head.serverFollow().contains(server2));

    // A local tab in front shows the local shell's status again.
    head.setFront(local2);
    EXPECT_TRUE(head.statusLabel().isVisible());
    EXPECT_EQ(head.statusLabel().text(), "ohne Integration");
}

TEST_F(HeadFixture, NewTabListsMoveTheFrontAndDropVanishedDisplays) {
    showThreeTabs();
    head.setServerFollow(follows(), server);
    head.setServerFollow(follows(), server2);
    head.setFront(server2);
    // A list that keeps the front tab keeps it in front.
    head.setServerTabs({{server2, "pi:2222", "pi@pi:2222"}, {server, "nas.local", "anna@nas.local"}});
    EXPECT_EQ(head.front(), server2);
    EXPECT_TRUE(view(0).isFront);
    EXPECT_EQ(head.serverFollow().size(), 2u);

    head.setServerTabs({{local2, "Terminal 2", "Terminal 2"}, {server, "nas.local", "anna@nas.local"}});
    EXPECT_EQ(head.front(), TerminalTabID::firstLocal());
    EXPECT_TRUE(head.tab().shape().isSelected());
    EXPECT_EQ(head.serverFollow().size(), 1u);
    EXPECT_TRUE(head.serverFollow().contains(server));
    EXPECT_EQ(frames.back(), head.selectedTabFrame());
}

TEST_F(HeadFixture, ResultAndOfferStepAsideForAServerTab) {
    showThreeTabs();
    head.setResultText("Fertig nach 0:12");
    head.showLocalShell({.shellName = "bash", .integration = terminal::IntegrationState::active,
                         .localFollow = LocalFollowState::follows, .offer = "anna@nas.local"});
    EXPECT_TRUE(head.resultLabel().isVisible());
    EXPECT_EQ(head.resultLabel().text(), "Fertig nach 0:12");
    EXPECT_TRUE(head.serverOfferButton().isVisible());
    EXPECT_EQ(head.serverOfferButton().text(), "In anderer Seite öffnen: anna@nas.local");
    EXPECT_EQ(head.serverOfferButton().accessibleName(), "In anderer Seite öffnen: anna@nas.local");
    EXPECT_EQ(tooltipOf(head.serverOfferButton()),
              "Öffnet den Rechner per SFTP in der anderen Seite. Die Shell bleibt unberührt.");
    EXPECT_EQ(head.statusLabel().text(), "Folgt");

    head.setFront(server);
    EXPECT_FALSE(head.resultLabel().isVisible());
    EXPECT_FALSE(head.serverOfferButton().isVisible());
    head.setResultText("Neu");
    head.setOffer("pi");
    EXPECT_FALSE(head.resultLabel().isVisible());
    EXPECT_FALSE(head.serverOfferButton().isVisible());

    head.setFront(local2);
    EXPECT_TRUE(head.resultLabel().isVisible());
    EXPECT_EQ(head.resultLabel().text(), "Neu");
    EXPECT_TRUE(head.serverOfferButton().isVisible());
    head.setOffer(std::nullopt);
    head.setResultText(std::nullopt);
    EXPECT_FALSE(head.serverOfferButton().isVisible());
    EXPECT_FALSE(head.resultLabel().isVisible());
}

TEST_F(HeadFixture, TheOpenServerTabCapsuleShowsTheBareHostAndKeepsTheClusterClear) {
    // Markup, a line feed, a right-to-left mark and 300 characters stay plain text.
    for (const std::string& name :
         {std::string("nas.local"), std::string("<b>nas</b>\nzwei"), "\u200F" + std::string(300, 'x')}) {
        head.setOpenServerTabName(name);
        EXPECT_TRUE(head.openServerTabButton().isVisible());
        EXPECT_EQ(head.openServerTabButton().text().toStdString(), name);
        EXPECT_EQ(tooltipOf(head.openServerTabButton()), "Server-Lasche für " + name + " öffnen");
        EXPECT_EQ(head.openServerTabButton().accessibleName().toStdString(), "Server-Lasche für " + name + " öffnen");
        EXPECT_GE(head.cluster().geometry().left(), head.openServerTabButton().geometry().right() + 1 + 8);
        EXPECT_EQ(head.openServerTabButton().geometry().left(), head.addLocalTabButton().geometry().right() + 1 + 2);
    }
    head.setOpenServerTabName(std::nullopt);
    EXPECT_FALSE(head.openServerTabButton().isVisible());
    head.resize(200, 32);
    // Hidden, it no longer holds the cluster off: 8 px after the plus button is the limit.
    EXPECT_EQ(head.cluster().geometry().left(), head.addLocalTabButton().geometry().right() + 1 + 8);
}

TEST_F(HeadFixture, ShortcutHintsGoIntoTheTooltipsAndTheFocusHintIntoTheTabInfo) {
    head.showLocalShell({.paneNames = terminal::PaneNames{"/home/anna", std::nullopt, "/tmp", {U'l'}},
                         .shellName = "zsh", .directory = filekitcore::FSPath::local("/home/anna")});
    const int applied = head.tabInfoApplications();
    head.setShortcutHints("Strg+K", "Strg+J", "", "Strg+Umschalt+T");
    EXPECT_EQ(head.tabInfoApplications(), applied);
    EXPECT_EQ(tooltipOf(head.clearButton()), "Terminal leeren (Strg+K)");
    EXPECT_EQ(tooltipOf(head.collapseButton()), "Einklappen – Shell läuft weiter (Strg+J)");
    EXPECT_EQ(tooltipOf(head.addLocalTabButton()), "Neue Terminal-Lasche (Strg+Umschalt+T)");
    head.setShortcutHints("Strg+K", "Strg+J", "Strg+<", "Strg+Umschalt+T");
    EXPECT_EQ(head.tabInfoApplications(), applied + 1);
    EXPECT_EQ(Tooltips::attachedInfo(&head.tab()),
              "zsh – /home/anna\n~o: /home/anna\n~l: kein lokaler Ordner (Archiv)\n~r: /tmp\nFokus ins Terminal: Strg+<");
    head.setShortcutHints("", "", "Strg+<", "");
    EXPECT_EQ(head.tabInfoApplications(), applied + 1);
    EXPECT_EQ(tooltipOf(head.clearButton()), "Terminal leeren");
}

TEST_F(HeadFixture, ClicksReachTheirCallbacks) {
    showThreeTabs();
    int clear = 0, collapse = 0, add = 0, offer = 0, openServer = 0;
    head.onClear = [&] { ++clear; };
    head.onCollapse = [&] { ++collapse; };
    head.onAddLocalTab = [&] { ++add; };
    head.onOffer = [&] { ++offer; };
    head.onOpenServerTab = [&] { ++openServer; };
    head.setOffer("nas");
    head.setOpenServerTabName("pi");
    QCoreApplication::processEvents();

    QTest::mouseClick(&head.clearButton(), Qt::LeftButton);
    QTest::mouseClick(&head.collapseButton(), Qt::LeftButton);
    QTest::mouseClick(&head.addLocalTabButton(), Qt::LeftButton);
    QTest::mouseClick(&head.serverOfferButton(), Qt::LeftButton);
    QTest::mouseClick(&head.openServerTabButton(), Qt::LeftButton);
    EXPECT_EQ(std::vector<int>({clear, collapse, add, offer, openServer}), std::vector<int>({1, 1, 1, 1, 1}));
    EXPECT_EQ(head.serverOfferButton().cursor().shape(), Qt::PointingHandCursor);

    // A click on the close button only closes; a click elsewhere on a tab only selects.
    QTest::mouseClick(&view(1).closeButton(), Qt::LeftButton);
    EXPECT_EQ(closed, std::vector<TerminalTabID>{server});
    EXPECT_TRUE(selected.empty());
    QTest::mouseClick(&view(1), Qt::LeftButton, {}, QPoint(12, 10));
    QTest::mouseClick(&head.tab(), Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(selected, (std::vector<TerminalTabID>{server, TerminalTabID::firstLocal()}));
    EXPECT_EQ(closed.size(), 1u);
}

TEST(TerminalServerTabView, KindsLooksTruncationAndFrameChanges) {
    const TerminalTabID server = TerminalTabID::server(SFTPConnectionID());
    const TerminalTabID local = TerminalTabID::local(Uuid::random());
    TerminalServerTabView serverTab({server, "nas.local", "anna@nas.local"});
    TerminalServerTabView localTab({local, "Terminal 2", "Terminal 2"});
    EXPECT_STREQ(TerminalServerTabView::symbolName(server), "server.rack");
    EXPECT_STREQ(TerminalServerTabView::symbolName(local), "apple.terminal.fill");
    EXPECT_EQ(serverTab.closeButton().accessibleName(), "Server-Lasche schließen");
    EXPECT_EQ(tooltipOf(serverTab.closeButton()), "Server-Lasche schließen");
    EXPECT_EQ(localTab.closeButton().accessibleName(), "Terminal-Lasche schließen");
    EXPECT_EQ(tooltipOf(localTab.closeButton()), "Terminal-Lasche schließen");
    for (const TerminalServerTabView* tab : {&serverTab, &localTab}) {
        EXPECT_EQ(tab->objectName(), "zorv.terminal.tab.server");
        EXPECT_EQ(tab->closeButton().objectName(), "zorv.terminal.tab.close");
        EXPECT_FALSE(tab->icon().pixmap().isNull());
    }
    EXPECT_EQ(Tooltips::attachedInfo(&serverTab), "anna@nas.local");

    struct Look {
        bool front, active;
        Outline outline;
        bool bold;
        ThemeRole icon;
    };
    for (const Look& look : {Look{true, true, Outline::accent, true, ThemeRole::accentEdge},
                             Look{true, false, Outline::neutral, true, ThemeRole::tabSymbolUnselected},
                             Look{false, true, Outline::hairline, false, ThemeRole::tabSymbolUnselected},
                             Look{false, false, Outline::hairline, false, ThemeRole::tabSymbolUnselected}}) {
        serverTab.isFront = look.front;
        serverTab.isActive = look.active;
        serverTab.apply();
        EXPECT_EQ(serverTab.shape().isSelected(), look.front);
        EXPECT_EQ(serverTab.shape().outline(), look.outline);
        EXPECT_EQ(serverTab.label().font().bold(), look.bold);
        EXPECT_EQ(serverTab.iconRole(), look.icon);
        EXPECT_EQ(serverTab.accessibleSelected, look.front);
    }

    const std::string longTitle = "ein-sehr-langer-rechnername.abteilung.beispiel.internal";
    TerminalServerTabView longTab({TerminalTabID::server(SFTPConnectionID()), longTitle, "x@y"});
    EXPECT_EQ(longTab.sizeHint().width(), 160);
    int frameChanges = 0;
    longTab.onFrameChange = [&] { ++frameChanges; };
    longTab.resize(longTab.sizeHint().width(), 28);
    longTab.show();
    QCoreApplication::processEvents();
    EXPECT_LE(longTab.width(), 160);
    EXPECT_TRUE(longTab.label().text().endsWith(QChar(0x2026))) << longTab.label().text().toStdString();
    EXPECT_TRUE(longTab.label().text().startsWith("ein-"));
    EXPECT_EQ(longTab.accessibleTitle.toStdString(), longTitle);
    const int afterResize = frameChanges;
    EXPECT_GE(afterResize, 1);
    longTab.move(30, 0);
    EXPECT_EQ(frameChanges, afterResize + 1);
    longTab.resize(120, 28);
    EXPECT_EQ(frameChanges, afterResize + 2);
    EXPECT_EQ(longTab.label().textFormat(), Qt::PlainText);
}

TEST_F(HeadFixture, CapsuleColoursFollowATheThemeSwitch) {
    const auto before = desktopPrefersDark();
    head.setOffer("nas");
    QCoreApplication::processEvents();
    for (const bool dark : {false, true}) {
        setDesktopPrefersDark(dark);
        const QImage image = head.serverOfferButton().grab().toImage();
        EXPECT_EQ(image.pixelColor(QPoint(5, 12) * image.devicePixelRatio()).rgb(), ZorvikTheme::accent().rgb()) << dark;
    }
    setDesktopPrefersDark(before);
}

}  // namespace ZORVIK_UNITY_ID
