// A folder comparison through the whole application: the delegate over two real folders, the
// start question, both result lists, the detail of a text pair and of two pictures, a direction,
// the sync through the job queue, its undo, a new pass and the end, with the menu items and the
// toolbar cell enabled and disabled along the way. A screenshot at each step.

#include "App/AppFixture.h"
#include "App/Lifecycle/AppDelegate.h"
#include "AppShell/Sheets/CompareStartSheetView.h"
#include "AppShell/Sheets/SyncPreviewSheetView.h"
#include "AppShell/Toolbar/SymbolStripCell.h"
#include "AppShell/Windows/MainWindow.h"
#include "Commands/Compare/CompareStore.h"
#include "Commands/Pane/PaneStore.h"
#include "Commands/Workspace/WorkspaceStore.h"
#include "PaneUI/Compare/CompareDetailParts.h"
#include "PaneUI/Compare/CompareFilterBarView.h"
#include "PaneUI/Compare/QuickLookPairView.h"
#include "PaneUI/Preview/DocumentPreviewView.h"
#include "PaneUI/Widgets/SegmentedControl.h"
#include "PaneUI/PaneHosting/PaneCompareHosting.h"
#include "PaneUI/Support/Screenshots.h"
#include "PaneUI/Window/DualPaneViewController.h"

#include <QAction>
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace ZORVIK_UNITY_ID {

namespace fs = std::filesystem;
using zorvik::app::AppDelegate;
using zorvik::commands::PaneSide;
using zorvik::filekitcore::FSPath;

class CompareEndToEnd : public zorvik::apptests::ShownAppFixture {
protected:
    CompareEndToEnd() : ShownAppFixture("zorvik-compare", "compare-e2e") {}
    void picture(const fs::path& path, Qt::GlobalColor colour) {
        fs::create_directories(path.parent_path());
        QImage image(320, 200, QImage::Format_RGB32);
        image.fill(colour);
        ASSERT_TRUE(image.save(QString::fromStdString(path.string()), "PNG"));
    }

    zorvik::paneui::DualPaneViewController* content() { return delegate->windowContent(); }
    void shot(const char* name) {
        QCoreApplication::processEvents();
        zorvik::paneui::testing::saveScreenshot(*delegate->mainWindow(), QString("compare-e2e-") + name);
    }
    QAction* menuItem(const QString& title) {
        for (QAction* action : delegate->mainWindow()->menuBar()->findChildren<QAction*>())
            if (action->text().section('\t', 0, 0).remove('&') == title) return action;
        return nullptr;
    }
    // Whether the item becomes `expected` as its menu validates it on opening (the menu's
    // validation answers on a later turn).
    bool shows(QAction* item, bool expected) {
        return eventsUntil([&] {
            for (QMenu* menu : delegate->mainWindow()->menuBar()->findChildren<QMenu*>()) {
                if (menu->actions().contains(item)) Q_EMIT menu->aboutToShow();
            }
            QCoreApplication::processEvents();
            return item->isEnabled() == expected;
        });
    }
    QWidget* toolbarCell() {
        return delegate->mainWindow()->findChild<QWidget*>(QStringLiteral("zorv.toolbar.compare"));
    }
    template <class T>
    T* sheet() {
        T* found = nullptr;
        eventsUntil([&] {
            for (T* candidate : delegate->mainWindow()->findChildren<T*>())
                if (candidate->isVisible()) found = candidate;
            return found != nullptr;
        });
        return found;
    }
    // Moves the active pane's cursor onto the row of that name.
    bool cursorOn(const std::string& name) {
        auto store = workspace().compareStore();
        if (!store) return false;
        for (std::int64_t i = 0; i < store->displayCount(); ++i) {
            const auto row = store->displayRow(i);
            if (row.relativePath.back() == name) {
                store->setCursorID(row.id);
                QCoreApplication::processEvents();
                return true;
            }
        }
        return false;
    }
    std::string status() {
        const auto& posted = workspace().transientStatus();
        return posted ? posted->text : std::string();
    }

    std::vector<std::string> statuses;
};

TEST_F(CompareEndToEnd, TwoFoldersAreComparedShownInDetailSyncedUndoneComparedAgainAndEnded) {
    const fs::path left = root / "links";
    const fs::path right = root / "rechts";
    write(left / "brief.txt", "Hallo\nWelt\n");
    write(right / "brief.txt", "Hallo\nAllerseits\n");
    picture(left / "bild.png", Qt::darkCyan);
    picture(right / "bild.png", Qt::darkMagenta);
    write(left / "ordner" / "gleich.txt", "gleich\n");
    write(right / "ordner" / "gleich.txt", "gleich\n");
    write(left / "nur-links.txt", "nur hier\n");
    // The right versions are older; offered only from right to left, no row has a direction yet.
    for (const char* name : {"brief.txt", "bild.png"})
        fs::last_write_time(right / name, fs::last_write_time(left / name) - std::chrono::hours(1));
    start();

    workspace().left().navigate(FSPath::local(left.string()));
    workspace().right().navigate(FSPath::local(right.string()));
    ASSERT_TRUE(eventsUntil([&] {
        return workspace().left().pane().location.path == FSPath::local(left.string()) &&
               workspace().right().pane().location.path == FSPath::local(right.string());
    }));
    auto watching = workspace().observe([&](zorvik::commands::WorkspaceStore::Change change) {
        if (change == zorvik::commands::WorkspaceStore::Change::transientStatus && workspace().transientStatus())
            statuses.push_back(workspace().transientStatus()->text);
    });
    const auto leftTab = workspace().left().activeTabID();
    const auto rightTab = workspace().right().activeTabID();
    delegate->windowContent()->focusActivePane();
    QAction* compareItem = menuItem("Ordner vergleichen…");
    QAction* endItem = menuItem("Vergleich beenden");
    ASSERT_TRUE(compareItem && endItem);
    ASSERT_NE(toolbarCell(), nullptr);
    eventsUntil([&] { return toolbarCell()->isEnabled(); });
    EXPECT_TRUE(toolbarCell()->isEnabled());
    EXPECT_TRUE(shows(compareItem, true));
    EXPECT_TRUE(shows(endItem, false));
    shot("1-folders");

    // The start question, contents checked.
    press(Qt::Key_D, Qt::ControlModifier | Qt::ShiftModifier);
    auto* start = sheet<zorvik::appshell::CompareStartSheetView>();
    ASSERT_NE(start, nullptr);
    if (!start->contentBox()->isChecked()) start->contentBox()->click();
    start->directionPicker()->setCurrentIndex(2);
    shot("2-start");
    QTest::keyClick(start, Qt::Key_Return, Qt::ControlModifier);
    ASSERT_TRUE(eventsUntil([&] {
        auto store = workspace().compareStore();
        return store && store->outcome().has_value();
    }));
    auto store = workspace().compareStore();
    ASSERT_TRUE(workspace().compare());
    // The counts in the left list's filter segments.
    // The widgets carry no meta-object of their own: found by their names.
    auto* bar = static_cast<zorvik::paneui::CompareFilterBarView*>(
        content()->pane(PaneSide::left).view()->findChild<QWidget*>(QStringLiteral("zorv.compare.filterBar")));
    ASSERT_NE(bar, nullptr);
    QStringList labels;
    const auto readLabels = [&] {
        labels.clear();
        for (int i = 0; i < bar->segments()->count(); ++i) labels << bar->segments()->label(i);
        return !labels.contains(QStringLiteral("Alle: 0"));
    };
    // The bar counts the rows once the lists have taken the outcome.
    EXPECT_TRUE(eventsUntil(readLabels));
    for (const char* expected : {"Verschieden: 2", "Nur links: 1", "Nur rechts: 0"})
        EXPECT_TRUE(labels.contains(QString::fromUtf8(expected))) << labels.join(" | ").toStdString();
    shot("3-lists");
    EXPECT_FALSE(toolbarCell()->isEnabled()) << "a second comparison cannot start";
    EXPECT_TRUE(shows(compareItem, false));
    EXPECT_TRUE(shows(endItem, true));

    // Space on the text pair: the text detail at full width; Escape closes it.
    ASSERT_TRUE(cursorOn("brief.txt"));
    press(Qt::Key_Space);
    auto* content = delegate->windowContent();
    ASSERT_TRUE(eventsUntil([&] {
        auto* detail = content->compareDetail();
        return detail && detail->kind() && detail->kind()->isText() && detail->view()->isVisible();
    }));
    EXPECT_FALSE(content->pane(PaneSide::right).view()->isVisible()) << "the detail takes the whole width";
    shot("4-text-detail");
    press(Qt::Key_Escape);
    ASSERT_TRUE(eventsUntil([&] { return !store->detailRowID().has_value(); }));
    ASSERT_TRUE(eventsUntil([&] { return content->pane(PaneSide::right).view()->isVisible(); }));

    // Space on the pictures: two previews.
    ASSERT_TRUE(cursorOn("bild.png"));
    content->focusActivePane();
    press(Qt::Key_Space);
    ASSERT_TRUE(eventsUntil([&] {
        auto* detail = content->compareDetail();
        return detail && detail->kind() && detail->kind()->isQuickLook() && detail->view()->isVisible();
    }));
    // The picture is taken once both previews have loaded.
    ASSERT_TRUE(eventsUntil([&] {
        for (const auto& hosting : content->compareDetail()->parts()->textPair->hosts()) {
            const auto* host = dynamic_cast<const zorvik::paneui::QuickLookPreviewHost*>(hosting.get());
            if (!host || !host->preview() || host->preview()->isLoading()) return false;
        }
        return true;
    }));
    shot("5-picture-detail");
    press(Qt::Key_Escape);
    ASSERT_TRUE(eventsUntil([&] { return !store->detailRowID().has_value(); }));

    // The left-only file to the right, then the sync after its preview.
    ASSERT_TRUE(cursorOn("nur-links.txt"));
    content->focusActivePane();
    press(Qt::Key_Right, Qt::AltModifier);
    // "Abgleichen…" in the right list's footer.
    QAbstractButton* sync = nullptr;
    for (auto* button : delegate->mainWindow()->findChildren<QAbstractButton*>(QStringLiteral("zorv.compare.sync")))
        if (button->isVisible()) sync = button;
    ASSERT_NE(sync, nullptr);
    ASSERT_TRUE(eventsUntil([&] { return sync->isEnabled(); }));
    QTest::mouseClick(sync, Qt::LeftButton);
    auto* preview = sheet<zorvik::appshell::SyncPreviewSheetView>();
    ASSERT_NE(preview, nullptr);
    shot("6-sync-preview");
    QTest::keyClick(preview, Qt::Key_Return, Qt::ControlModifier);
    ASSERT_TRUE(eventsUntil([&] { return fs::exists(right / "nur-links.txt"); }));
    ASSERT_TRUE(eventsUntil([&] {
        for (const auto& text : statuses)
            if (text.rfind("1 abgeglichen.", 0) == 0) return true;
        return false;
    })) << "status: " << (statuses.empty() ? "" : statuses.back());
    shot("7-synced");

    // Undone: the copy is gone again; a new pass shows the file as left-only.
    content->focusActivePane();
    press(Qt::Key_Z, Qt::ControlModifier);
    ASSERT_TRUE(eventsUntil([&] { return !fs::exists(right / "nur-links.txt"); }));
    content->focusActivePane();
    press(Qt::Key_R, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(eventsUntil([&] {
        auto again = workspace().compareStore();
        if (!again || !again->outcome()) return false;
        for (std::int64_t i = 0; i < again->displayCount(); ++i) {
            const auto row = again->displayRow(i);
            if (row.relativePath.back() == "nur-links.txt")
                return row.state.kind == zorvik::commands::CompareState::Kind::onlyLeft;
        }
        return false;
    }));
    shot("8-again");

    // The end: each pane on its former tab, the start possible again.
    content->focusActivePane();
    press(Qt::Key_D, Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier);
    ASSERT_TRUE(eventsUntil([&] { return !workspace().compare(); }));
    EXPECT_EQ(workspace().left().activeTabID(), leftTab);
    EXPECT_EQ(workspace().right().activeTabID(), rightTab);
    ASSERT_TRUE(eventsUntil([&] { return toolbarCell()->isEnabled(); }));
    EXPECT_TRUE(shows(compareItem, true));
    EXPECT_TRUE(shows(endItem, false));
    shot("9-ended");
}

}  // namespace ZORVIK_UNITY_ID
