#include "AppShell/Connect/Window/ConnectionWindowController.h"
#include "App/AppTestDesktop.h"
#include "ArchiveFS/Support/ArchiveFixtures.h"
#include "PaneUI/FileTable/PaneTableController.h"
#include "PaneUI/FileTable/PaneTableView.h"
#include "PaneUI/PaneView/PaneViewController.h"
#include "App/Lifecycle/AppDelegate.h"
#include "FileKitCore/AppSupportFolder.h"
#include "AppShell/Keymap/KeymapStorage.h"
#include "App/Volumes/LocalVolumeListing.h"
#include "AppShell/Presenter/SheetHost.h"
#include "AppShell/Presenter/SheetPresenter.h"
#include "AppShell/Menu/CommandMenuController.h"
#include "AppShell/Menu/MainMenu.h"
#include "AppShell/Menu/MenuBinding.h"
#include "AppShell/Windows/MainWindow.h"
#include "Commands/CommandRegistry.h"
#include "PaneUI/FunctionBar/FunctionKeyBar.h"
#include "PaneUI/FunctionBar/FunctionKeyTile.h"
#include "AppShell/Windows/WindowFrameAutosave.h"
#include "Commands/CommandServices.h"
#include "Commands/RemoteView/ViewCopyCache.h"
#include "PaneUI/QuickView/QuickLookPanel.h"
#include "PaneUI/Window/DualPaneViewController.h"
#include "PaneUI/Themes/ThemeSelection.h"
#include "Commands/Pane/ListingShares.h"
#include "Commands/Workspace/WorkspacePersistence.h"
#include "Commands/Workspace/WorkspaceStore.h"
#include "FileKitCore/Concurrency/WorkerPool.h"
#include "PaneUI/Concurrency/QtMainQueue.h"
#include "Platform/UserDefaults.h"
#include "PaneUI/Support/Screenshots.h"
#include "AppShell/Settings/AppSettings.h"
#include "AppShell/Connect/Servers/ServerSessions.h"
#include "AppShell/Connect/Places/ServerPlaces.h"
#include "App/Servers/ServerConnections.h"
#include "RemoteFS/Connections/ConnectionProfile.h"

#include <QApplication>
#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <gtest/gtest.h>

#include <gio/gio.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

namespace ZORVIK_UNITY_ID {

namespace fs = std::filesystem;
using zorvik::app::AppDelegate;
using zorvik::archivefs::ArchiveEntryKind;
using zorvik::archivefs::ArchiveWriteFormat;
using zorvik::commands::PaneSide;
using zorvik::commands::WorkspacePersistence;
using zorvik::commands::WorkspaceSnapshot;
using zorvik::filekitcore::FSPath;

class AppStartTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/zorvik-start-XXXXXX";
        root = ::mkdtemp(pattern);
        home = root / "home";
        fs::create_directories(home / "Documents");
        fs::create_directories(home / "Music");
        env = zorvik::apptests::homeEnvironment(root, home);
    }
    void TearDown() override {
        settleResolutions();
        zorvik::apptests::endApplication(delegate);
        fs::remove_all(root);
    }

    void settleResolutions() {
        if (delegate) zorvik::apptests::settleResolutions(*delegate, std::chrono::seconds(10));
    }

    void save(const WorkspaceSnapshot& snapshot) {
        auto defaults = zorvik::platform::UserDefaults::openStandard(env);
        ASSERT_TRUE(defaults.has_value());
        ASSERT_TRUE(WorkspacePersistence::save(*defaults, snapshot).has_value());
    }

    void start() {
        delegate = std::make_unique<AppDelegate>(AppDelegate::Options{
            env, &queue, &workers, [this](std::string_view step) { steps.emplace_back(step); }, false, {}});
        delegate->applicationDidFinishLaunching();
    }

    // Runs the event loop until the condition holds (at most ten seconds).
    static bool eventually(const std::function<bool()>& condition) {
        return zorvik::apptests::eventsUntil(condition, std::chrono::seconds(10));
    }

    static std::optional<std::size_t> rowNamed(const zorvik::commands::PaneStore& pane, std::string_view name) {
        for (std::size_t i = 0; i < pane.rowCount(); ++i)
            if (pane.row(i).fullName == name) return i;
        return std::nullopt;
    }

    static FSPath shown(const zorvik::commands::PaneStore& pane, std::size_t tab) {
        return pane.stack().tabs.at(tab).pane.location.path;
    }

    fs::path root, home;
    zorvik::platform::EnvLookup env;
    zorvik::paneui::QtMainQueue queue;
    zorvik::filekitcore::WorkerPool workers{"start-test", 4};
    std::vector<std::string> steps;
    std::unique_ptr<AppDelegate> delegate;
};

TEST_F(AppStartTest, FirstStartOpensHomeInBothPanesInTheFixedOrder) {
    start();
    EXPECT_EQ(steps, (std::vector<std::string>{"contrast", "edition", "legacyImport", "settings", "theme", "keymapStorage", "serverStack",
                                               "leftoverLedger", "services", "workspaceSnapshot", "keymap", "registry",
                                               "workspace", "visits", "search", "batchRename", "viewCache", "servers", "volumeListing",
                                               "activeSide", "quitEjector", "grammarFolder", "window",
                                               "serverTerminals", "shellHomeMapping", "terminalDirectory", "helpTopic",
                                               "titleBinder",
                                               "connectionObservers", "geometry", "sheetHost", "editor", "compare", "mainMenu", "palette", "toolbar",
                                               "keymapApplier", "settingsBinder"}));
    const auto& workspace = delegate->workspace();
    ASSERT_TRUE(workspace);
    EXPECT_EQ(shown(workspace->left(), 0), FSPath::local(home.string()));
    EXPECT_EQ(shown(workspace->right(), 0), FSPath::local(home.string()));
    EXPECT_EQ(workspace->activeSide(), PaneSide::left);
    EXPECT_TRUE(delegate->volumeListing() && delegate->quitEjector() && delegate->settings() && delegate->services());
    EXPECT_NE(delegate->volumeListing()->ejector(), delegate->quitEjector());

    // The window holds both panes under a menu bar, at its first size and never below its minimum.
    auto* window = delegate->mainWindow();
    ASSERT_TRUE(window);
    ASSERT_TRUE(delegate->windowContent());
    EXPECT_TRUE(window->centralWidget()->isAncestorOf(delegate->windowContent()));
    EXPECT_EQ(window->size(), QSize(1100, 700));
    EXPECT_EQ(window->minimumFrameSize(), QSize(640, 610));
    ASSERT_TRUE(window->menuBar());
    EXPECT_GE(window->menuBar()->actions().size(), 7);
    // The window commands reach the window through the registry.
    EXPECT_TRUE(workspace->registry().contains(zorvik::commands::CommandID("toggleFunctionBar")));

    // Sheets have the window to appear on; the title names the active folder; ZIPs for servers
    // have their local building place.
    auto* presenter = dynamic_cast<zorvik::appshell::SheetPresenter*>(delegate->services()->presenter.get());
    ASSERT_TRUE(presenter);
    ASSERT_TRUE(presenter->host);
    EXPECT_EQ(presenter->host->window(), static_cast<QWidget*>(window));
    EXPECT_FALSE(presenter->workspace.expired());
    EXPECT_TRUE(eventually([&] { return window->titleLocation() == QString::fromStdString(home.string()); }));
    EXPECT_EQ(window->windowTitle(), QString::fromStdString(home.string() + " — Zorvik"));
    EXPECT_EQ(workspace->zipStagingRoot, root / "cache" / "quintaris.zorvik" / "ZipStage");
    EXPECT_FALSE(delegate->windowContent()->isFunctionBarHidden());
    // The view-copy cache joins the workspace once the last run's copies are gone.
    EXPECT_TRUE(eventually([&] { return workspace->remoteViewCache() == delegate->viewCache(); }));
    EXPECT_TRUE(delegate->viewCache());
}

// Both panes open on the home folder, which is read once, and hold one list of its entries; each
// pane still has a watch of its own: a change seen in one folder reaches only the pane showing it.
TEST_F(AppStartTest, BothPanesOnHomeReadItOnceAndStillFollowTheirOwnFolders) {
    for (int i = 0; i < 40; ++i) std::ofstream(home / ("file" + std::to_string(i) + ".txt")) << i;
    start();
    const auto& workspace = delegate->workspace();
    ASSERT_TRUE(workspace);
    auto& left = workspace->left();
    auto& right = workspace->right();
    const auto listed = [](const zorvik::commands::PaneStore& pane) { return pane.pane().listing.isComplete(); };
    ASSERT_TRUE(eventually([&] { return listed(left) && listed(right); }));
    ASSERT_TRUE(left.listingShares());
    EXPECT_EQ(left.listingShares(), right.listingShares());
    EXPECT_EQ(left.listingShares()->joinedCount(), 1);
    EXPECT_EQ(left.rows(), right.rows());
    EXPECT_TRUE(rowNamed(right, "file39.txt"));
    EXPECT_EQ(&left.pane().entries.items(), &right.pane().entries.items());

    // The left pane goes into a subfolder; a file new in the home folder reaches the right pane only.
    left.navigate(FSPath::local((home / "Documents").string()));
    ASSERT_TRUE(eventually([&] { return listed(left) && shown(left, 0) == FSPath::local((home / "Documents").string()); }));
    std::ofstream(home / "new.txt") << "new";
    EXPECT_TRUE(eventually([&] { return rowNamed(right, "new.txt").has_value(); }));
    EXPECT_FALSE(rowNamed(left, "new.txt"));
    // And one new in the subfolder reaches the left pane only.
    std::ofstream(home / "Documents" / "letter.txt") << "letter";
    EXPECT_TRUE(eventually([&] { return rowNamed(left, "letter.txt").has_value(); }));
    EXPECT_FALSE(rowNamed(right, "letter.txt"));
    // A file removed from the home folder leaves the right pane; back home, the left pane reads the
    // folder on its own and agrees.
    fs::remove(home / "file7.txt");
    EXPECT_TRUE(eventually([&] { return !rowNamed(right, "file7.txt").has_value(); }));
    left.navigate(FSPath::local(home.string()));
    ASSERT_TRUE(eventually([&] { return listed(left) && shown(left, 0) == FSPath::local(home.string()); }));
    EXPECT_EQ(left.listingShares()->joinedCount(), 1);
    EXPECT_TRUE(rowNamed(left, "new.txt"));
    EXPECT_FALSE(rowNamed(left, "file7.txt"));
    EXPECT_EQ(left.visibleEntries(), right.visibleEntries());
}

// A first start makes several changes to the settings (the import's report and flag, the
// settings' own one-time moves): they reach the file in one whole write, each flushed twice.
TEST_F(AppStartTest, AFirstStartWritesTheSettingsFileOnceWithAllItsChanges) {
    const fs::path folder = root / "config" / "zorvik";
    fs::create_directories(folder);
    const int events = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(events, 0);
    ASSERT_GE(::inotify_add_watch(events, folder.c_str(), IN_MOVED_TO | IN_CLOSE_WRITE), 0);
    start();
    ASSERT_TRUE(delegate->mainWindow());
    int renames = 0;
    alignas(inotify_event) char buffer[16 * 1024];
    for (ssize_t n; (n = ::read(events, buffer, sizeof buffer)) > 0;) {
        for (ssize_t at = 0; at < n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            if ((event->mask & IN_MOVED_TO) && event->len > 0 && std::string_view(event->name) == "defaults.json")
                ++renames;
        }
    }
    ::close(events);
    EXPECT_EQ(renames, 1);
    const auto written = zorvik::platform::UserDefaults::readContents(folder / "defaults.json");
    ASSERT_TRUE(written.has_value());
    EXPECT_GE(written->size(), 3u) << "the import's report and flag and the settings' own flag";
    EXPECT_TRUE(written->contains("legacyImportReport"));
    EXPECT_EQ(written->at("legacyImportDone"), zorvik::platform::DefaultsValue(true));
    for (const auto& [key, value] : *written) EXPECT_EQ(delegate->defaults()->get(key), value) << key;
}

// The desktop's high contrast is read while the start goes on, and is in the theme when the
// theme is applied, before any widget.
TEST_F(AppStartTest, TheDesktopsHighContrastIsInTheThemeWhenTheThemeIsApplied) {
    // The tests run on GSettings' memory backend, which every settings object of the process shares.
    GSettings* desktop = g_settings_new("org.gnome.desktop.a11y.interface");
    ASSERT_TRUE(desktop);
    ASSERT_TRUE(g_settings_set_boolean(desktop, "high-contrast", TRUE));
    zorvik::paneui::overrideIncreaseContrast(false);
    std::optional<bool> afterTheTheme;
    delegate = std::make_unique<AppDelegate>(AppDelegate::Options{
        env, &queue, &workers,
        [&](std::string_view step) {
            if (step == "keymapStorage") afterTheTheme = zorvik::paneui::increaseContrast();
        },
        false, {}});
    delegate->applicationDidFinishLaunching();
    g_settings_reset(desktop, "high-contrast");
    g_object_unref(desktop);
    zorvik::paneui::overrideIncreaseContrast(false);
    EXPECT_EQ(afterTheTheme, std::optional<bool>(true));
}

// The application as it opens, for a person to look at.
TEST_F(AppStartTest, Screenshot) {
    for (const auto* name : {"Bilder", "Projekte", "Downloads"}) fs::create_directories(home / name);
    for (const auto* name : {"Notizen.txt", "Rechnung 2026.pdf", "foto.jpg"}) std::ofstream(home / name) << "zorvik";
    fs::create_directories(home / "Projekte" / "zorvik");
    std::ofstream(home / "Projekte" / "README.md") << "# Projekte";
    WorkspaceSnapshot saved;
    saved.left.tabs = {home.string()};
    saved.right.tabs = {(home / "Projekte").string(), (home / "Music").string()};
    save(saved);
    delegate = std::make_unique<AppDelegate>(AppDelegate::Options{env, &queue, &workers, {}, true, {}});
    delegate->applicationDidFinishLaunching();
    auto* window = delegate->mainWindow();
    ASSERT_TRUE(window);
    const auto& workspace = delegate->workspace();
    ASSERT_TRUE(eventually([&] { return workspace->left().rowCount() >= 8 && workspace->right().rowCount() >= 2; }));
    for (int turn = 0; turn < 10; ++turn) QCoreApplication::processEvents();
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(zorvik::paneui::testing::saveScreenshot(*window, "main-window"));
}

// Every command of the application's table that a menu item, a function-key tile or the store
// offers as enabled has a handler; the ones whose part of the window is still to come show
// disabled and their keys run nothing, no other program included.
TEST_F(AppStartTest, NoCommandIsOfferedEnabledWithoutAHandler) {
    using zorvik::commands::CommandID;
    delegate = std::make_unique<AppDelegate>(AppDelegate::Options{env, &queue, &workers, {}, true, {}});
    delegate->applicationDidFinishLaunching();
    auto* window = delegate->mainWindow();
    ASSERT_TRUE(window && delegate->windowContent());
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    auto& left = delegate->workspace()->left();
    ASSERT_TRUE(eventually([&] { return rowNamed(left, "Documents").has_value(); }));
    // A marked folder under the cursor: what quick look once handed to the file manager.
    left.setCursor(left.row(*rowNamed(left, "Documents")).id);
    left.toggleMark();

    auto* bar = window->menuBar();
    auto* controller = zorvik::appshell::MainMenu::commandController(*bar);
    ASSERT_TRUE(controller);
    controller->scheduleRefresh();
    ASSERT_TRUE(eventually([&] { return !controller->isRefreshing() && !controller->cachedStates().empty(); }));
    std::unordered_map<CommandID, QAction*> items;
    for (QAction* item : bar->findChildren<QAction*>()) {
        if (const auto* binding = zorvik::appshell::bindingOf(item)) items[binding->id] = item;
    }
    const auto& tiles = delegate->windowContent()->functionBar().tiles();
    for (const auto& [id, command] : delegate->workspace()->registry().commands()) {
        std::optional<bool> storeSays;
        delegate->workspace()->isEnabled(id, [&](bool enabled) { storeSays = enabled; });
        ASSERT_TRUE(eventually([&] { return storeSays.has_value(); })) << id.rawValue;
        const auto item = items.find(id);
        const bool menuSays = item != items.end() && controller->validate(*item->second);
        const bool tileSays = std::ranges::any_of(
            tiles, [&](const auto* tile) { return tile->model().commandID == id && tile->model().isEnabled; });
        if (*storeSays || menuSays || tileSays) {
            EXPECT_TRUE(command.hasHandler()) << id.rawValue << (*storeSays ? " store" : "") << (menuSays ? " menu" : "")
                                              << (tileSays ? " tile" : "");
        }
    }
    // The quick view is hosted: its item and its F3 tile are offered.
    ASSERT_TRUE(items.contains(CommandID::toggleQuickView));
    EXPECT_TRUE(controller->validate(*items.at(CommandID::toggleQuickView)));
    // The palette is built: its item opens it.
    ASSERT_TRUE(items.contains(CommandID::commandPalette));
    EXPECT_TRUE(controller->validate(*items.at(CommandID::commandPalette)));
    for (const auto* tile : tiles) {
        if (tile->model().commandID == CommandID::toggleQuickView) {
            EXPECT_TRUE(tile->model().isEnabled) << tile->model().title;
        }
    }

    // The quick look's two keys open its panel and close it again; a cursor move typed after them
    // shows that they went by.
    std::vector<CommandID> ran;
    auto& store = *delegate->workspace();
    auto chained = store.onCommandWillPerform;
    store.onCommandWillPerform = [&ran, chained](const CommandID& id) {
        ran.push_back(id);
        if (chained) chained(id);
    };
    zorvik::apptests::clearCalls();
    auto& table = delegate->windowContent()->pane(PaneSide::left).table().tableView();
    table.setFocus();
    const auto before = left.pane().cursor;
    QTest::keyClick(&table, Qt::Key_F3, Qt::ShiftModifier);
    QTest::keyClick(&table, Qt::Key_Y, Qt::ControlModifier);
    QTest::keyClick(&table, Qt::Key_F4);
    QTest::keyClick(&table, Qt::Key_Down);
    ASSERT_TRUE(eventually([&] { return left.pane().cursor != before; }));
    EXPECT_EQ(ran, (std::vector<CommandID>{CommandID::quickLook, CommandID::quickLook, CommandID::cursorDown}));
    ASSERT_NE(delegate->windowContent()->quickLookPanel(false), nullptr);
    EXPECT_FALSE(delegate->windowContent()->quickLookPanel(false)->isVisible());
    // The palette's key opens it over the window; Escape closes it again.
    QTest::keyClick(&table, Qt::Key_P, Qt::ControlModifier);
    ASSERT_TRUE(eventually([&] { return delegate->windowContent()->commandPaletteIsOpen(); }));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_FALSE(delegate->windowContent()->commandPaletteIsOpen());
    ran.clear();
    EXPECT_TRUE(zorvik::apptests::readRecordedCalls().empty());
    EXPECT_FALSE(delegate->workspace()->quickViewSide().has_value());
    store.onCommandWillPerform = chained;
}

// The application's menus opened from the keyboard (F10, then Right through all of them), for a
// person to look at: their mnemonics, and the items of windows still to come disabled.
TEST_F(AppStartTest, MenusOpenedFromTheKeyboardScreenshots) {
    delegate = std::make_unique<AppDelegate>(AppDelegate::Options{env, &queue, &workers, {}, true, {}});
    delegate->applicationDidFinishLaunching();
    auto* window = delegate->mainWindow();
    ASSERT_TRUE(window && delegate->windowContent());
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    auto* controller = zorvik::appshell::MainMenu::commandController(*window->menuBar());
    ASSERT_TRUE(controller);
    ASSERT_TRUE(eventually([&] { return !controller->isRefreshing() && !controller->cachedStates().empty(); }));
    auto press = [](Qt::Key key) {
        QTest::keyClick(static_cast<QWidget*>(nullptr), key);
        for (int turn = 0; turn < 5; ++turn) QCoreApplication::processEvents();
    };
    // The pointer stays out of the way: an item under it would take Right for its submenu.
    QCursor::setPos(window->geometry().bottomRight() + QPoint(400, 400));
    press(Qt::Key_F10);
    const QList<QAction*> titles = window->menuBar()->actions();
    for (qsizetype i = 0; i < titles.size(); ++i) {
        ASSERT_EQ(QApplication::activePopupWidget(), titles[i]->menu()) << i;
        const QString title = titles[i]->text().remove(QLatin1Char('&'));
        EXPECT_TRUE(zorvik::paneui::testing::saveScreenshot(*titles[i]->menu(), QStringLiteral("app-menu-%1-%2").arg(i).arg(title)));
        if (i + 1 == titles.size()) break;
        press(Qt::Key_Right);
        // Right on a submenu item (the first enabled one) opens the submenu; the next Right goes on.
        if (auto* submenu = qobject_cast<QMenu*>(QApplication::activePopupWidget()); submenu && submenu != titles[i + 1]->menu()) {
            EXPECT_EQ(submenu->parentWidget(), titles[i]->menu());
            EXPECT_TRUE(zorvik::paneui::testing::saveScreenshot(
                *submenu, QStringLiteral("app-menu-%1-%2").arg(i).arg(submenu->title().remove(QLatin1Char('&')))));
            press(Qt::Key_Right);
        }
    }
    for (int i = 0; i < 3 && (QApplication::activePopupWidget() || window->menuBar()->activeAction()); ++i) press(Qt::Key_Escape);
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    auto& table = delegate->windowContent()->pane(PaneSide::left).table().tableView();
    EXPECT_TRUE(table.hasFocus());

    // From the pane's list, Alt alone puts the bar under the keyboard and Alt with a letter opens
    // that menu.
    QTest::keyPress(&table, Qt::Key_Alt, Qt::AltModifier);
    QTest::keyRelease(&table, Qt::Key_Alt, Qt::AltModifier);
    QCoreApplication::processEvents();
    EXPECT_EQ(window->menuBar()->activeAction(), titles.first());
    press(Qt::Key_Escape);
    ASSERT_TRUE(eventually([&] { return table.hasFocus(); }));
    QTest::keyClick(&table, Qt::Key_A, Qt::AltModifier);
    QCoreApplication::processEvents();
    EXPECT_EQ(QApplication::activePopupWidget(), titles[5]->menu()) << "Alt+A: Ansicht";
    for (int i = 0; i < 3 && (QApplication::activePopupWidget() || window->menuBar()->activeAction()); ++i) press(Qt::Key_Escape);
}

TEST_F(AppStartTest, SavedWindowFrameAndHiddenFunctionBarComeBack) {
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    const QRect frame(screen.x() + 30, screen.y() + 40, 900, 650);
    {
        auto defaults = zorvik::platform::UserDefaults::openStandard(env);
        ASSERT_TRUE(defaults.has_value());
        ASSERT_TRUE(defaults->set(zorvik::appshell::WindowFrameAutosave::key("Main"),
                                  zorvik::appshell::WindowFrameAutosave::encode(frame)));
        ASSERT_TRUE(defaults->set("functionBarVisible", false));
    }
    start();
    ASSERT_TRUE(delegate->mainWindow());
    EXPECT_EQ(delegate->mainWindow()->geometry(), frame);
    EXPECT_TRUE(delegate->windowContent()->isFunctionBarHidden());
}

TEST_F(AppStartTest, SettingsThatCannotBeStoredAnywhereLiveInMemory) {
    // A file where the configuration and runtime folders should be: no settings file can exist.
    fs::create_directories(root / "blocked");
    for (const auto* name : {"config", "run"}) std::ofstream(root / "blocked" / name) << "x";
    const auto base = env;
    env = [this, base](std::string_view name) -> std::optional<std::string> {
        if (name == "XDG_CONFIG_HOME") return (root / "blocked" / "config").string();
        if (name == "XDG_RUNTIME_DIR") return (root / "blocked" / "run").string();
        return base(name);
    };
    start();
    ASSERT_TRUE(delegate->settings());
    ASSERT_TRUE(delegate->mainWindow());
    delegate->settings()->setFunctionBarVisible(false);
    EXPECT_FALSE(delegate->settings()->functionBarVisible());
}

TEST_F(AppStartTest, ASavedWorkspaceComesBackWithoutDeletedFolders) {
    WorkspaceSnapshot saved;
    saved.left.tabs = {(home / "gone").string(), (home / "Documents").string(), (home / "Music").string()};
    saved.left.activeTab = 2;
    saved.right.tabs = {(home / "also gone").string()};
    saved.activeSide = PaneSide::right;
    save(saved);
    start();
    const auto& workspace = delegate->workspace();
    ASSERT_TRUE(workspace);
    EXPECT_EQ(workspace->activeSide(), PaneSide::right);
    // A deleted folder's tab is dropped; a pane left without a tab starts at home.
    ASSERT_EQ(workspace->left().stack().tabs.size(), 2u);
    EXPECT_EQ(shown(workspace->left(), 0), FSPath::local((home / "Documents").string()));
    EXPECT_EQ(shown(workspace->left(), 1), FSPath::local((home / "Music").string()));
    EXPECT_EQ(workspace->left().stack().activeTab, 1u);
    ASSERT_EQ(workspace->right().stack().tabs.size(), 1u);
    EXPECT_EQ(shown(workspace->right(), 0), FSPath::local(home.string()));
}

// Enter on a file inside a ZIP: the entry is copied into the view-copy cache, sealed, and the copy
// handed to the desktop's default application for its type (a recording application of the test
// desktop).
TEST_F(AppStartTest, EnterOnAnArchiveEntryOpensItsSealedCopyInTheDefaultApplication) {
    const std::string pdf = "%PDF-1.4\n% zorvik\n";
    zorvik::archivefs::testing::makeArchive(home / "docs.zip",
                                            {{"inner/", ArchiveEntryKind::directory},
                                             {"inner/report.pdf", ArchiveEntryKind::file, pdf}},
                                            ArchiveWriteFormat::zip);
    WorkspaceSnapshot saved;
    saved.left.tabs = {home.string()};
    saved.right.tabs = {home.string()};
    save(saved);

    delegate = std::make_unique<AppDelegate>(AppDelegate::Options{env, &queue, &workers, {}, true, {}});
    delegate->applicationDidFinishLaunching();
    auto* window = delegate->mainWindow();
    ASSERT_TRUE(window);
    ASSERT_TRUE(delegate->viewCache()) << "a home folder gives a view-copy cache";
    auto& left = delegate->workspace()->left();
    zorvik::apptests::clearCalls();

    // Into the archive and its folder, as Enter on each row does.
    ASSERT_TRUE(delegate->windowContent());
    auto& table = delegate->windowContent()->pane(PaneSide::left).table().tableView();
    auto press = [&](std::string_view name) {
        ASSERT_TRUE(eventually([&] { return rowNamed(left, name).has_value(); })) << name;
        left.setCursor(left.row(*rowNamed(left, name)).id);
        QCoreApplication::processEvents();
        QTest::keyClick(&table, Qt::Key_Return);
    };
    press("docs.zip");
    press("inner");
    press("report.pdf");

    const auto calls = zorvik::apptests::waitForCalls(1);
    ASSERT_EQ(calls.size(), 1u);
    ASSERT_EQ(calls[0].arguments.size(), 2u);
    EXPECT_EQ(calls[0].arguments[0], "viewer");
    const fs::path copy = calls[0].arguments[1];
    EXPECT_EQ(copy.filename(), "report.pdf");
    EXPECT_TRUE(copy.string().starts_with(delegate->viewCache()->rootPath() + "/")) << copy;
    struct stat st {};
    ASSERT_EQ(::lstat(copy.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0444u);
    EXPECT_EQ(zorvik::archivefs::testing::readAll(copy.string()), pdf);
}

TEST_F(AppStartTest, SavedServersAreListedAndASavedServerTabReconnectsSilently) {
    zorvik::remotefs::ConnectionProfile profile;
    profile.id = zorvik::filekitcore::Uuid::random();
    profile.name = "Lager";
    profile.host = "127.0.0.1";
    profile.user = "anna";
    profile.port = 1;  // nothing listens: the attempt fails by itself
    {
        auto defaults = zorvik::platform::UserDefaults::openStandard(env);
        ASSERT_TRUE(defaults.has_value());
        zorvik::remotefs::ConnectionStore(*defaults, "connectionProfiles").save({profile});
    }
    WorkspaceSnapshot saved;
    saved.left.tabs = {(home / "Documents").string()};
    zorvik::commands::ServerTabSnapshot server;
    server.before = 1;
    server.server.profileID = profile.id;
    server.server.path = "/srv";
    server.server.title = "127.0.0.1:1:srv";
    saved.left.serverTabs = std::vector{server};
    saved.right.tabs = {home.string()};
    save(saved);
    start();

    const auto sessions = delegate->serverSessions();
    ASSERT_TRUE(sessions);
    const auto entries = sessions->serverEntries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries.front().title, "Lager");

    const auto& workspace = delegate->workspace();
    ASSERT_EQ(workspace->restoredServerTabs.size(), 1u);
    const auto tab = workspace->restoredServerTabs.front().tab;
    ASSERT_EQ(sessions->attempts().size(), 1u);
    const auto& attempt = sessions->attempts().begin()->second;
    EXPECT_TRUE(attempt.silent);
    EXPECT_EQ(attempt.tab, tab);
    EXPECT_EQ(attempt.jump, std::optional<std::string>("/srv"));
    EXPECT_TRUE(workspace->left().connectionAttempt(tab));
    // Until it connects, the tab is saved as it was restored.
    EXPECT_EQ(workspace->serverTabDescriber(tab, FSPath::local(home.string())), server.server);
}

// The key map comes from the user's file through the storage, and a changed file reaches the
// workspace after the change is announced.
TEST_F(AppStartTest, KeymapFileIsLoadedAtStartAndAppliedAgainWhenItChanges) {
    const auto file = zorvik::filekitcore::AppSupportFolder::url(root / "data") / "keymap.json";
    fs::create_directories(file.parent_path());
    std::ofstream(file) << R"({"version":1,"bindings":{"cmd+opt+shift+k":"quickConnect"}})";
    start();
    const auto chord = *zorvik::commands::KeyChord::parse("cmd+opt+shift+k");
    ASSERT_TRUE(delegate->keymapStorage());
    EXPECT_EQ(delegate->keymapStorage()->fileURL(), file);
    EXPECT_EQ(delegate->keymapStorage()->revision(), 1);
    EXPECT_EQ(delegate->workspace()->keymap().command(chord), std::optional(zorvik::commands::CommandID::quickConnect));

    std::ofstream(file, std::ios::trunc) << R"({"version":1,"bindings":{"cmd+opt+shift+k":"markAll"}})";
    delegate->keymapFileDidChange();
    EXPECT_EQ(delegate->workspace()->keymap().command(chord), std::optional(zorvik::commands::CommandID::quickConnect))
        << "applied in a pass of its own";
    EXPECT_TRUE(eventually([&] {
        return delegate->workspace()->keymap().command(chord) == std::optional(zorvik::commands::CommandID::markAll);
    }));
}

// Ctrl+K reaches the connection window through the sessions; Super+N, which the desktop keeps, is
// no chord of quick connect; SMB shares and places are wired into the server stack.
TEST_F(AppStartTest, CtrlKOpensTheConnectionWindowAndTheSharesAndPlacesAreWired) {
    start();
    const auto servers = delegate->serverConnections();
    const auto sessions = delegate->serverSessions();
    ASSERT_TRUE(servers && sessions);
    EXPECT_TRUE(servers->mountRegistry() && servers->smbConnector() && servers->places());
    EXPECT_EQ(sessions->smbConnector, servers->smbConnector());
    EXPECT_TRUE(sessions->smbPrompter && sessions->smbPrompter());
    EXPECT_EQ(servers->places()->registry, servers->mountRegistry());
    EXPECT_TRUE(servers->places()->matcher);

    using Area = zorvik::appshell::ConnectionWindowModel::Area;
    std::vector<Area> opened;
    sessions->showWindow = [&](zorvik::appshell::ConnectionWindowController& window) {
        opened.push_back(window.model().focusRequest().area);
    };
    const auto& workspace = delegate->workspace();
    const auto& keymap = workspace->keymap();
    EXPECT_EQ(keymap.command(*zorvik::commands::KeyChord::parse("cmd+k")),
              std::optional(zorvik::commands::CommandID::connectToServer));
    EXPECT_TRUE(keymap.chords(zorvik::commands::CommandID::quickConnect).empty());
    bool done = false;
    workspace->perform(*zorvik::commands::KeyChord::parse("cmd+k"), [&](auto) { done = true; });
    EXPECT_TRUE(eventually([&] { return done; }));
    workspace->perform(zorvik::commands::CommandID::quickConnect, [&](auto) {});
    EXPECT_TRUE(eventually([&] { return opened.size() == 2; }));
    // Quick connect starts in the address field (an empty list leaves Ctrl+K's focus there too).
    EXPECT_EQ(opened.back(), Area::address);
}

}  // namespace ZORVIK_UNITY_ID
