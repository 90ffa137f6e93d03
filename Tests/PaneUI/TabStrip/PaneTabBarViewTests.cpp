#include "PaneUI/TabStrip/TabStripFixture.h"

#include "FileKitCore/Remote/RemoteConnection.h"
#include "PaneUI/TabStrip/TabShapeView.h"
#include "PaneUI/Themes/Tooltips.h"
#include "PaneUI/Widgets/ElidingLabel.h"

#include <QAccessible>
#include <QAction>
#include <QEnterEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

namespace zorvik::paneui {
namespace ZORVIK_UNITY_ID {

using commands::FSLocation;
using commands::TabCloseOutcome;
using filekitcore::ArchiveID;
using filekitcore::FSEndpoint;
using filekitcore::FSPath;
using filekitcore::SFTPConnectionID;

class TabStripTest : public testing::TabStripFixture {
protected:
    PaneTabButton& button(std::size_t index) { return *bar->buttons().at(index); }

    void hover(QWidget& widget, bool inside) {
        if (inside) {
            QEnterEvent event(QPointF(2, 2), QPointF(2, 2), widget.mapToGlobal(QPointF(2, 2)));
            QApplication::sendEvent(&widget, &event);
        } else {
            QEvent event(QEvent::Leave);
            QApplication::sendEvent(&widget, &event);
        }
    }

    // A press and release whose timestamp the test chooses.
    void clickAt(QWidget& widget, std::uint64_t timestamp, Qt::MouseButton which = Qt::LeftButton) {
        const QPointF at(widget.width() / 2.0, widget.height() / 2.0);
        QMouseEvent press(QEvent::MouseButtonPress, at, widget.mapToGlobal(at), which, which, Qt::NoModifier);
        press.setTimestamp(timestamp);
        QApplication::sendEvent(&widget, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, at, widget.mapToGlobal(at), which, Qt::NoButton, Qt::NoModifier);
        release.setTimestamp(timestamp);
        QApplication::sendEvent(&widget, &release);
    }
};

TEST_F(TabStripTest, ReloadRebuildsOnlyWhenWhatIsDrawnChanged) {
    openStrip();
    tabs(2);
    const auto before = bar->buttons();
    bar->reload();
    EXPECT_TRUE(!bar->lastReloadRebuilt());
    EXPECT_EQ(bar->buttons(), before);

    // The same name in another folder: no rebuild, the location text follows.
    std::filesystem::create_directories(temp.path() / "b" / "a");
    const FSPath moved = FSPath::local((temp.path() / "b" / "a").string());
    setLocation(1, FSLocation(moved));
    EXPECT_FALSE(bar->lastReloadRebuilt());
    EXPECT_EQ(bar->buttons(), before);
    EXPECT_EQ(button(1).locationInfo(), QString::fromStdString(moved.posix()));
    EXPECT_EQ(Tooltips::attachedInfo(&button(1)), QString::fromStdString(moved.posix()));

    // Another title, a lock, the active tab: new buttons.
    setLocation(1, FSLocation(folder("c")));
    EXPECT_TRUE(bar->lastReloadRebuilt());
    EXPECT_NE(bar->buttons()[1], before[1]);
    EXPECT_EQ(bar->tabTitles(), (QStringList{"a", "c"}));
    const auto titled = bar->buttons();
    store->toggleTabLock(store->stack().tabs[0].id);
    EXPECT_NE(bar->buttons()[0], titled[0]);
    EXPECT_EQ(button(0).symbolName(), "lock.fill");
    store->toggleTabLock(store->stack().tabs[0].id);
    EXPECT_EQ(button(0).symbolName(), "folder.fill");
}

// A strip with room shows whole titles: a tab is as wide as its title needs, up to its share.
TEST_F(TabStripTest, TabsTakeTheWidthTheirTitlesNeed) {
    openStrip(640);
    tabs(3);
    setLocation(0, commands::FSLocation(folder("a")));
    setLocation(1, commands::FSLocation(folder("nb-home.cUsers-Archiv")));
    setLocation(2, commands::FSLocation(folder("Fotos 2024 am Meer")));
    store->selectTab(2);
    bar->reload();
    QApplication::processEvents();
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(button(i).titleLabel().shownText(), button(i).titleText());
        EXPECT_GE(button(i).width(), static_cast<int>(PaneTabBarLayout::minimumTabWidth));
        EXPECT_EQ(button(i).width(), std::max(80, button(i).neededWidth()));
    }
    EXPECT_LE(bar->addButton().geometry().right(), bar->width());

    // Narrow: the titles share the strip and the longest gives way first.
    window.resize(330, PaneTabBarView::barHeight);
    bar->resize(330, PaneTabBarView::barHeight);
    QApplication::processEvents();
    EXPECT_EQ(button(0).titleLabel().shownText(), "a");
    EXPECT_NE(button(2).titleLabel().shownText(), button(2).titleText());
    EXPECT_LE(bar->addButton().geometry().right(), bar->width());
}

TEST_F(TabStripTest, TitlesAndLocationTexts) {
    openStrip();
    tabs(6);
    const SFTPConnectionID server;
    const SFTPConnectionID other;
    const ArchiveID archive;
    bar->remoteLabel = [&](const FSEndpoint& endpoint) -> std::optional<filekitcore::RemoteLabel> {
        if (endpoint.sftpID() && *endpoint.sftpID() == server) return filekitcore::RemoteLabel{"anna", "web", 22};
        if (endpoint.sftpID() && *endpoint.sftpID() == other) return filekitcore::RemoteLabel{"anna", "fe80::1", 2222};
        return std::nullopt;
    };
    bar->archiveOrigin = [&](const FSPath& path) -> std::optional<FSPath> {
        if (path.endpoint().archiveID()) return FSPath::local("/home/anna/a.zip");
        return std::nullopt;
    };
    bar->rootTitle = [&](const FSPath& path) -> std::optional<std::string> {
        if (path.isArchive()) return "a.zip";
        return std::nullopt;
    };
    setLocation(0, FSLocation(FSPath(FSEndpoint::sftp(server), "/")));
    setLocation(1, FSLocation(FSPath(FSEndpoint::sftp(other), "/srv/www")));
    setLocation(2, FSLocation(folder("x"), std::nullopt, commands::CompareSide::left));
    setLocation(3, FSLocation(FSPath(FSEndpoint::archive(archive), "/")));
    setLocation(4, FSLocation(FSPath(FSEndpoint::archive(archive), "/docs/2024")));
    setLocation(5, FSLocation(FSPath::local("/")));
    EXPECT_EQ(bar->tabTitles(),
              (QStringList{"web:/", "[fe80::1]:2222:www", "Vergleich", "a.zip", "2024", "/"}));
    EXPECT_EQ(button(0).locationInfo(), "web:/");
    EXPECT_EQ(button(1).locationInfo(), "[fe80::1]:2222:/srv/www");
    EXPECT_EQ(button(3).locationInfo(), "/home/anna/a.zip");
    EXPECT_EQ(button(4).locationInfo(), "/home/anna/a.zip \u203A docs/2024");
    EXPECT_EQ(button(0).place(), PaneTabButton::Place::server);
    EXPECT_EQ(button(4).place(), PaneTabButton::Place::archive);
    EXPECT_EQ(button(5).place(), PaneTabButton::Place::root);
    EXPECT_TRUE(button(4).isWriteProtected());

    // Without hooks: the last component, else "/".
    bar->remoteLabel = nullptr;
    bar->rootTitle = nullptr;
    store->selectTab(0);
    EXPECT_EQ(bar->tabTitles().mid(0, 4), (QStringList{"/", "www", "Vergleich", "/"}));
}

TEST_F(TabStripTest, ArchiveTabMenuAndWriteProtection) {
    openStrip();
    tabs(2);
    bar->setIdentifierPrefix("zorv.pane.left");
    setLocation(1, FSLocation(FSPath(FSEndpoint::archive(ArchiveID()), "/")));
    auto menu = bar->contextMenu(store->stack().tabs[1].id);
    ASSERT_TRUE(menu);
    EXPECT_EQ(menu->objectName(), "zorv.pane.left.tab.2.menu");
    const auto items = menu->actions();
    ASSERT_EQ(items.size(), 4);
    EXPECT_EQ(items[0]->text(), "Archiv, immer schreibgeschützt");
    EXPECT_TRUE(items[0]->isChecked());
    EXPECT_FALSE(items[0]->isEnabled());
    EXPECT_EQ(items[0]->objectName(), "zorv.pane.left.tab.2.menu.writeProtection");
    EXPECT_EQ(items[1]->text(), "Tab sperren");
    EXPECT_TRUE(items[2]->isSeparator());
    EXPECT_EQ(items[3]->text(), "Tab schließen");
    EXPECT_TRUE(items[3]->isEnabled());

    // A plain folder tab: the user's switch, on after toggling it from the menu; the button shows it.
    auto plain = bar->contextMenu(store->stack().tabs[0].id);
    plain->actions()[0]->trigger();
    EXPECT_TRUE(store->stack().tabs[0].userWriteProtected);
    EXPECT_TRUE(button(0).isWriteProtected());
    EXPECT_EQ(bar->protectedEdgeSpans().size(), 2u);
    EXPECT_TRUE(bar->contextMenu(store->stack().tabs[0].id)->actions()[0]->isChecked());
    EXPECT_EQ(button(0).protectionView().objectName(), "zorv.pane.left.tab.1.writeProtected");
    EXPECT_FALSE(bar->contextMenu(filekitcore::Uuid::random()));
}

TEST_F(TabStripTest, CloseButtonsFollowActiveAndHoveredTab) {
    openStrip();
    EXPECT_FALSE(button(0).showsClose());  // one tab: never
    hover(button(0), true);
    EXPECT_FALSE(button(0).showsClose());
    EXPECT_FALSE(bar->contextMenu(store->stack().tabs[0].id)->actions()[3]->isEnabled());

    tabs(3);  // the last one is active
    EXPECT_TRUE(button(2).showsClose());
    EXPECT_FALSE(button(0).showsClose());
    // From tab 1 to tab 2, with tab 1's exit arriving after tab 2's entry.
    hover(button(0), true);
    EXPECT_TRUE(button(0).showsClose());
    hover(button(1), true);
    hover(button(0), false);
    EXPECT_FALSE(button(0).showsClose());
    EXPECT_TRUE(button(1).showsClose());
    EXPECT_EQ(bar->hoveredTabID(), store->stack().tabs[1].id);
    hover(button(1), false);
    EXPECT_FALSE(button(1).showsClose());
}

TEST_F(TabStripTest, DoubleClickOnACloseButtonClosesOneTab) {
    openStrip();
    tabs(3);
    QPointer<PaneTabBarButton> close(&button(2).closeButton());
    ASSERT_TRUE(close->isVisible());
    QTest::mouseClick(close, Qt::LeftButton);
    EXPECT_EQ(store->stack().tabs.size(), 2u);
    // The second click of the double click reaches the old button, then the new active one's.
    ASSERT_TRUE(close);
    QTest::mouseDClick(close, Qt::LeftButton);
    QTest::mouseRelease(close, Qt::LeftButton);
    QTest::mouseDClick(&button(1).closeButton(), Qt::LeftButton);
    QTest::mouseRelease(&button(1).closeButton(), Qt::LeftButton);
    EXPECT_EQ(store->stack().tabs.size(), 2u);
    EXPECT_EQ(outcomes, std::vector<TabCloseOutcome>{TabCloseOutcome::closed});
}

TEST_F(TabStripTest, ClicksOlderThanTheLastRebuildDoNothing) {
    openStrip();
    tabs(3);
    QTest::mouseClick(&button(0), Qt::LeftButton);  // selects and rebuilds
    ASSERT_EQ(store->stack().activeTab, 0u);
    const std::uint64_t built = bar->builtAt();
    ASSERT_GT(built, 0u);

    clickAt(button(2), built - 1);
    EXPECT_EQ(store->stack().activeTab, 0u);
    clickAt(button(0).closeButton(), built - 1);
    EXPECT_EQ(store->stack().tabs.size(), 3u);
    clickAt(bar->addButton(), built - 1);
    EXPECT_EQ(store->stack().tabs.size(), 3u);
    clickAt(button(1), built - 1, Qt::MiddleButton);
    EXPECT_EQ(store->stack().tabs.size(), 3u);
    clickAt(button(1), built - 1, Qt::RightButton);
    EXPECT_EQ(button(1).openMenu(), nullptr);

    // A timestamp of 0 is never stale; later clicks act.
    clickAt(button(2), 0);
    EXPECT_EQ(store->stack().activeTab, 2u);
    QTest::mouseClick(&button(1), Qt::RightButton);
    ASSERT_NE(button(1).openMenu(), nullptr);
    button(1).openMenu()->hide();
    QTest::mouseClick(&bar->addButton(), Qt::LeftButton);
    EXPECT_EQ(store->stack().tabs.size(), 4u);
}

TEST_F(TabStripTest, DoubleClickOnTheEmptyStripOpensATab) {
    openStrip();
    QWidget& empty = bar->emptyArea();
    ASSERT_GT(empty.width(), 0);
    bar->uptime = [] { return std::uint64_t{1000}; };  // the window system's clock at the rebuild
    QTest::mouseDClick(&empty, Qt::LeftButton);
    EXPECT_EQ(store->stack().tabs.size(), 2u);
    // One whose event is older than the rebuild it caused does not start.
    QMouseEvent stale(QEvent::MouseButtonDblClick, QPointF(5, 5), empty.mapToGlobal(QPointF(5, 5)), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    stale.setTimestamp(999);
    QApplication::sendEvent(&empty, &stale);
    EXPECT_EQ(store->stack().tabs.size(), 2u);
}

TEST_F(TabStripTest, ClosingReportsRefusalsAndAsksWhenTold) {
    openStrip();
    // One tab: a middle click asks the store, which has nothing to close.
    QTest::mouseClick(&button(0), Qt::MiddleButton);
    EXPECT_EQ(outcomes, std::vector<TabCloseOutcome>{TabCloseOutcome::nothingToClose});
    tabs(2);
    store->toggleTabLock(store->stack().tabs[0].id);
    QTest::mouseClick(&button(0), Qt::MiddleButton);
    EXPECT_EQ(outcomes.back(), TabCloseOutcome::refusedLocked);
    EXPECT_EQ(store->stack().tabs.size(), 2u);
    bar->closeTab(std::int64_t{7});
    EXPECT_EQ(outcomes.back(), TabCloseOutcome::nothingToClose);

    // A close that needs a question: the bar waits for the owner's answer.
    std::function<void(std::optional<TabCloseOutcome>)> answer;
    bar->closeNeedsQuestion = [](const filekitcore::Uuid&) { return true; };
    bar->confirmedClose = [&](const filekitcore::Uuid&, std::function<void(std::optional<TabCloseOutcome>)> done) {
        answer = std::move(done);
    };
    const std::size_t reported = outcomes.size();
    bar->closeTab(store->stack().tabs[1].id);
    ASSERT_TRUE(answer);
    EXPECT_EQ(outcomes.size(), reported);
    answer(std::nullopt);  // the user kept the tab
    EXPECT_EQ(outcomes.size(), reported);
    bar->closeTab(store->stack().tabs[1].id);
    auto late = std::move(answer);
    tabsWatch.cancel();
    delete bar;  // the strip goes away before the answer
    bar = nullptr;
    late(TabCloseOutcome::closed);
    EXPECT_EQ(outcomes.size(), reported);
}

TEST_F(TabStripTest, OverflowListsEveryTabAndSelects) {
    openStrip(300);
    tabs(6);
    EXPECT_TRUE(bar->overflowButton().isVisible());
    EXPECT_LT(bar->layoutPlan().visibleIndices.size(), 6u);
    EXPECT_TRUE(button(5).isVisible());
    EXPECT_FALSE(button(0).isVisible());
    bar->setIdentifierPrefix("zorv.pane.right");
    QTest::mouseClick(&bar->overflowButton(), Qt::LeftButton);
    QMenu* menu = bar->openOverflowMenu();
    ASSERT_NE(menu, nullptr);
    const auto items = menu->actions();
    ASSERT_EQ(items.size(), 6);
    EXPECT_TRUE(items[5]->isChecked());
    EXPECT_FALSE(items[0]->isChecked());
    EXPECT_EQ(items[2]->objectName(), "zorv.pane.right.tab.overflow.3");
    items[0]->trigger();
    menu->hide();
    EXPECT_EQ(store->stack().activeTab, 0u);
    EXPECT_TRUE(button(0).isVisible());

    // Widening shows every tab again and moves the buttons, which makes older clicks stale.
    bar->uptime = [] { return std::uint64_t{999'999'999}; };
    bar->resize(1200, PaneTabBarView::barHeight);
    EXPECT_FALSE(bar->overflowButton().isVisible());
    EXPECT_EQ(bar->builtAt(), 999'999'999u);
}

TEST_F(TabStripTest, IdentifiersOnlyWithAPrefix) {
    openStrip();
    tabs(2);
    EXPECT_TRUE(button(0).objectName().isEmpty());
    EXPECT_TRUE(bar->addButton().objectName().isEmpty());
    bar->setIdentifierPrefix("zorv.pane.left");
    EXPECT_EQ(button(1).objectName(), "zorv.pane.left.tab.2");
    EXPECT_EQ(button(1).closeButton().objectName(), "zorv.pane.left.tab.close");
    EXPECT_EQ(bar->addButton().objectName(), "zorv.pane.left.tab.add");
    EXPECT_EQ(bar->overflowButton().objectName(), "zorv.pane.left.tab.overflow");
    store->openTab();
    EXPECT_EQ(button(2).objectName(), "zorv.pane.left.tab.3");

    // Accessibility: page tabs, the active one selected, the location as help.
    QAccessibleInterface* active = QAccessible::queryAccessibleInterface(&button(2));
    ASSERT_NE(active, nullptr);
    EXPECT_EQ(active->role(), QAccessible::PageTab);
    EXPECT_TRUE(active->state().selected);
    EXPECT_EQ(active->text(QAccessible::Name), "a");
    EXPECT_FALSE(QAccessible::queryAccessibleInterface(&button(0))->state().selected);
}

TEST_F(TabStripTest, ColoursFollowSelectionAndPaneActivity) {
    openStrip();
    tabs(2);
    EXPECT_EQ(button(1).shape().outline(), TabShapeView::Outline::neutral);
    EXPECT_EQ(button(0).shape().outline(), TabShapeView::Outline::hairline);
    EXPECT_TRUE(button(1).shape().isSelected());
    EXPECT_EQ(button(1).closeButton().tint(), ThemeRole::hidden);
    bar->setPaneActive(true);
    EXPECT_EQ(button(1).shape().outline(), TabShapeView::Outline::accent);
    EXPECT_EQ(button(1).closeButton().tint(), ThemeRole::text);
    EXPECT_EQ(bar->addButton().tint(), ThemeRole::text);
    std::optional<QRect> frame;
    bar->onSelectedTabFrameChange = [&](std::optional<QRect> f) { frame = f; };
    bar->resize(500, PaneTabBarView::barHeight);
    ASSERT_TRUE(frame);
    EXPECT_EQ(*frame, button(1).geometry());
}

TEST(PaneTabButton, PlacesItsParts) {
    PaneTabButton tab;
    tab.setTitleText(QStringLiteral("ab"));
    tab.setWriteProtected(true);
    tab.show();
    tab.resize(120, 28);
    const int natural = tab.titleLabel().sizeHint().width();
    ASSERT_LE(natural, 36);
    EXPECT_EQ(tab.closeButton().geometry(), QRect(92, 6, 16, 16));
    EXPECT_EQ(tab.symbolView().geometry(), QRect(12, 5, 18, 18));
    EXPECT_EQ(tab.titleLabel().geometry().width(), natural);
    EXPECT_EQ(tab.protectionView().geometry().x(), 34 + natural + 4);

    // A title wider than the room is cut, and the symbol ends 4 before the close button.
    tab.setTitleText(QStringLiteral("Ein sehr langer Ordnername"));
    EXPECT_EQ(tab.titleLabel().geometry().width(), 36);
    EXPECT_EQ(tab.protectionView().geometry().right() + 1, tab.closeButton().geometry().left() - 4);

    // Setting the current value changes nothing; 84 or less leaves a protected title no room.
    const int placed = tab.placements();
    tab.setWriteProtected(true);
    EXPECT_EQ(tab.placements(), placed);
    tab.resize(84, 28);
    EXPECT_EQ(tab.titleLabel().geometry().width(), 0);
    tab.setWriteProtected(false);
    tab.resize(66, 28);
    EXPECT_EQ(tab.titleLabel().geometry().width(), 0);
    tab.resize(67, 28);
    EXPECT_EQ(tab.titleLabel().geometry().width(), 1);
}

}  // namespace ZORVIK_UNITY_ID
}  // namespace zorvik::paneui
