#include "AppShell/Toolbar/ToolbarFixture.h"

#include "AppShell/Support/SheetTesting.h"
#include "AppShell/Toolbar/QueuePopoverController.h"
#include "AppShell/Toolbar/ToolbarCustomizationSheet.h"
#include "AppShell/Windows/SheetWindow.h"
#include "Commands/Keymap/KeyChord.h"
#include "PaneUI/FileTable/PaneTableController.h"
#include "PaneUI/FileTable/PaneTableView.h"
#include "PaneUI/FunctionBar/FunctionKeyBar.h"
#include "PaneUI/Keys/KeyChordGlyphs.h"
#include "Platform/Log.h"

#include <QCheckBox>
#include <QPushButton>

#include <gtest/gtest.h>

namespace zorvik::appshell {
namespace ZORVIK_UNITY_ID {

using namespace zorvik::appshell::testing;
using commands::CommandID;
using commands::PaneSide;
using commands::SortKey;
namespace Catalog = ToolbarCatalog;

std::vector<std::string> stored(const platform::UserDefaults& defaults) {
    std::vector<std::string> out;
    for (const auto& value : defaults.array("toolbarHiddenItems").value_or(platform::DefaultsArray{})) {
        out.push_back(*value.as<std::string>());
    }
    return out;
}

QString hint(const std::string& label, const char* chord) {
    return QString::fromStdString(
        paneui::KeyChordGlyphs::hint(label, paneui::KeyChordGlyphs::text(*commands::KeyChord::parse(chord))));
}

class ToolbarTest : public ToolbarFixture {
protected:
    // An empty search result list in a new tab of the left pane.
    void openResults() {
        store->left().openResultsTab(
            commands::SearchResultsSnapshot(folder("left"), "Treffer", {},
                                            commands::HistoryEntry{commands::FSLocation(folder("left")), std::nullopt,
                                                                   std::nullopt},
                                            false, false),
            false);
    }
};

TEST_F(ToolbarTest, HiddenItemsRoundTripThroughTheSetting) {
    open(1300, [](platform::UserDefaults& d) {
        ASSERT_TRUE(d.set("toolbarHiddenItems", platform::DefaultsArray{"jobs", "tape", "copy", "tape"}).has_value());
    });
    EXPECT_EQ(toolbar->strip().hiddenItems(), (SymbolStripView::ItemSet{Item::copy, Item::jobs}));
    EXPECT_TRUE(cell(Item::copy).isHidden());

    // Known names in catalogue order, then the unknown ones as they were, repeats kept.
    toolbar->setItem(Item::delete_, false);
    EXPECT_EQ(stored(*defaults), (std::vector<std::string>{"copy", "delete", "jobs", "tape", "tape"}));
    EXPECT_EQ(std::ranges::count(settingChanges, "toolbarHiddenItems"), 1);
    // The same list is written again without telling observers.
    toolbar->saveHiddenItems();
    EXPECT_EQ(std::ranges::count(settingChanges, "toolbarHiddenItems"), 1);
    for (Item item : {Item::copy, Item::delete_, Item::jobs}) toolbar->setItem(item, true);
    EXPECT_EQ(stored(*defaults), (std::vector<std::string>{"tape", "tape"}));

    // Toggling the strip writes the shown state.
    EXPECT_TRUE(toolbar->isStripShown());
    toolbar->toggleStripShown();
    EXPECT_TRUE(toolbar->strip().isHidden());
    EXPECT_EQ(defaults->boolValue("toolbarVisible"), false);
    mainWindow->toggleToolbarShown();
    EXPECT_FALSE(toolbar->strip().isHidden());
    EXPECT_EQ(defaults->boolValue("toolbarVisible"), true);
}

TEST_F(ToolbarTest, AHiddenStripAtStartKeepsTheWindowMinimum) {
    open(1300, [](platform::UserDefaults& d) { ASSERT_TRUE(d.set("toolbarVisible", false).has_value()); });
    EXPECT_TRUE(toolbar->strip().isHidden());
    EXPECT_FALSE(toolbar->isStripShown());
    mainWindow->measureDecoration = [] { return QSize(0, 0); };
    mainWindow->setMinimumFrameSize(QSize(640, 610));
    EXPECT_EQ(mainWindow->minimumSize(), QSize(640, 610));
    toolbar->toggleStripShown();
    EXPECT_EQ(mainWindow->minimumSize(), QSize(640, 610));
    EXPECT_FALSE(toolbar->strip().isHidden());
    // The strip is the content's top row, full width, above the panes.
    EXPECT_EQ(toolbar->strip().mapTo(mainWindow.get(), QPoint(0, 0)).y(), content->mapTo(mainWindow.get(), QPoint(0, 0)).y() - 68);
    EXPECT_EQ(toolbar->strip().width(), content->width());
}

TEST_F(ToolbarTest, TooltipsShowTheChordsAndTheCompareReason) {
    open();
    EXPECT_EQ(tooltip(Item::copy), hint("Kopieren", "F5"));
    EXPECT_EQ(tooltip(Item::settings), hint("Einstellungen", "cmd+,"));
    EXPECT_EQ(tooltip(Item::jobs), QStringLiteral("Aufträge"));
    EXPECT_EQ(tooltip(Item::compare), hint("Ordner vergleichen…", "cmd+shift+d"));
    EXPECT_TRUE(cell(Item::compare).isEnabled());

    // A key map without the copy chords gives the bare label once the hints are refreshed.
    auto keymap = store->keymap();
    std::erase_if(keymap.bindings, [](const auto& binding) { return binding.second == CommandID::copy; });
    store->setKeymap(keymap);
    pump();
    EXPECT_EQ(tooltip(Item::copy), QStringLiteral("Kopieren"));

    // A results list cannot be compared: the cell is disabled and says why.
    openResults();
    ASSERT_TRUE(pumpUntilShown([&] { return !cell(Item::compare).isEnabled(); }));
    EXPECT_EQ(tooltip(Item::compare).toStdString(), *compareFoldersDisabledReason(*store));
    store->left().closeTab(static_cast<std::int64_t>(store->left().stack().activeTab));
    ASSERT_TRUE(pumpUntilShown([&] { return cell(Item::compare).isEnabled(); }));
    EXPECT_EQ(tooltip(Item::compare), hint("Ordner vergleichen…", "cmd+shift+d"));
}

TEST_F(ToolbarTest, WriteProtectionDisablesTheWritingCells) {
    open();
    auto enabled = [&] {
        std::vector<bool> out;
        for (Item item : {Item::batchRename, Item::copy, Item::move, Item::delete_, Item::search}) {
            out.push_back(cell(item).isEnabled());
        }
        return out;
    };
    store->left().toggleWriteProtection(store->left().stack().active().id);
    pump();
    EXPECT_EQ(enabled(), (std::vector<bool>{false, true, false, false, true}));
    store->left().toggleWriteProtection(store->left().stack().active().id);
    store->right().toggleWriteProtection(store->right().stack().active().id);
    pump();
    EXPECT_EQ(enabled(), (std::vector<bool>{true, false, false, true, true}));
    // History: back follows the active pane's history.
    EXPECT_FALSE(cell(Item::back).isEnabled());
    cursorOn(store->left(), "sub");
    store->left().navigate(store->left().pane().location.path.appending("sub"), "");
    ASSERT_TRUE(pumpUntilShown([&] { return cell(Item::back).isEnabled(); }));
}

// The strip goes with its window; the controller lives on with the application and does nothing
// with the cells that went.
TEST_F(ToolbarTest, ChangesAfterTheWindowWentTouchNoCell) {
    open();
    content = nullptr;
    mainWindow.reset();
    store->left().toggleWriteProtection(store->left().stack().active().id);
    store->setKeymap(store->keymap());
    // The refreshes these changes post ran without touching a deleted cell.
    pump();
}

TEST_F(ToolbarTest, CellsOfCommandsTheBuildLacksAreDisabled) {
    // Without search and batch rename commands those cells are disabled; the writing
    // cells keep their rule, and the terminal cell shows and hides the window's drawer.
    withLaterCommands = false;
    open();
    // The search and terminal cells hear their state from the store, which answers from a worker.
    ASSERT_TRUE(pumpUntilShown([&] { return !cell(Item::search).isEnabled() && cell(Item::terminal).isEnabled(); }));
    for (Item item : {Item::search, Item::batchRename}) {
        EXPECT_FALSE(cell(item).isEnabled()) << Catalog::rawName(item);
    }
    EXPECT_TRUE(cell(Item::copy).isEnabled());
    click(Item::search);
    click(Item::batchRename);
    EXPECT_TRUE(laterCommandsRun.empty());
    // A pane change refreshes the cells without enabling them.
    store->left().toggleWriteProtection(store->left().stack().active().id);
    pump();
    EXPECT_FALSE(cell(Item::batchRename).isEnabled());
    EXPECT_FALSE(cell(Item::search).isEnabled());
}

TEST_F(ToolbarTest, CellsRunTheirCommandsAndLogOnlyRealFailures) {
    withLaterCommands = false;
    open();
    std::vector<platform::LogLine> lines;
    platform::LogCapture capture([&](const platform::LogLine& line) {
        if (line.category == "toolbar") lines.push_back(line);
    });
    cursorOn(store->left(), "a");
    pump();
    click(Item::copy);
    ASSERT_TRUE(pumpUntilShown([&] { return std::filesystem::exists(temp.path() / "right" / "a"); }));
    awaitJobs();

    // A refused command (no history to go back to) logs nothing; one the store does not know logs
    // once.
    toolbar->runCommand(Item::back);
    pump();
    EXPECT_TRUE(lines.empty());
    ASSERT_EQ(store->registry().find(CommandID::deepSearch), nullptr);
    toolbar->runCommand(Item::search);
    ASSERT_TRUE(pumpUntilShown([&] { return !lines.empty(); }));
    pump();
    EXPECT_EQ(lines.size(), 1U);
    EXPECT_NE(lines.front().message.find("deepSearch"), std::string::npos);
    click(Item::settings);
    EXPECT_EQ(settingsOpened, 1);
}

TEST_F(ToolbarTest, TheJobQueueOpensBelowTheCellOrBelowThePanes) {
    open();
    using Anchor = MainToolbarController::QueuePopoverAnchor;
    EXPECT_EQ(toolbar->queuePopoverAnchor(), Anchor::jobsCell);
    toolbar->toggleQueuePopoverFromCommand();
    ASSERT_NE(toolbar->popover(), nullptr);
    EXPECT_TRUE(toolbar->popover()->isShown());
    toolbar->popover()->close();

    toolbar->setItem(Item::jobs, false);
    EXPECT_EQ(toolbar->queuePopoverAnchor(), Anchor::hostView);
    toolbar->setItem(Item::jobs, true);
    toolbar->toggleStripShown();
    EXPECT_EQ(toolbar->queuePopoverAnchor(), Anchor::hostView);
    clock.advance(std::chrono::seconds(1));
    toolbar->toggleQueuePopoverFromCommand();
    EXPECT_TRUE(toolbar->popover()->isShown());
    EXPECT_EQ(toolbar->popover()->anchorWindow(), mainWindow.get());
}

TEST_F(ToolbarTest, FlightsStartAtTheJobsRowsAndEndAtTheJobsCell) {
    open();
    cursorOn(store->left(), "b");
    pump();
    paneui::PaneTableController& table = content->pane(PaneSide::left).table();
    QWidget* over = mainWindow->centralWidget();
    auto inWindow = [&](QRect r) { return QRect(table.tableView().viewport()->mapTo(over, r.topLeft()), r.size()); };
    auto row = [&](const std::string& name) { return *table.visibleRowRect(commands::CursorRow::item(entry(store->left(), name)->id)); };

    const auto a = commands::JobAccepted::make(commands::JobAcceptedKind::copy, 1, PaneSide::left,
                                               store->left().pane().location.path.appending("a"), false);
    auto geometry = toolbar->flightGeometry(a);
    ASSERT_TRUE(geometry.has_value());
    EXPECT_EQ(geometry->window, over);
    EXPECT_EQ(geometry->target, QRect(cell(Item::jobs).mapTo(over, QPoint(0, 0)), QSize(86, 68)));
    QRect expected = inWindow(row("a"));
    expected.setWidth(std::min(expected.width(), 112));
    EXPECT_EQ(geometry->origin, expected);
    EXPECT_LE(geometry->origin.width(), 112);

    // A path that is not listed starts from the cursor row.
    const auto elsewhere = commands::JobAccepted::make(commands::JobAcceptedKind::copy, 1, PaneSide::left,
                                                       filekitcore::FSPath::local("/nowhere/x"), false);
    expected = inWindow(row("b"));
    expected.setWidth(std::min(expected.width(), 112));
    EXPECT_EQ(toolbar->flightGeometry(elsewhere)->origin, expected);

    toolbar->toggleStripShown();
    EXPECT_FALSE(toolbar->flightGeometry(a).has_value());
}

TEST_F(ToolbarTest, TheViewMenuSortsAndSwitches) {
    open();
    toolbar->showViewMenu();
    ASSERT_EQ(presented.size(), 1U);
    EXPECT_EQ(presented.back().second, &cell(Item::view));
    QMenu& menu = toolbar->viewMenu();
    EXPECT_EQ(menuRows(menu), (std::vector<std::string>{"[Sortieren nach]", "-", "✓Aufsteigend", "Absteigend", "-",
                                                     "✓F-Tasten-Leiste", "Versteckte Dateien", "Spalte Erweiterung"}));
    QMenu* sort = menu.actions().front()->menu();
    EXPECT_EQ(menuRows(*sort), (std::vector<std::string>{"✓Name", "Typ", "Erweiterung", "Größe", "Geändert"}));

    menu.actions()[3]->trigger();  // descending
    pump();
    sort->actions()[3]->trigger();  // size
    pump();
    EXPECT_EQ(store->source().pane().sort, (commands::SortSpec{SortKey::size, false}));
    menu.actions()[5]->trigger();
    pump();
    EXPECT_TRUE(content->isFunctionBarHidden());
    menu.actions()[6]->trigger();
    pump();
    EXPECT_TRUE(store->showsHiddenEntries());

    toolbar->showViewMenu();
    EXPECT_EQ(menuRows(menu), (std::vector<std::string>{"[Sortieren nach]", "-", "Aufsteigend", "✓Absteigend", "-",
                                                     "F-Tasten-Leiste", "✓Versteckte Dateien", "Spalte Erweiterung"}));
    // A result list can also be sorted by path.
    openResults();
    pump();
    toolbar->showViewMenu();
    EXPECT_EQ(toolbar->viewMenu().actions().front()->menu()->actions().size(), 6);
    EXPECT_EQ(toolbar->viewMenu().actions().front()->menu()->actions().back()->text(), QStringLiteral("Pfad"));
}

class FakePlaces final : public ServerPlaceMenuSource {
public:
    std::vector<ServerPlaceServer> servers;
    std::vector<std::pair<ServerPlaceChoice, bool>> opened;
    int windows = 0;
    std::vector<ServerPlaceServer> serverPlaceServers() override { return servers; }
    void openServerPlace(const ServerPlaceChoice& choice, bool inNewTab) override { opened.emplace_back(choice, inNewTab); }
    void openConnectionWindow(paneui::ConnectionWindowFocus) override { ++windows; }
};

TEST_F(ToolbarTest, TheConnectMenuListsServersAndPlaces) {
    open();
    toolbar->showConnectMenu();
    EXPECT_EQ(menuRows(toolbar->connectMenu()), (std::vector<std::string>{"Mit Server verbinden…"}));
    toolbar->connectMenu().actions().back()->trigger();  // nothing to open without sessions

    auto places = std::make_shared<FakePlaces>();
    const ServerRef ref{ServerRef::Kind::sftp, filekitcore::Uuid::random()};
    const auto placeID = filekitcore::Uuid::random();
    places->servers = {{ref, "Bau & Technik", {{placeID, "Projekte"}}}};
    toolbar->useServerSessions(places);
    toolbar->showConnectMenu();
    EXPECT_EQ(menuRows(toolbar->connectMenu()),
              (std::vector<std::string>{"Bau && Technik", "    Projekte", "-", "Mit Server verbinden…"}));
    EXPECT_EQ(toolbar->connectMenu().actions()[1]->objectName().toStdString(),
              "zorv.toolbar.connect.place." + placeID.upperText());

    toolbar->optionKeyDown = [] { return true; };
    toolbar->connectMenu().actions()[1]->trigger();
    toolbar->optionKeyDown = [] { return false; };
    toolbar->connectMenu().actions()[0]->trigger();
    toolbar->connectMenu().actions()[3]->trigger();
    ASSERT_EQ(places->opened.size(), 2U);
    EXPECT_EQ(places->opened[0], std::make_pair(ServerPlaceChoice{ServerPlaceChoice::Place{ref, placeID}}, true));
    EXPECT_EQ(places->opened[1], std::make_pair(ServerPlaceChoice{ServerPlaceChoice::Server{ref}}, false));
    EXPECT_EQ(places->windows, 1);

    // From the command: below the cell while it shows, else at the panes.
    toolbar->showConnectMenuFromCommand();
    EXPECT_EQ(presented.back().second, &cell(Item::connect));
    toolbar->toggleStripShown();
    toolbar->showConnectMenuFromCommand();
    EXPECT_EQ(presented.back().second, content);
}

TEST_F(ToolbarTest, OverflowRowsFollowTheirCells) {
    open();
    store->right().toggleWriteProtection(store->right().stack().active().id);
    pump();
    setStripWidth(500);
    ASSERT_EQ(Catalog::rawName(toolbar->strip().overflowedItems().front()), "copy");
    toolbar->showOverflowMenu();
    QMenu* menu = toolbar->overflowMenu();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(presented.back().second, &toolbar->strip().overflowButton());
    std::map<std::string, QAction*> rows;
    for (QAction* row : menu->actions()) rows[row->objectName().toStdString()] = row;
    ASSERT_EQ(rows.size(), toolbar->strip().overflowedItems().size());
    EXPECT_FALSE(rows.at("zorv.toolbar.overflow.copy")->isEnabled());
    EXPECT_FALSE(rows.at("zorv.toolbar.overflow.move")->isEnabled());
    EXPECT_EQ(rows.at("zorv.toolbar.overflow.terminal")->isEnabled(), cell(Item::terminal).isEnabled());
    EXPECT_NE(rows.at("zorv.toolbar.overflow.view")->menu(), nullptr);
    EXPECT_NE(rows.at("zorv.toolbar.overflow.connect")->menu(), nullptr);
    QAction* jobs = rows.at("zorv.toolbar.overflow.jobs");
    EXPECT_FALSE(jobs->icon().isNull());
    EXPECT_EQ(jobs->text(), QStringLiteral("Aufträge"));
}

TEST_F(ToolbarTest, TheContextMenuHidesAndCustomizes) {
    open();
    QMenu* menu = toolbar->strip().contextMenu();
    ASSERT_NE(menu, nullptr);
    Q_EMIT menu->aboutToShow();
    ASSERT_EQ(menu->actions().size(), 2);
    EXPECT_EQ(menu->actions()[0]->text(), QStringLiteral("Symbolleiste ausblenden"));
    EXPECT_TRUE(menu->actions()[1]->isEnabled());
    menu->actions()[0]->trigger();
    EXPECT_TRUE(toolbar->strip().isHidden());
    EXPECT_EQ(defaults->boolValue("toolbarVisible"), false);
    Q_EMIT menu->aboutToShow();
    EXPECT_EQ(menu->actions()[0]->text(), QStringLiteral("Symbolleiste einblenden"));
    menu->actions()[0]->trigger();
    EXPECT_FALSE(toolbar->strip().isHidden());
}

TEST_F(ToolbarTest, TheCustomizationSheetAppliesEveryClickAtOnce) {
    open();
    mainWindow->runToolbarCustomizationPalette();
    pump();
    auto* sheetWindow = mainWindow->findChild<SheetWindow*>();
    ASSERT_NE(sheetWindow, nullptr);
    ASSERT_TRUE(sheetWindow->isVisible());
    auto* sheet = dynamic_cast<ToolbarCustomizationSheet*>(sheetWindow->content());
    ASSERT_NE(sheet, nullptr);
    EXPECT_GE(sheet->width(), 360);
    EXPECT_EQ(sheet->separators().size(), 4U);
    for (Item item : Catalog::stripOrder()) {
        EXPECT_TRUE(sheet->checkbox(item).isChecked());
        EXPECT_EQ(sheet->labelStart(item), sheet->labelStart(Item::back)) << Catalog::rawName(item);
    }
    // A second request while the sheet is open does nothing.
    toolbar->showCustomizationSheet(*mainWindow);
    EXPECT_EQ(mainWindow->findChildren<SheetWindow*>().size(), 1);

    QTest::mouseClick(&sheet->checkbox(Item::copy), Qt::LeftButton);
    QTest::mouseClick(&sheet->checkbox(Item::settings), Qt::LeftButton);
    EXPECT_TRUE(cell(Item::copy).isHidden());
    EXPECT_EQ(stored(*defaults), (std::vector<std::string>{"copy", "settings"}));
    QTest::mouseClick(&sheet->checkbox(Item::copy), Qt::LeftButton);
    EXPECT_FALSE(cell(Item::copy).isHidden());
    EXPECT_EQ(stored(*defaults), (std::vector<std::string>{"settings"}));

    QTest::mouseClick(&sheet->defaultSetButton(), Qt::LeftButton);
    EXPECT_TRUE(toolbar->strip().hiddenItems().empty());
    EXPECT_TRUE(stored(*defaults).empty());
    EXPECT_TRUE(sheet->checkbox(Item::settings).isChecked());

    QTest::mouseClick(&sheet->checkbox(Item::jobs), Qt::LeftButton);
    QPointer<SheetWindow> sheetGuard(sheetWindow);
    QTest::keyClick(&sheet->checkbox(Item::jobs), Qt::Key_Escape);
    pump();
    EXPECT_TRUE(!sheetGuard || !sheetGuard->isVisible());
    EXPECT_TRUE(cell(Item::jobs).isHidden());
    EXPECT_EQ(stored(*defaults), (std::vector<std::string>{"jobs"}));
}

TEST_F(ToolbarTest, Pictures) {
    open(1300);
    cursorOn(store->left(), "a");
    store->right().toggleWriteProtection(store->right().stack().active().id);
    pump();
    inBothLooks([&](const QString& suffix) {
        pump();
        EXPECT_TRUE(paneui::testing::saveScreenshot(*mainWindow, QStringLiteral("toolbar-window") + suffix));
        EXPECT_TRUE(paneui::testing::saveScreenshot(toolbar->strip(), QStringLiteral("toolbar-strip-full") + suffix));
        setStripWidth(700);
        EXPECT_TRUE(paneui::testing::saveScreenshot(toolbar->strip(), QStringLiteral("toolbar-strip-narrow") + suffix));
        setStripWidth(1300);
        toolbar->showCustomizationSheet(*mainWindow);
        pump();
        auto* sheet = mainWindow->findChild<SheetWindow*>();
        ASSERT_NE(sheet, nullptr);
        EXPECT_TRUE(saveSheetPicture(*sheet, QStringLiteral("toolbar-customize") + suffix));
        sheet->close();
        pump();
    });
}

}  // namespace ZORVIK_UNITY_ID
}  // namespace zorvik::appshell
