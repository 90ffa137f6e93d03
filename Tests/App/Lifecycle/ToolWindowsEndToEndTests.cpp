// The deep search, the batch rename and the command palette in the running application: the real
// start-up over a temporary home, the windows opened with their keys as a person types them, and
// the quit through the application's own quit machinery while a search runs.

#include "App/AppFixture.h"
#include "App/Lifecycle/AppDelegate.h"
#include "App/Lifecycle/ToolWindows.h"
#include "AppShell/BatchRename/BatchRenameHeadView.h"
#include "AppShell/BatchRename/BatchRenameTableController.h"
#include "AppShell/BatchRename/BatchRenameWindowController.h"
#include "AppShell/BatchRename/PatternLegendPopover.h"
#include "AppShell/BatchRename/PresetSaveSheet.h"
#include "AppShell/Lifecycle/TerminationCoordinator.h"
#include "AppShell/Presenter/SheetHost.h"
#include "AppShell/Presenter/SheetPresenter.h"
#include "AppShell/Search/SearchCriteriaView.h"
#include "AppShell/Search/SearchWindowController.h"
#include "AppShell/Windows/MainWindow.h"
#include "Commands/BatchRename/BatchRenameStore.h"
#include "Commands/CommandServices.h"
#include "Commands/Jobs/JobTracker.h"
#include "Commands/Pane/PaneStore.h"
#include "Commands/Search/SearchWindowStore.h"
#include "Commands/Visits/VisitStore.h"
#include "Commands/Workspace/WorkspaceStore.h"
#include "PaneUI/FileTable/PaneTableController.h"
#include "PaneUI/FileTable/PaneTableView.h"
#include "PaneUI/Palette/PaletteOverlay.h"
#include "PaneUI/PaneView/PaneViewController.h"
#include "PaneUI/Support/Screenshots.h"
#include "PaneUI/Window/DualPaneViewController.h"
#include "Search/Support/Threads.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>

namespace ZORVIK_UNITY_ID {

namespace fs = std::filesystem;
using zorvik::app::AppDelegate;
using zorvik::commands::PaneSide;
using zorvik::filekitcore::FSPath;

class ToolWindowsAppTest : public zorvik::apptests::AppFixture {
protected:
    ToolWindowsAppTest() : AppFixture("zorvik-tools", "tool-windows-test") {}
    void SetUp() override {
        AppFixture::SetUp();
        fs::create_directories(home / "Documents" / "Alt");
        fs::create_directories(home / "Music");
        put(home / "notes.txt", "n");
        put(home / "Documents" / "plan.txt", "p");
        put(home / "Documents" / "Alt" / "old.txt", "o");
        put(home / "Documents" / "report.md", "r");
    }
    void TearDown() override {
        endApp(std::chrono::seconds(20));
        fs::remove_all(root);
    }

    static void put(const fs::path& path, const std::string& text) { std::ofstream(path) << text; }
    static std::string read(const fs::path& path) {
        std::ifstream in(path);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    static std::set<std::string> names(const fs::path& folder) {
        std::set<std::string> out;
        for (const auto& entry : fs::directory_iterator(folder)) out.insert(entry.path().filename().string());
        return out;
    }

    void start() {
        launch();
        auto* window = delegate->mainWindow();
        window->activateWindow();
        QApplication::setActiveWindow(window);
        ASSERT_TRUE(eventsUntil([&] { return QApplication::focusWidget() != nullptr; }));
        ASSERT_TRUE(eventsUntil([&] { return rowNamed(left(), "notes.txt").has_value(); }));
    }

    zorvik::paneui::DualPaneViewController& content() { return *delegate->windowContent(); }
    zorvik::commands::PaneStore& left() { return delegate->workspace()->left(); }
    QWidget& leftTable() { return content().pane(PaneSide::left).table().tableView(); }
    static std::optional<std::size_t> rowNamed(const zorvik::commands::PaneStore& pane, std::string_view name) {
        for (std::size_t i = 0; i < pane.rowCount(); ++i)
            if (pane.row(i).fullName == name) return i;
        return std::nullopt;
    }
    // A key to whatever has the keyboard, as the window's own key handling gets it.
    void key(Qt::Key k, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QWidget* focused = QApplication::focusWidget();
        ASSERT_NE(focused, nullptr);
        QTest::keyClick(focused, k, modifiers);
    }
    void type(const QString& text) {
        QWidget* focused = QApplication::focusWidget();
        ASSERT_NE(focused, nullptr);
        QTest::keyClicks(focused, text);
    }
    // Goes to `folder` in the left pane and marks the named entries there.
    void markIn(const fs::path& folder, std::initializer_list<const char*> marked) {
        left().navigate(FSPath::local(folder.string()));
        ASSERT_TRUE(eventsUntil([&] {
            return left().pane().location.path == FSPath::local(folder.string()) &&
                   std::ranges::all_of(marked, [&](const char* name) { return rowNamed(left(), name).has_value(); });
        }));
        for (const char* name : marked) {
            left().setCursor(left().row(*rowNamed(left(), name)).id);
            left().toggleMark();
        }
        ASSERT_EQ(left().effectiveSelection().size(), marked.size());
        leftTable().setFocus();
    }
    bool searchShown() {
        auto* controller = delegate->toolWindows().searchWindow();
        return controller && controller->window()->isVisible();
    }
    // The main window has the keyboard again, in the active pane.
    void backToTheMainWindow() {
        delegate->mainWindow()->activateWindow();
        QApplication::setActiveWindow(delegate->mainWindow());
        content().focusActivePane();
        // The focus of a tool window that is closing may still be the application's for a moment.
        ASSERT_TRUE(eventsUntil([&] {
            QWidget* focused = QApplication::focusWidget();
            return focused != nullptr && focused->window() == delegate->mainWindow();
        }));
    }
    zorvik::appshell::BatchRenameWindowController* renameWindow() { return delegate->toolWindows().batchRenameWindow(); }
    bool renameWindowShown() {
        auto* controller = renameWindow();
        return controller && controller->window()->isVisible() && !controller->isPresenting();
    }
    std::size_t sheetsShown() {
        auto* presenter = dynamic_cast<zorvik::appshell::SheetPresenter*>(delegate->services()->presenter.get());
        auto* host = presenter ? dynamic_cast<zorvik::appshell::WindowSheetHost*>(presenter->host.get()) : nullptr;
        return host ? host->sheetCount() : 0;
    }

};

TEST_F(ToolWindowsAppTest, DeepSearchFromItsKeyFindsTheTreeAndHandsTheHitsToThePane) {
    start();
    leftTable().setFocus();
    key(Qt::Key_F, Qt::ControlModifier | Qt::AltModifier);
    ASSERT_TRUE(eventsUntil([&] { return searchShown(); }));
    auto* search = delegate->toolWindows().searchWindow();
    auto* head = search->head();
    EXPECT_EQ(head->rootField()->text().toStdString(), home.string());
    head->nameField()->setFocus();
    head->nameField()->selectAll();
    QTest::keyClicks(head->nameField(), "*.txt");
    QTest::keyClick(head->nameField(), Qt::Key_Return);
    const auto& store = *delegate->toolWindows().searchStore();
    ASSERT_TRUE(eventsUntil([&] { return store.state().kind == zorvik::commands::SearchWindowStore::State::Kind::done; }));
    std::set<std::string> found;
    for (const auto& hit : store.hits()) {
        std::string joined;
        for (const auto& name : hit.relativePath) joined += (joined.empty() ? "" : "/") + name;
        found.insert(joined);
    }
    EXPECT_EQ(found, (std::set<std::string>{"notes.txt", "Documents/plan.txt", "Documents/Alt/old.txt"}));
    EXPECT_TRUE(zorvik::paneui::testing::saveScreenshot(*search->window(), "app-search-window"));

    // Asked again while it is up: it comes forward with the criteria kept.
    leftTable().setFocus();
    key(Qt::Key_F, Qt::ControlModifier | Qt::AltModifier);
    ASSERT_TRUE(eventsUntil([&] { return search->window()->isVisible(); }));
    EXPECT_EQ(head->nameField()->text(), QStringLiteral("*.txt"));
    EXPECT_EQ(delegate->toolWindows().searchWindow(), search);

    QTest::mouseClick(head->handOverButton(), Qt::LeftButton);
    ASSERT_TRUE(eventsUntil([&] { return left().pane().results.has_value(); }));
    EXPECT_EQ(left().pane().results->title(), "*.txt in " + home.string());
    EXPECT_TRUE(eventsUntil([&] {
        return rowNamed(left(), "notes.txt") && rowNamed(left(), "plan.txt") && rowNamed(left(), "old.txt") &&
               !rowNamed(left(), "report.md");
    }));
    EXPECT_TRUE(zorvik::paneui::testing::saveScreenshot(*delegate->mainWindow(), "app-search-handed-over"));
    EXPECT_TRUE(eventsUntil([&] { return !search->window()->isVisible(); }));
}

TEST_F(ToolWindowsAppTest, BatchRenameFromItsKeyRenamesInOneJobThatUndoBringsBack) {
    fs::create_directories(home / "Bilder");
    for (const auto* name : {"a.jpg", "b.jpg", "c.jpg"}) put(home / "Bilder" / name, name);
    start();
    markIn(home / "Bilder", {"a.jpg", "b.jpg", "c.jpg"});
    key(Qt::Key_M, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(eventsUntil([&] { return renameWindowShown(); }));
    auto* head = renameWindow()->head();
    auto* pattern = head->patternField(zorvik::appshell::BatchRenameHeadView::Field::name);
    pattern->setFocus();
    pattern->selectAll();
    QTest::keyClicks(pattern, "Foto_[C3]");
    const auto& store = *delegate->toolWindows().batchRenameStore();
    ASSERT_TRUE(eventsUntil([&] { return head->startButton()->isEnabled(); }));
    EXPECT_TRUE(zorvik::paneui::testing::saveScreenshot(*renameWindow()->window(), "app-batch-rename-window"));
    const auto jobsBefore = delegate->workspace()->jobs().jobs().size();
    QTest::mouseClick(head->startButton(), Qt::LeftButton);
    const std::set<std::string> renamed{"Foto_001.jpg", "Foto_002.jpg", "Foto_003.jpg"};
    ASSERT_TRUE(eventsUntil([&] { return names(home / "Bilder") == renamed; })) << store.summary();
    // The names are on disk before the job's end reaches the window, and even before the job is
    // listed there: wait for the job listed and ended, which is when its undo record is made.
    ASSERT_TRUE(eventsUntil([&] {
        return delegate->workspace()->jobs().jobs().size() == jobsBefore + 1 && !delegate->workspace()->hasRunningJobs();
    }));
    EXPECT_TRUE(eventsUntil([&] { return !renameWindow()->window()->isVisible(); }));
    EXPECT_EQ(delegate->workspace()->jobs().jobs().size(), jobsBefore + 1);
    EXPECT_EQ(read(home / "Bilder" / "Foto_002.jpg"), "b.jpg");

    // Ctrl+Z in the pane gives the names back.
    backToTheMainWindow();
    key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_TRUE(eventsUntil([&] { return names(home / "Bilder") == std::set<std::string>{"a.jpg", "b.jpg", "c.jpg"}; }));
    EXPECT_EQ(read(home / "Bilder" / "b.jpg"), "b.jpg");
}

TEST_F(ToolWindowsAppTest, TwoNamesSwappedByTypingInTheTableLandSwapped) {
    fs::create_directories(home / "Paar");
    put(home / "Paar" / "eins.txt", "1");
    put(home / "Paar" / "zwei.txt", "2");
    start();
    markIn(home / "Paar", {"eins.txt", "zwei.txt"});
    key(Qt::Key_M, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(eventsUntil([&] { return renameWindowShown(); }));
    auto* view = renameWindow()->table()->tableView();
    ASSERT_TRUE(eventsUntil([&] { return view->model()->rowCount() == 2; }));
    const int newName = renameWindow()->table()->columnIndex(zorvik::appshell::BatchRenameTableController::Column::newName);
    const auto rowOf = [&](const char* old) {
        const int oldName = renameWindow()->table()->columnIndex(zorvik::appshell::BatchRenameTableController::Column::oldName);
        for (int row = 0; row < view->model()->rowCount(); ++row)
            if (view->model()->index(row, oldName).data().toString() == QString::fromUtf8(old)) return row;
        return -1;
    };
    auto retype = [&](const char* old, const char* typed) {
        const int row = rowOf(old);
        ASSERT_GE(row, 0) << old;
        const QPoint at = view->visualRect(view->model()->index(row, newName)).center();
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, at);
        ASSERT_TRUE(eventsUntil([&] { return dynamic_cast<QLineEdit*>(QApplication::focusWidget()) != nullptr; }));
        auto* field = static_cast<QLineEdit*>(QApplication::focusWidget());
        field->selectAll();
        QTest::keyClicks(field, QString::fromUtf8(typed));
        QTest::keyClick(field, Qt::Key_Return);
    };
    retype("eins.txt", "zwei.txt");
    ASSERT_TRUE(eventsUntil([&] { return renameWindow()->table()->editingPath() == std::nullopt; }));
    retype("zwei.txt", "eins.txt");
    auto* head = renameWindow()->head();
    ASSERT_TRUE(eventsUntil([&] { return head->startButton()->isEnabled(); }));
    QTest::mouseClick(head->startButton(), Qt::LeftButton);
    EXPECT_TRUE(eventsUntil([&] { return read(home / "Paar" / "eins.txt") == "2" && read(home / "Paar" / "zwei.txt") == "1"; }));
    EXPECT_EQ(names(home / "Paar"), (std::set<std::string>{"eins.txt", "zwei.txt"}));
    EXPECT_TRUE(eventsUntil([&] { return !delegate->workspace()->hasRunningJobs(); }));
}

TEST_F(ToolWindowsAppTest, ThePaletteReachesCommandsAndVisitedFoldersAndGivesTheFocusBack) {
    start();
    delegate->visits()->record(FSPath::local((home / "Music").string()), zorvik::commands::VisitSource::pane);
    leftTable().setFocus();

    key(Qt::Key_P, Qt::ControlModifier);
    ASSERT_TRUE(eventsUntil([&] { return content().commandPaletteIsOpen(); }));
    auto& overlay = content().paletteOverlay();
    type(QStringLiteral("neu ord"));
    ASSERT_TRUE(eventsUntil([&] {
        const auto& items = overlay.items();
        return std::ranges::any_of(items, [](const auto& item) { return item.id == "makeDirectory" && item.isEnabled; });
    }));
    EXPECT_TRUE(zorvik::paneui::testing::saveScreenshot(*delegate->mainWindow(), "app-command-palette"));
    key(Qt::Key_Return);
    ASSERT_TRUE(eventsUntil([&] { return sheetsShown() == 1; }));
    EXPECT_FALSE(content().commandPaletteIsOpen());
    key(Qt::Key_Escape);
    ASSERT_TRUE(eventsUntil([&] { return sheetsShown() == 0; }));

    // A visited folder, in the other pane with Alt+Return.
    backToTheMainWindow();
    key(Qt::Key_P, Qt::ControlModifier);
    ASSERT_TRUE(eventsUntil([&] { return content().commandPaletteIsOpen(); }));
    type(QStringLiteral("Music"));
    ASSERT_TRUE(eventsUntil([&] {
        return std::ranges::any_of(overlay.items(), [&](const auto& item) { return item.id == (home / "Music").string(); });
    }));
    key(Qt::Key_Return, Qt::AltModifier);
    EXPECT_TRUE(eventsUntil([&] {
        return delegate->workspace()->right().pane().location.path == FSPath::local((home / "Music").string());
    }));
    EXPECT_EQ(left().pane().location.path, FSPath::local(home.string()));

    // Escape closes it and the pane has the keyboard again.
    backToTheMainWindow();
    key(Qt::Key_P, Qt::ControlModifier);
    ASSERT_TRUE(eventsUntil([&] { return content().commandPaletteIsOpen(); }));
    key(Qt::Key_Escape);
    EXPECT_FALSE(content().commandPaletteIsOpen());
    QWidget* focused = QApplication::focusWidget();
    EXPECT_TRUE(focused && content().isAncestorOf(focused) && !overlay.isAncestorOf(focused));
}

TEST_F(ToolWindowsAppTest, QuitDuringASearchStopsItAndLeavesNoSearchThread) {
    start();
    leftTable().setFocus();
    key(Qt::Key_F, Qt::ControlModifier | Qt::AltModifier);
    ASSERT_TRUE(eventsUntil([&] { return searchShown(); }));
    auto* search = delegate->toolWindows().searchWindow();
    // A content search: it has a thread that watches its reads.
    search->head()->contentField()->setText(QStringLiteral("zorvik"));
    auto& store = *delegate->toolWindows().searchStore();
    store.start();
    ASSERT_EQ(store.state().kind, zorvik::commands::SearchWindowStore::State::Kind::running);
    // The quit starts before the run could report anything.
    lifecycle->requestQuit();
    ASSERT_TRUE(eventsUntil([&] { return !lifecycle->coordinator()->lastQuitSteps().empty(); }));
    EXPECT_EQ(store.state().kind, zorvik::commands::SearchWindowStore::State::Kind::stopped);
    EXPECT_TRUE(zorvik::search::testing::waitForSearchThreadsToEnd(std::chrono::seconds(20)));
}

}  // namespace ZORVIK_UNITY_ID
