// The Quick Look panel through the whole application: the delegate over a temp home, the panel
// opened with Shift+F3 on two marked files of a real folder, Down in the panel moving the pane's
// cursor, Shift+F3 in the panel closing it, and the panel closing with the main window. A
// screenshot of the panel and of the window at each step.

#include "App/AppFixture.h"
#include "App/Lifecycle/AppDelegate.h"
#include "AppShell/Windows/MainWindow.h"
#include "Commands/Pane/PaneStore.h"
#include "Commands/Workspace/WorkspaceStore.h"
#include "Commands/Pane/Rows/RowFormatter.h"
#include "PaneUI/Preview/PreviewHeadView.h"
#include "PaneUI/Preview/PreviewStateModel.h"
#include "PaneUI/Preview/PreviewStateView.h"
#include "PaneUI/Preview/PreviewTextView.h"
#include "PaneUI/Preview/PreviewView.h"
#include "PaneUI/StatusLine/StatusLineView.h"
#include "PaneUI/Widgets/ElidingLabel.h"
#include "PaneUI/Widgets/SegmentedControl.h"
#include "PaneUI/QuickView/QuickLookCoordinator.h"
#include "PaneUI/QuickView/QuickLookPanel.h"
#include "PaneUI/Support/Screenshots.h"
#include "PaneUI/Window/DualPaneViewController.h"

#include <QApplication>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace ZORVIK_UNITY_ID {

namespace fs = std::filesystem;
using zorvik::app::AppDelegate;
using zorvik::commands::CursorRow;
using zorvik::filekitcore::FSPath;
using zorvik::paneui::PreviewView;
using zorvik::paneui::QuickLookPanel;

class QuickLookEndToEnd : public zorvik::apptests::ShownAppFixture {
protected:
    QuickLookEndToEnd() : ShownAppFixture("zorvik-quicklook", "quicklook-e2e") {}
    zorvik::paneui::DualPaneViewController* content() { return delegate->windowContent(); }
    QuickLookPanel* panel() { return content()->quickLookPanel(false); }
    bool panelShown() { return panel() != nullptr && panel()->isVisible(); }
    void shot(const char* name) {
        QCoreApplication::processEvents();
        zorvik::paneui::testing::saveScreenshot(*delegate->mainWindow(), QString("quicklook-e2e-window-") + name);
        if (panelShown()) zorvik::paneui::testing::saveScreenshot(*panel(), QString("quicklook-e2e-panel-") + name);
    }
    void cursorOn(const std::string& name) {
        auto& left = workspace().left();
        for (const auto& entry : left.pane().visibleEntries())
            if (entry.name == name) left.setCursor(CursorRow::item(entry.id));
        ASSERT_EQ(cursorName(), name);
    }
    std::string head(zorvik::paneui::ElidingLabel& (zorvik::paneui::PreviewHeadView::*label)() const) {
        return (panel()->head().*label)().text().toStdString();
    }
    std::string status() { return panel()->statusLine().summaryText(); }
    std::string cursorName() {
        auto item = workspace().left().cursorItem();
        return item ? item->name : std::string();
    }

};

TEST_F(QuickLookEndToEnd, ShiftF3OpensThePanelOnTwoMarkedFilesDownMovesTheCursorAndShiftF3Closes) {
    const fs::path folder = root / "texte";
    write(folder / "eins.txt", "Erste Zeile\nZweite Zeile\n");
    write(folder / "zwei.txt", "Noch ein Text\n");
    write(folder / "drei.txt", "Dritter Text\n");
    start();

    auto& left = workspace().left();
    left.navigate(FSPath::local(folder.string()));
    ASSERT_TRUE(eventsUntil([&] {
        return left.pane().location.path == FSPath::local(folder.string()) && left.pane().visibleEntries().size() == 3;
    }));
    workspace().setActiveSide(zorvik::commands::PaneSide::left);
    auto id = [&](const std::string& name) {
        for (const auto& entry : left.pane().visibleEntries())
            if (entry.name == name) return entry.id;
        return zorvik::filekitcore::FileID();
    };
    left.setCursor(CursorRow::item(id("drei.txt")));
    left.setMarked({id("eins.txt"), id("zwei.txt")});
    content()->focusActivePane();
    ASSERT_TRUE(eventsUntil([&] { return QApplication::focusWidget() != nullptr; }));

    // Shift+F3: the panel opens over the window with the two marked files, the first shown.
    press(Qt::Key_F3, Qt::ShiftModifier);
    ASSERT_TRUE(eventsUntil([&] { return panelShown() && panel()->shownLoadCount() >= 1; }));
    const std::vector<std::string> marked{(folder / "eins.txt").string(), (folder / "zwei.txt").string()};
    EXPECT_EQ(content()->quickLook().previewItems(), marked);
    EXPECT_EQ(panel()->windowTitle(), "eins.txt");
    EXPECT_EQ(panel()->previewView().body(), PreviewView::Body::text);
    EXPECT_EQ(panel()->parentWidget(), delegate->mainWindow());
    shot("1-open");

    // Down in the panel moves the pane's cursor; the panel still lists the marked files.
    ASSERT_TRUE(eventsUntil([&] { return QApplication::activeWindow() == panel(); }));
    const std::string before = cursorName();
    press(Qt::Key_Down);
    ASSERT_TRUE(eventsUntil([&] { return cursorName() != before; }));
    EXPECT_TRUE(panelShown());
    EXPECT_EQ(content()->quickLook().previewItems(), marked);
    shot("2-down");

    // Shift+F3 in the panel closes it.
    press(Qt::Key_F3, Qt::ShiftModifier);
    ASSERT_TRUE(eventsUntil([&] { return !panelShown(); }));
    // The keyboard is back in the main window.
    ASSERT_TRUE(eventsUntil([&] { return QApplication::activeWindow() == delegate->mainWindow(); }));
    shot("3-closed");

    // Open again; the main window closing takes the panel with it.
    content()->focusActivePane();
    press(Qt::Key_F3, Qt::ShiftModifier);
    ASSERT_TRUE(eventsUntil([&] { return panelShown(); }));
    delegate->mainWindow()->hide();
    ASSERT_TRUE(eventsUntil([&] { return !panelShown(); }));
}

// The panel colours source text as the quick view does and opens centred over the main window.
TEST_F(QuickLookEndToEnd, ShiftF3ColoursSourceTextAndOpensCentredOverTheWindow) {
    const fs::path folder = root / "quelle";
    const std::string source = "int main() {\n    return 42;\n}\n";
    write(folder / "main.cpp", source);
    start();
    // Inside the offscreen screen (800 × 600), which the panel is kept on.
    delegate->mainWindow()->setGeometry(30, 20, 760, 570);
    auto& left = workspace().left();
    left.navigate(FSPath::local(folder.string()));
    ASSERT_TRUE(eventsUntil([&] {
        return left.pane().location.path == FSPath::local(folder.string()) && left.pane().visibleEntries().size() == 1;
    }));
    workspace().setActiveSide(zorvik::commands::PaneSide::left);
    left.setCursor(CursorRow::item(left.pane().visibleEntries().front().id));
    content()->focusActivePane();
    ASSERT_TRUE(eventsUntil([&] { return QApplication::focusWidget() != nullptr; }));

    press(Qt::Key_F3, Qt::ShiftModifier);
    ASSERT_TRUE(eventsUntil([&] { return panelShown() && panel()->shownLoadCount() >= 1; }));
    ASSERT_EQ(panel()->previewView().body(), PreviewView::Body::text);
    const auto& runs = panel()->previewView().textView().foregroundRuns();
    EXPECT_TRUE(eventsUntil([&] {
        return std::ranges::any_of(runs, [](const auto& run) {
            return run.start == 0 && run.length == 3 && run.role == zorvik::highlighting::SyntaxRole::keyword;
        });
    })) << runs.size() << " runs";
    const QPoint offset = panel()->frameGeometry().center() - delegate->mainWindow()->frameGeometry().center();
    EXPECT_LE(offset.manhattanLength(), 4) << offset.x() << ", " << offset.y();
}

// The panel has the quick view's head line above its preview (name, kind, size, the switch
// between text and hex) and its status line below it (encoding, lines, size); on a folder it
// shows the folder card, named in the head, with the count of entries below.
TEST_F(QuickLookEndToEnd, ThePanelHasTheQuickViewsHeadAndStatusLinesAndTheFolderCard) {
    using zorvik::paneui::PreviewHeadView;
    const fs::path folder = root / "kopf";
    write(folder / "notes.txt", "eins\nzwei\ndrei");
    write(folder / "sub" / "a.txt", "a\n");
    write(folder / "sub" / "b.txt", "b\n");
    start();
    auto& left = workspace().left();
    left.navigate(FSPath::local(folder.string()));
    ASSERT_TRUE(eventsUntil([&] {
        return left.pane().location.path == FSPath::local(folder.string()) && left.pane().visibleEntries().size() == 2;
    }));
    workspace().setActiveSide(zorvik::commands::PaneSide::left);
    cursorOn("notes.txt");
    content()->focusActivePane();
    ASSERT_TRUE(eventsUntil([&] { return QApplication::focusWidget() != nullptr; }));

    press(Qt::Key_F3, Qt::ShiftModifier);
    ASSERT_TRUE(eventsUntil([&] { return panelShown() && panel()->shownLoadCount() >= 1; }));
    ASSERT_EQ(panel()->previewView().body(), PreviewView::Body::text);
    const std::string size = left.formatter().byteSize(14);
    EXPECT_TRUE(panel()->head().isVisible());
    EXPECT_EQ(head(&PreviewHeadView::nameLabel), "notes.txt");
    EXPECT_EQ(head(&PreviewHeadView::typeLabel), "Text");
    EXPECT_EQ(head(&PreviewHeadView::sizeLabel), size);
    EXPECT_TRUE(panel()->head().segmented().isVisible());
    EXPECT_EQ(panel()->head().segmented().selectedIndex(), 0);
    EXPECT_TRUE(panel()->statusLine().isVisible());
    EXPECT_EQ(status(), "UTF-8 \u00b7 3 Zeilen \u00b7 " + size);
    shot("head-text");

    // The head's switch shows the file as hex, as the quick view's does.
    const int shown = panel()->shownLoadCount();
    QTest::mouseClick(panel()->head().segmented().segment(1), Qt::LeftButton);
    ASSERT_TRUE(eventsUntil([&] { return panel()->shownLoadCount() > shown; }));
    EXPECT_EQ(panel()->previewView().body(), PreviewView::Body::hex);
    EXPECT_EQ(head(&PreviewHeadView::typeLabel), "Hex");
    EXPECT_EQ(panel()->head().segmented().selectedIndex(), 1);
    EXPECT_EQ(status(), "Hex \u00b7 " + size);
    shot("head-hex");

    // Shift+F3 closes; on the folder it opens the folder card.
    press(Qt::Key_F3, Qt::ShiftModifier);
    ASSERT_TRUE(eventsUntil([&] { return !panelShown(); }));
    content()->focusActivePane();
    cursorOn("sub");
    const int before = panel()->shownLoadCount();
    press(Qt::Key_F3, Qt::ShiftModifier);
    ASSERT_TRUE(eventsUntil([&] { return panelShown() && panel()->shownLoadCount() > before; }));
    EXPECT_EQ(panel()->currentItem(), (folder / "sub").string());
    ASSERT_EQ(panel()->previewView().body(), PreviewView::Body::state);
    const auto& card = panel()->previewView().stateView();
    ASSERT_TRUE(card.model());
    EXPECT_EQ(card.model()->kind, zorvik::paneui::PreviewStateModel::Kind::folder);
    EXPECT_TRUE(card.isVisible());
    EXPECT_EQ(head(&PreviewHeadView::nameLabel), "sub");
    EXPECT_EQ(head(&PreviewHeadView::typeLabel), "Ordner");
    EXPECT_FALSE(panel()->head().segmented().isVisible());
    EXPECT_NE(status().find("2 Einträge"), std::string::npos) << status();
    shot("head-folder");
}

}  // namespace ZORVIK_UNITY_ID
