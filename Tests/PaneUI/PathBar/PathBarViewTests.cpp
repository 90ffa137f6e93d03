#include "PaneUI/PathBar/PathBarView.h"

#include "PaneUI/PathBar/PathBarControls.h"
#include "PaneUI/Support/Screenshots.h"
#include "PaneUI/Themes/ThemeAppearance.h"
#include "PaneUI/Themes/Tooltips.h"
#include "PaneUI/Themes/ZorvikTheme.h"
#include "PaneUI/Widgets/ElidingLabel.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

namespace zorvik::paneui {
namespace ZORVIK_UNITY_ID {

using commands::ArchiveStatus;
using commands::Key;
using commands::KeyChord;
using commands::WatcherStatus;
using Origin = commands::SearchResultsSnapshot::Origin;
using filekitcore::ArchiveID;
using filekitcore::FSEndpoint;
using filekitcore::FSPath;
using filekitcore::SFTPConnectionID;
using filekitcore::Uuid;

VolumeEntry volume(std::string name, std::string_view path, bool ejectable = false,
                   VolumeEntry::Kind kind = VolumeEntry::Kind::internalDrive,
                   std::optional<NetworkOrigin> origin = std::nullopt) {
    return VolumeEntry{std::move(name), FSPath::local(path), ejectable, kind, std::move(origin)};
}

ServerEntry connection(std::string title, bool lost = false, SFTPConnectionID id = SFTPConnectionID()) {
    std::string detail = "anna@" + title + ":22";
    return ServerEntry{ServerEntry::Connection{id, lost}, std::move(title), std::move(detail)};
}

ServerEntry profile(std::string title) { return ServerEntry{ServerEntry::Profile{Uuid::random()}, std::move(title), {}}; }

std::vector<std::string> stationTitles(const PathBarView& bar) {
    std::vector<std::string> out;
    for (const auto& station : bar.components()) out.push_back(station.title);
    return out;
}

// The menu as it reads: separators as "—".
std::vector<std::string> menuTexts(const PathBarView& bar) {
    std::vector<std::string> out;
    for (QAction* action : bar.volumePopUp().volumeMenu()->actions()) {
        out.push_back(action->isSeparator() ? "—" : action->text().toStdString());
    }
    return out;
}

QAction* menuItem(const PathBarView& bar, std::size_t index) {
    return bar.volumePopUp().volumeMenu()->actions().at(static_cast<qsizetype>(index));
}

void closeOpenMenus() {
    if (QMenu* open = PathBarView::trackingMenu()) open->hide();
    QCoreApplication::processEvents();
}

class PathBarViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        bar = std::make_unique<PathBarView>();
        bar->resize(640, PathBarView::barHeight);
    }
    void TearDown() override {
        closeOpenMenus();
        bar.reset();
        QCoreApplication::processEvents();
    }

    std::unique_ptr<PathBarView> bar;
};

TEST_F(PathBarViewTest, AnUnchangedStateTouchesNoWidget) {
    const FSPath folder = FSPath::local("/home/anna/Projekte");
    bar->update(folder, WatcherStatus::events);
    EXPECT_EQ(stationTitles(*bar), (std::vector<std::string>{"/", "home", "anna", "Projekte"}));
    const int applied = bar->appliedUpdateCount();
    const int stations = bar->stationApplyCount();
    for (int i = 0; i < 1000; ++i) {
        bar->update(folder, WatcherStatus::events);
        bar->showStaging(std::nullopt);
    }
    EXPECT_EQ(bar->appliedUpdateCount(), applied);
    EXPECT_EQ(bar->stationApplyCount(), stations);

    // Another watcher status applies everything again.
    bar->update(folder, WatcherStatus::polling);
    EXPECT_EQ(bar->appliedUpdateCount(), applied + 1);
    EXPECT_EQ(bar->currentWatcher(), WatcherStatus::polling);
    EXPECT_EQ(Tooltips::attachedInfo(&bar->watcherDot()), QStringLiteral("⟳ Polling"));

    const ArchiveID archive;
    const commands::SearchResultsSnapshot results(folder, "*.txt", {}, {}, true, false);
    for (int i = 0; i < 3; ++i) {
        bar->update(FSPath(FSEndpoint::archive(archive), "/docs"), FSPath::local("/home/anna/a.zip"), {},
                    ArchiveStatus::indexing(0.5, 3), WatcherStatus::events);
        bar->update(FSPath(FSEndpoint::archive(archive), "/docs"), FSPath::local("/home/anna/a.zip"), {},
                    ArchiveStatus::indexing(0.5, 3), WatcherStatus::events);
        bar->update(results, WatcherStatus::events);
        bar->update(results, WatcherStatus::events);
        bar->updateCompare("Vergleich: a ↔ b", folder, WatcherStatus::events, false);
        bar->updateCompare("Vergleich: a ↔ b", folder, WatcherStatus::events, false);
    }
    EXPECT_EQ(bar->appliedUpdateCount(), applied + 1 + 9);
}

TEST_F(PathBarViewTest, TheBreadcrumbFollowsItsVolumeRootOnlyWhenTheRootMoves) {
    bar->update(std::vector<VolumeEntry>{volume("System", "/"), volume("Daten", "/media/anna/Daten", true)});
    bar->update(FSPath::local("/media/anna/Daten/Fotos/2024"), WatcherStatus::events);
    EXPECT_EQ(stationTitles(*bar), (std::vector<std::string>{"Fotos", "2024"}));
    EXPECT_EQ(bar->volumePopUp().chipTitle(), QStringLiteral("Daten"));
    EXPECT_EQ(bar->volumePopUp().chipSymbol(), "internaldrive.fill");
    const int stations = bar->stationApplyCount();

    // A new volume elsewhere leaves the root where it was: nothing is rebuilt.
    bar->update(std::vector<VolumeEntry>{volume("System", "/"), volume("Daten", "/media/anna/Daten", true),
                                         volume("Stick", "/media/anna/Stick", true, VolumeEntry::Kind::externalDrive)});
    EXPECT_EQ(bar->stationApplyCount(), stations);

    // A volume mounted inside the other one becomes the root, without an update call.
    bar->update(std::vector<VolumeEntry>{volume("System", "/"), volume("Daten", "/media/anna/Daten", true),
                                         volume("Fotos", "/media/anna/Daten/Fotos", true,
                                                VolumeEntry::Kind::externalDrive)});
    EXPECT_EQ(bar->stationApplyCount(), stations + 1);
    EXPECT_EQ(stationTitles(*bar), (std::vector<std::string>{"2024"}));
    EXPECT_EQ(bar->volumePopUp().chipTitle(), QStringLiteral("Fotos"));
    EXPECT_EQ(bar->volumePopUp().chipSymbol(), "externaldrive.fill");

    // The volume root of the pane itself gives no stations and no keyboard focus.
    bar->update(FSPath::local("/media/anna/Daten/Fotos"), WatcherStatus::events);
    EXPECT_TRUE(bar->components().empty());
    EXPECT_EQ(bar->pathControl().focusPolicy(), Qt::NoFocus);
}

TEST_F(PathBarViewTest, StagingWinsOverTheArchiveStatusAndGivesItBack) {
    const ArchiveID archive;
    const FSPath inside(FSEndpoint::archive(archive), "/docs");
    bar->update(inside, FSPath::local("/home/anna/a.zip"), {}, ArchiveStatus::indexing(0.125, 40), WatcherStatus::events);
    bar->showStaging(std::nullopt);
    EXPECT_EQ(bar->archiveStatusLabel().text(), QStringLiteral("Archiv wird gelesen … 13 %"));
    EXPECT_FALSE(bar->archiveCancelButton().isHidden());

    bar->showStaging(commands::ArchiveStagingStatus{"b.zip", 0.5});
    EXPECT_EQ(bar->archiveStatusLabel().text(), QStringLiteral("„b.zip“ wird geladen … 50 %"));
    EXPECT_FALSE(bar->archiveCancelButton().isHidden());
    EXPECT_TRUE(bar->archiveReloadButton().isHidden());

    bar->showStaging(std::nullopt);
    EXPECT_EQ(bar->archiveStatusLabel().text(), QStringLiteral("Archiv wird gelesen … 13 %"));
    EXPECT_FALSE(bar->archiveCancelButton().isHidden());

    // A server change offers reload only; reading an entry never offers cancel.
    bar->update(inside, FSPath::local("/home/anna/a.zip"), {}, ArchiveStatus::serverChanged(), WatcherStatus::events);
    EXPECT_FALSE(bar->archiveReloadButton().isHidden());
    EXPECT_TRUE(bar->archiveCancelButton().isHidden());
    bar->update(inside, FSPath::local("/home/anna/a.zip"), {}, ArchiveStatus::reading(std::nullopt),
                WatcherStatus::events);
    EXPECT_TRUE(bar->archiveReloadButton().isHidden());
    EXPECT_TRUE(bar->archiveCancelButton().isHidden());

    // On a plain folder the end of staging hides the whole line.
    bar->update(FSPath::local("/home/anna"), WatcherStatus::events);
    bar->showStaging(commands::ArchiveStagingStatus{"b.zip", std::nullopt});
    EXPECT_FALSE(bar->archiveStatusLabel().isHidden());
    bar->showStaging(std::nullopt);
    EXPECT_TRUE(bar->archiveStatusLabel().isHidden());
    EXPECT_TRUE(bar->archiveCancelButton().isHidden());

    int cancels = 0;
    bar->onCancelArchiveIndexing = [&] { ++cancels; };
    bar->showStaging(commands::ArchiveStagingStatus{"b.zip", std::nullopt});
    bar->show();
    QTest::mouseClick(&bar->archiveCancelButton(), Qt::LeftButton);
    EXPECT_EQ(cancels, 1);
}

TEST_F(PathBarViewTest, MenuListsVolumesThenServers) {
    const SFTPConnectionID betaID;
    bar->offersServers = true;
    bar->servers = {profile("web10"), connection("beta", false, betaID), profile("web9"), connection("alpha", true)};
    bar->update(std::vector<VolumeEntry>{volume("System", "/"),
                                         volume("Stick", "/media/anna/Stick", true, VolumeEntry::Kind::externalDrive)});
    EXPECT_EQ(menuTexts(*bar), (std::vector<std::string>{"System", "Stick ⏏", "    Auswerfen", "—", "Server",
                                                         "alpha (Verbindung verloren)", "    Trennen", "beta ⏏",
                                                         "    Trennen", "web9", "web10", "—",
                                                         "Mit Server verbinden…"}));
    EXPECT_EQ(bar->menuActions().size(), static_cast<std::size_t>(bar->volumePopUp().volumeMenu()->actions().size()));
    EXPECT_EQ(menuItem(*bar, 12)->objectName(), QStringLiteral("zorv.volumes.connectWindow"));

    // A server path selects its connection and names it in the tooltip.
    bar->update(FSPath(FSEndpoint::sftp(betaID), "/srv"), WatcherStatus::polling);
    EXPECT_EQ(bar->selectedMenuIndex(), std::optional<std::size_t>(7));
    EXPECT_EQ(bar->volumePopUp().chipTitle(), QStringLiteral("beta"));
    EXPECT_EQ(bar->volumePopUp().chipSymbol(), "server.rack");
    EXPECT_EQ(Tooltips::attachedText(&bar->volumePopUp()), QStringLiteral("Verbunden über ssh: anna@beta:22"));

    // Without servers the section still offers the connection window.
    bar->servers.clear();
    bar->update(std::vector<VolumeEntry>{volume("System", "/")});
    EXPECT_EQ(menuTexts(*bar), (std::vector<std::string>{"System", "—", "Server", "—", "Mit Server verbinden…"}));
    EXPECT_EQ(bar->volumePopUp().chipTitle(), QStringLiteral("–"));

    // A pane without server actions has no server section.
    bar->offersServers = false;
    bar->update(std::vector<VolumeEntry>{volume("System", "/")});
    EXPECT_EQ(menuTexts(*bar), (std::vector<std::string>{"System"}));
}

TEST_F(PathBarViewTest, TheLongestMountPointSelectsAndUnlistedPathsSelectNothing) {
    const NetworkOrigin share{"anna", "nas"};
    bar->update(std::vector<VolumeEntry>{volume("System", "/"), volume("Daten", "/media/anna/Daten"),
                                         volume("Inner", "/media/anna/Daten/Inner", true, VolumeEntry::Kind::network,
                                                share)});
    bar->update(FSPath::local("/media/anna/Daten/Inner/x"), WatcherStatus::events);
    EXPECT_EQ(bar->volumeMatch(FSPath::local("/media/anna/Daten/Inner/x"))->name, "Inner");
    EXPECT_EQ(bar->selectedMenuIndex(), std::optional<std::size_t>(2));
    EXPECT_EQ(bar->volumePopUp().chipSymbol(), "network");
    EXPECT_EQ(Tooltips::attachedText(&bar->volumePopUp()), QStringLiteral("anna @ nas"));

    // An archive path selects nothing and leaves the tooltip as it was.
    const ArchiveID archive;
    bar->update(FSPath(FSEndpoint::archive(archive), "/x"), FSPath(FSEndpoint::archive(archive), {}, true), {},
                std::nullopt, WatcherStatus::events);
    EXPECT_EQ(bar->selectedMenuIndex(), std::nullopt);
    EXPECT_EQ(Tooltips::attachedText(&bar->volumePopUp()), QStringLiteral("anna @ nas"));

    // Equally long candidates: the first in list order.
    bar->update(std::vector<VolumeEntry>{volume("A", "/media/anna/X"), volume("B", "/media/anna/X")});
    bar->update(FSPath::local("/media/anna/X/y"), WatcherStatus::events);
    EXPECT_EQ(bar->volumeMatch(FSPath::local("/media/anna/X/y"))->name, "A");

    bar->update(FSPath::local("/home/anna"), WatcherStatus::events);
    EXPECT_EQ(bar->selectedMenuIndex(), std::nullopt);
    EXPECT_EQ(Tooltips::attachedText(&bar->volumePopUp()), QString());
    EXPECT_EQ(bar->volumePopUp().chipTitle(), QStringLiteral("–"));
}

TEST(VolumeEntry, DisplayNamesTellNamesakesApartByTheirOrigin) {
    const std::vector<VolumeEntry> volumes{
        volume("Daten", "/media/anna/Daten"),
        volume("Daten", "/mnt/nas", true, VolumeEntry::Kind::network, NetworkOrigin{"anna", "nas"}),
        volume("Daten", "/mnt/pi", true, VolumeEntry::Kind::network, NetworkOrigin{std::nullopt, "pi"}),
        volume("Solo", "/mnt/solo", true, VolumeEntry::Kind::network, NetworkOrigin{"anna", "solo"}),
        volume("Caf\u00e9", "/media/a"),
        volume("Cafe\u0301", "/media/b", false, VolumeEntry::Kind::network, NetworkOrigin{std::nullopt, "srv"}),
    };
    EXPECT_EQ(volumes[0].displayName(volumes), "Daten");
    EXPECT_EQ(volumes[1].displayName(volumes), "Daten (anna @ nas)");
    EXPECT_EQ(volumes[2].displayName(volumes), "Daten (pi)");
    EXPECT_EQ(volumes[3].displayName(volumes), "Solo");  // never its own namesake
    EXPECT_EQ(volumes[5].displayName(volumes), "Cafe\u0301 (srv)");  // canonically equal names
    const std::vector<VolumeEntry> local{volume("X", "/media/a"), volume("X", "/media/b")};
    EXPECT_EQ(local[1].displayName(local), "X");

    EXPECT_TRUE(VolumeEntry::ejectable(std::nullopt, true));
    EXPECT_FALSE(VolumeEntry::ejectable(std::nullopt, false));
    EXPECT_EQ(VolumeEntry::kindFor(std::nullopt, std::nullopt), VolumeEntry::Kind::internalDrive);
    EXPECT_EQ(VolumeEntry::kindFor(false, std::nullopt), VolumeEntry::Kind::externalDrive);
    EXPECT_EQ(VolumeEntry::kindFor(false, false), VolumeEntry::Kind::network);
    EXPECT_EQ(volumeKindFromName("externalDrive"), VolumeEntry::Kind::externalDrive);
    EXPECT_EQ(volumeKindFromName("cdrom"), std::nullopt);
}

TEST_F(PathBarViewTest, MenuChoicesReachTheirCallbacksUnlessTheirEntryIsGone) {
    std::vector<std::string> calls;
    bar->onSelectVolume = [&](const VolumeEntry& v) { calls.push_back("select " + v.name); };
    bar->onEjectVolume = [&](const VolumeEntry& v) { calls.push_back("eject " + v.name); };
    bar->onSelectServer = [&](const ServerEntry& s) { calls.push_back("server " + s.title); };
    bar->onDisconnectServer = [&](const SFTPConnectionID&) { calls.push_back("disconnect"); };
    bar->onOpenConnectionWindow = [&] { calls.push_back("window"); };
    bar->offersServers = true;
    bar->servers = {connection("beta")};
    bar->update(std::vector<VolumeEntry>{volume("System", "/"), volume("Stick", "/media/anna/Stick", true)});
    bar->update(FSPath::local("/home/anna"), WatcherStatus::events);

    // Eject leaves the pane's own volume selected.
    menuItem(*bar, 2)->trigger();
    EXPECT_EQ(bar->selectedMenuIndex(), std::optional<std::size_t>(0));
    menuItem(*bar, 5)->trigger();
    menuItem(*bar, 6)->trigger();
    menuItem(*bar, 8)->trigger();
    menuItem(*bar, 4)->trigger();  // the header does nothing
    EXPECT_EQ(calls, (std::vector<std::string>{"eject Stick", "server beta", "disconnect", "window"}));

    // Where the pane's path matches no item, "Auswerfen" selects the ejected volume's own item.
    bar->update(std::vector<VolumeEntry>{volume("Stick", "/media/anna/Stick", true)});
    EXPECT_EQ(bar->selectedMenuIndex(), std::nullopt);
    bar->volumeChosen(1);
    EXPECT_EQ(bar->selectedMenuIndex(), std::optional<std::size_t>(0));
    EXPECT_EQ(bar->volumePopUp().chipTitle(), QStringLiteral("Stick"));

    // An item whose volume went away since the menu was built does nothing.
    calls.clear();
    QPointer<QAction> stale = menuItem(*bar, 0);
    bar->update(std::vector<VolumeEntry>{volume("System", "/")});
    ASSERT_TRUE(stale);
    stale->trigger();
    bar->servers.clear();
    bar->volumeChosen(99);
    EXPECT_TRUE(calls.empty());
    menuItem(*bar, 0)->trigger();
    EXPECT_EQ(calls, (std::vector<std::string>{"select System"}));
    EXPECT_EQ(bar->selectedMenuIndex(), std::optional<std::size_t>(0));
}

TEST_F(PathBarViewTest, AVolumeListArrivingWhileTheMenuIsOpenWaitsUntilItCloses) {
    bar->update(std::vector<VolumeEntry>{volume("System", "/")});
    bar->show();
    bar->showVolumeMenu();
    QMenu* menu = bar->volumePopUp().volumeMenu();
    ASSERT_EQ(PathBarView::trackingMenu(), menu);
    EXPECT_TRUE(menu->isVisible());

    bar->update(std::vector<VolumeEntry>{volume("System", "/"), volume("Stick", "/media/anna/Stick", true)});
    bar->update(std::vector<VolumeEntry>{volume("System", "/"), volume("Neu", "/media/anna/Neu")});
    EXPECT_EQ(menuTexts(*bar), (std::vector<std::string>{"System"}));
    ASSERT_TRUE(bar->pendingVolumes());

    menu->hide();
    EXPECT_EQ(PathBarView::trackingMenu(), nullptr);
    EXPECT_EQ(menuTexts(*bar), (std::vector<std::string>{"System"}));
    QCoreApplication::processEvents();
    EXPECT_EQ(menuTexts(*bar), (std::vector<std::string>{"System", "Neu"}));
    EXPECT_FALSE(bar->pendingVolumes());
}

TEST_F(PathBarViewTest, AskingForTheOtherPanesMenuClosesTheOpenOne) {
    PathBarView right;
    right.update(std::vector<VolumeEntry>{volume("System", "/")});
    bar->update(std::vector<VolumeEntry>{volume("System", "/")});
    bar->show();
    right.show();

    bar->showVolumeMenu();
    ASSERT_EQ(PathBarView::trackingMenu(), bar->volumePopUp().volumeMenu());
    right.showVolumeMenu();
    EXPECT_FALSE(bar->volumePopUp().volumeMenu()->isVisible());
    EXPECT_EQ(PathBarView::pendingVolumeMenu(), &right);
    QCoreApplication::processEvents();
    EXPECT_EQ(PathBarView::pendingVolumeMenu(), nullptr);
    EXPECT_EQ(PathBarView::trackingMenu(), right.volumePopUp().volumeMenu());
    EXPECT_TRUE(right.volumePopUp().volumeMenu()->isVisible());
    closeOpenMenus();
}

TEST_F(PathBarViewTest, TheHelpChordIsForwardedOnceWhileArrowKeysStayInTheBreadcrumb) {
    std::vector<std::string> forwarded;
    int focusCalls = 0;
    std::vector<std::string> chosen;
    bar->onKeyChord = [&](const KeyChord& chord, KeyChordReply reply) {
        forwarded.push_back(chord.text());
        reply(true);
    };
    bar->forwardsChord = [](const KeyChord& chord) { return chord == KeyChord(Key::function(1)); };
    bar->onFocus = [&] { ++focusCalls; };
    bar->onSelectComponent = [&](const FSPath& path) { chosen.push_back(path.posix()); };
    bar->update(FSPath::local("/home/anna"), WatcherStatus::events);
    bar->show();
    bar->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(bar.get()));

    PathBarPathControl& crumbs = bar->pathControl();
    crumbs.setFocus(Qt::MouseFocusReason);
    EXPECT_EQ(focusCalls, 0);
    crumbs.clearFocus();
    crumbs.setFocus(Qt::TabFocusReason);
    EXPECT_EQ(focusCalls, 1);

    QTest::keyClick(&crumbs, Qt::Key_F1);
    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_F1, Qt::NoModifier, QString(), true);
    QApplication::sendEvent(&crumbs, &repeat);
    EXPECT_EQ(forwarded, (std::vector<std::string>{KeyChord(Key::function(1)).text()}));

    EXPECT_EQ(crumbs.currentStation(), 2);
    QTest::keyClick(&crumbs, Qt::Key_Left);
    EXPECT_EQ(crumbs.currentStation(), 1);
    QTest::keyClick(&crumbs, Qt::Key_Return);
    EXPECT_EQ(chosen, (std::vector<std::string>{"/home"}));
    EXPECT_EQ(forwarded.size(), 1u);
}

TEST_F(PathBarViewTest, ClicksOnStationsNavigateAndClicksBesideThemFallThrough) {
    std::vector<std::string> chosen;
    int focusCalls = 0;
    bar->onSelectComponent = [&](const FSPath& path) { chosen.push_back(path.posix()); };
    bar->onFocus = [&] { ++focusCalls; };
    bar->update(FSPath::local("/home/anna"), WatcherStatus::events);
    bar->show();
    QCoreApplication::processEvents();

    QToolButton* home = bar->pathControl().buttons().at(1);
    QTest::mouseClick(home, Qt::LeftButton);
    EXPECT_EQ(chosen, (std::vector<std::string>{"/home"}));

    struct PressCounter : QObject {
        int presses = 0;
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::MouseButtonPress) ++presses;
            return false;
        }
    } counter;
    bar->installEventFilter(&counter);
    const QRect last = bar->pathControl().buttons().back()->geometry();
    QTest::mouseClick(&bar->pathControl(), Qt::LeftButton, {}, QPoint(last.right() + 20, last.center().y()));
    EXPECT_EQ(chosen.size(), 1u);
    EXPECT_EQ(counter.presses, 1);

    // A click on the pop-up opens its menu; focus by the mouse does not count as keyboard focus.
    QTest::mouseClick(&bar->volumePopUp(), Qt::LeftButton);
    EXPECT_EQ(PathBarView::trackingMenu(), bar->volumePopUp().volumeMenu());
    EXPECT_EQ(focusCalls, 0);
}

TEST_F(PathBarViewTest, OutsideNamesShowLiterally) {
    const std::string odd = "A&B <i>x</i>";
    bar->offersServers = true;
    bar->servers = {profile(odd)};
    bar->update(std::vector<VolumeEntry>{volume(odd, "/media/anna/odd")});
    bar->update(FSPath::local({"media", "anna", "odd", odd}, true), WatcherStatus::events);
    EXPECT_EQ(menuItem(*bar, 0)->text(), QStringLiteral("A&&B <i>x</i>"));
    EXPECT_EQ(menuItem(*bar, 3)->text(), QStringLiteral("A&&B <i>x</i>"));
    EXPECT_EQ(bar->volumePopUp().chipTitle(), QString::fromStdString(odd));
    EXPECT_EQ(bar->pathControl().buttons().at(0)->text(), QStringLiteral("A&&B <i>x</i>"));

    // Bad UTF-8 shows U+FFFD while the station keeps the bytes.
    const std::string bad = "Bild\xff";
    bar->update(FSPath::local({"tmp", bad}, true), WatcherStatus::events);
    EXPECT_EQ(bar->pathControl().buttons().back()->text(), QStringLiteral("Bild\uFFFD"));
    EXPECT_EQ(bar->components().back().path.components().back(), bad);
}

TEST_F(PathBarViewTest, IdentifierPrefixNamesEveryPart) {
    bar->setIdentifierPrefix("zorv.pane.left");
    EXPECT_EQ(bar->objectName(), QStringLiteral("zorv.pane.left.path"));
    EXPECT_EQ(bar->pathControl().objectName(), QStringLiteral("zorv.pane.left.breadcrumb"));
    EXPECT_EQ(bar->watcherDot().objectName(), QStringLiteral("zorv.pane.left.watcher"));
    EXPECT_EQ(bar->resultsLabel().objectName(), QStringLiteral("zorv.pane.left.results"));
    EXPECT_EQ(bar->archiveStatusLabel().objectName(), QStringLiteral("zorv.pane.left.archiveStatus"));
    EXPECT_EQ(bar->archiveCancelButton().objectName(), QStringLiteral("zorv.pane.left.archiveCancel"));
    EXPECT_EQ(bar->archiveReloadButton().objectName(), QStringLiteral("zorv.pane.left.archiveReload"));
    bar->setIdentifierPrefix(std::nullopt);
    EXPECT_TRUE(bar->objectName().isEmpty());
    EXPECT_TRUE(bar->archiveReloadButton().objectName().isEmpty());

    bool contrast = true;
    bar->increaseContrastReader = [&] { return contrast; };
    bar->reapplyContrast();
    EXPECT_EQ(bar->fieldBorderWidth(), 2);
    contrast = false;
    bar->applyFieldStyle();
    EXPECT_EQ(bar->fieldBorderWidth(), 1);
}

// Pictures of the bar in its states, and of the volume menu, light and dark.
TEST(PathBarScreenshots, FolderArchiveServerResultsAndMenu) {
    for (const bool dark : {false, true}) {
        setDesktopPrefersDark(dark);
        const QString look = dark ? QStringLiteral("-dark") : QStringLiteral("-light");
        QWidget window;
        testing::fillWithChromeBackground(window);
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* bar = new PathBarView(&window);
        layout->addWidget(bar);
        const SFTPConnectionID server;
        bar->offersServers = true;
        bar->servers = {connection("anna@web.example.org", false, server), connection("build", true), profile("nas")};
        bar->update(std::vector<VolumeEntry>{volume("System", "/"),
                                             volume("Daten", "/media/anna/Daten", true, VolumeEntry::Kind::externalDrive),
                                             volume("Daten", "/mnt/nas", true, VolumeEntry::Kind::network,
                                                    NetworkOrigin{"anna", "nas"})});
        auto shoot = [&](int width, const QString& name) {
            window.resize(width, PathBarView::barHeight);
            window.show();
            QCoreApplication::processEvents();
            EXPECT_TRUE(testing::saveScreenshot(window, QStringLiteral("PathBar-") + name + look));
        };

        bar->update(FSPath::local("/media/anna/Daten/Fotos/2024"), WatcherStatus::events);
        bar->showStaging(std::nullopt);
        shoot(520, QStringLiteral("folder"));
        bar->update(FSPath::local("/home/anna/Projekte/zorvik/Sources/PaneUI/PathBar/Breadcrumb/Stations"),
                    WatcherStatus::polling);
        shoot(520, QStringLiteral("long-path"));

        const ArchiveID outer;
        const ArchiveID inner;
        const FSPath docs(FSEndpoint::archive(inner), "/docs/2024");
        const FSPath tar(FSEndpoint::archive(outer), "/x/b.tar");
        const FSPath zip = FSPath::local("/media/anna/Daten/a.zip");
        bar->update(docs, tar, {zip}, ArchiveStatus::indexing(0.42, 1200), WatcherStatus::unavailable);
        shoot(720, QStringLiteral("archive-indexing"));
        bar->update(docs, tar, {zip}, ArchiveStatus::changed(), WatcherStatus::unavailable);
        shoot(720, QStringLiteral("archive-changed"));
        bar->showStaging(commands::ArchiveStagingStatus{"Backup 2024.zip", 0.125});
        shoot(720, QStringLiteral("archive-staging"));
        bar->showStaging(std::nullopt);

        bar->update(FSPath(FSEndpoint::sftp(server), "/var/www/html"), WatcherStatus::polling);
        shoot(520, QStringLiteral("server"));
        const commands::SearchResultsSnapshot results(FSPath::local("/home/anna"), "", {}, {}, true, false,
                                                      Origin::terminal(12, 3, false));
        bar->update(results, WatcherStatus::unavailable);
        shoot(520, QStringLiteral("results"));
        bar->updateCompare("Vergleich: Fotos ↔ Backup", FSPath::local("/media/anna/Daten"), WatcherStatus::events,
                           true);
        shoot(520, QStringLiteral("compare"));

        bar->update(FSPath::local("/mnt/nas/Filme"), WatcherStatus::events);
        bar->showVolumeMenu();
        QMenu* menu = bar->volumePopUp().volumeMenu();
        QCoreApplication::processEvents();
        EXPECT_TRUE(testing::saveScreenshot(*menu, QStringLiteral("PathBar-volume-menu") + look));
        closeOpenMenus();
    }
    setDesktopPrefersDark(std::nullopt);
}

}  // namespace ZORVIK_UNITY_ID
}  // namespace zorvik::paneui
