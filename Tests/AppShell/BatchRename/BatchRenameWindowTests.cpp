#include "AppShell/BatchRename/BatchRenameTableController.h"
#include "AppShell/BatchRename/BatchRenameWindowController.h"
#include "AppShell/BatchRename/BatchRenameWindowTesting.h"
#include "AppShell/Help/HelpTopicProviding.h"
#include "AppShell/Support/SheetTesting.h"
#include "AppShell/Windows/HelpKeyMonitor.h"
#include "AppShell/Windows/WindowFrameAutosave.h"
#include "Commands/Keymap/Keymap.h"
#include "PaneUI/Widgets/ElidingLabel.h"
#include "Platform/UserDefaults.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QSplitter>
#include <QTest>

#include <gtest/gtest.h>

namespace ZORVIK_UNITY_ID {

using namespace zorvik;
using appshell::BatchRenameNameField;
using appshell::BatchRenameWindowController;
using appshell::HelpTopic;

// Counts the key presses that reach a widget, other than those of the modifier keys themselves.
class KeyCount final : public QObject {
public:
    int presses = 0;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != QEvent::KeyPress) return false;
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key != Qt::Key_Shift && key != Qt::Key_Control && key != Qt::Key_Meta && key != Qt::Key_Alt) ++presses;
        return false;
    }
};

class BatchRenameWindowShown : public appshell::batchrenametesting::BatchRenameUIFixture {
protected:
    platform::UserDefaults frames = platform::UserDefaults::inMemory();
    std::unique_ptr<BatchRenameWindowController> controller;
    std::vector<std::pair<HelpTopic, std::optional<std::string>>> helps;
    int shows = 0;

    void TearDown() override {
        controller.reset();
        settleUI();
    }
    void make() {
        BatchRenameWindowController::Services services;
        services.main = &queue;
        services.clock = &tableClock;
        services.frames = &frames;
        controller = std::make_unique<BatchRenameWindowController>(
            rename, "BatchRename",
            [this](HelpTopic topic, std::optional<std::string> anchor) { helps.emplace_back(topic, std::move(anchor)); },
            services);
        window()->installEventFilter(&showWatch);
    }
    void present() {
        bool done = false;
        controller->present([&] { done = true; });
        ASSERT_TRUE(pump([&] { return done; }));
        settledPreview();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window()));
    }
    appshell::BatchRenameWindow* window() const { return controller->window(); }
    QTableView* view() const { return controller->table()->tableView(); }
    QWidget* focus() const { return QApplication::focusWidget(); }
    BatchRenameNameField* editor() const { return dynamic_cast<BatchRenameNameField*>(focus()); }
    void key(Qt::Key k, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        ASSERT_NE(focus(), nullptr);
        QTest::keyClick(focus(), k, modifiers);
        settleUI();
    }
    void focusTable(int row) {
        view()->setFocus();
        view()->selectRow(row);
        settleUI();
        ASSERT_EQ(focus(), view());
    }
    int expectedDivider() const {
        return std::max(BatchRenameWindowController::lowestDivider,
                        controller->head()->fittingHeight(controller->splitter()->width()));
    }

    class ShowWatch final : public QObject {
    public:
        int* shows = nullptr;
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::Show && shows) ++*shows;
            return false;
        }
    } showWatch;

    BatchRenameWindowShown() { showWatch.shows = &shows; }
};

TEST_F(BatchRenameWindowShown, TwoQuickPresentationsOpenTheStoreOnceAndShowTheWindowOnce) {
    markedIn("Bilder", {"a.jpg", "b.jpg"});
    make();
    EXPECT_EQ(window()->windowTitle(), "Mehrfach-Umbenennen");
    EXPECT_GE(window()->minimumWidth(), 720);
    EXPECT_EQ(window()->minimumHeight(), 640);
    EXPECT_EQ(appshell::helpTopic(*window()), HelpTopic::batchRename);
    bool first = false;
    bool second = false;
    controller->present([&] { first = true; });
    EXPECT_TRUE(controller->isPresenting());
    controller->present([&] { second = true; });
    EXPECT_TRUE(second);  // ignored at once
    ASSERT_TRUE(pump([&] { return first; }));
    settledPreview();
    EXPECT_FALSE(controller->isPresenting());
    EXPECT_EQ(shows, 1);
    EXPECT_EQ(rename->inputs().size(), 2u);
    EXPECT_EQ(view()->model()->rowCount(), 2);
    EXPECT_EQ(controller->statusLabel()->text().toStdString(), rename->summary());

    // Closing hides it; the window cannot be made smaller than its minimum.
    window()->resize(500, 400);
    EXPECT_GE(window()->width(), 720);
    EXPECT_GE(window()->height(), 640);
    window()->resize(900, 700);
    window()->close();
    EXPECT_FALSE(window()->isVisible());
    // The frame is kept under the autosave name.
    const auto kept = frames.string(appshell::WindowFrameAutosave::key("BatchRename"));
    ASSERT_TRUE(kept.has_value());
    ASSERT_TRUE(appshell::WindowFrameAutosave::decode(*kept).has_value());
    EXPECT_EQ(appshell::WindowFrameAutosave::decode(*kept)->size(), QSize(900, 700));
    present();
    EXPECT_TRUE(window()->isVisible());
    EXPECT_EQ(shows, 2);
}

TEST_F(BatchRenameWindowShown, AnEmptySelectionShowsAnEmptyTableAndSaysSo) {
    buildOn(folder("leer"));
    make();
    present();
    EXPECT_EQ(controller->statusLabel()->text(), "Keine Auswahl.");
    EXPECT_EQ(view()->model()->rowCount(), 0);
    EXPECT_EQ(view()->model()->columnCount(), 3);
    EXPECT_EQ(BatchRenameWindowController::statusText(true, true, "x").toStdString(), "Vorschau wird berechnet…");
    EXPECT_EQ(BatchRenameWindowController::statusText(true, false, "3 Einträge").toStdString(), "3 Einträge");
    EXPECT_EQ(BatchRenameWindowController::statusText(false, true, "x").toStdString(), "Keine Auswahl.");
    appshell::testing::inBothLooks([&](const QString& suffix) {
        settleUI();
        EXPECT_TRUE(paneui::testing::saveScreenshot(*window(), "batch-rename-window-empty" + suffix));
    });
}

TEST_F(BatchRenameWindowShown, TheDividerFollowsTheNoticeOnlyAndCannotBeDragged) {
    markedIn("Bilder", {"a.jpg", "b.jpg"});
    make();
    present();
    EXPECT_EQ(controller->dividerPosition(), expectedDivider());
    const int fitted = controller->dividerPosition();
    // The head is never squeezed below what its cards need.
    EXPECT_GE(controller->head()->width(), controller->head()->minimumSizeHint().width());

    // A drag on the handle moves nothing; a taller window gives its height to the table.
    QSplitterHandle* handle = controller->splitter()->handle(1);
    const QPoint grip = handle->rect().center();
    QTest::mousePress(handle, Qt::LeftButton, {}, grip);
    QTest::mouseMove(handle, grip + QPoint(0, 80));
    QTest::mouseRelease(handle, Qt::LeftButton, {}, grip + QPoint(0, 80));
    settleUI();
    EXPECT_EQ(controller->dividerPosition(), fitted);
    window()->resize(900, 900);
    settleUI();
    EXPECT_EQ(controller->dividerPosition(), fitted);

    // A new summary alone leaves the divider; a validation error moves it to the head's new height.
    setRule([](RenameRule& r) { r.namePattern = "x-[N]"; });
    EXPECT_NE(controller->statusLabel()->text().toStdString(), "");
    EXPECT_EQ(controller->statusLabel()->text().toStdString(), rename->summary());
    EXPECT_EQ(controller->dividerPosition(), fitted);
    setRule([](RenameRule& r) { r.counterStep = 0; });
    ASSERT_TRUE(rename->validationError().has_value());
    EXPECT_EQ(controller->dividerPosition(), expectedDivider());
    EXPECT_GT(controller->dividerPosition(), fitted);
    setRule([](RenameRule& r) { r.counterStep = 1; });
    EXPECT_FALSE(rename->validationError().has_value());
    EXPECT_EQ(controller->dividerPosition(), fitted);
}

TEST_F(BatchRenameWindowShown, ReturnOpensCommitsAndPausesOnceAfterTheFieldsOwnReturn) {
    markedIn("Bilder", {"a.jpg", "b.jpg", "c.jpg"});
    make();
    present();
    focusTable(1);
    for (Qt::KeyboardModifier held : {Qt::ShiftModifier, Qt::ControlModifier, Qt::AltModifier, Qt::MetaModifier}) {
        key(Qt::Key_Return, held);
        EXPECT_EQ(editor(), nullptr) << held;
        if (editor()) key(Qt::Key_Escape);
    }
    key(Qt::Key_Return);
    ASSERT_NE(editor(), nullptr);
    EXPECT_EQ(editor()->selectedText(), "b.jpg");
    QTest::keyClicks(editor(), "Neu.jpg");
    key(Qt::Key_Return);
    EXPECT_EQ(focus(), view());
    EXPECT_FALSE(controller->table()->returnClosedACell());
    EXPECT_TRUE(window()->isVisible());
    settledPreview();
    EXPECT_EQ(rename->rows()[1].newName, "Neu.jpg");
    key(Qt::Key_Enter, Qt::KeypadModifier);
    ASSERT_NE(editor(), nullptr);
    EXPECT_EQ(editor()->text(), "Neu.jpg");

    // The field's own Return (here with Shift, which the window leaves alone) closes the cell; the
    // next Return only takes that back, the one after opens the cell again.
    key(Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_EQ(focus(), view());
    EXPECT_TRUE(controller->table()->returnClosedACell());
    key(Qt::Key_Return);
    EXPECT_EQ(editor(), nullptr);
    EXPECT_FALSE(controller->table()->returnClosedACell());
    key(Qt::Key_Return);
    EXPECT_NE(editor(), nullptr);
}

TEST_F(BatchRenameWindowShown, EscapeClosesOutsideACellAndCtrlWCloses) {
    markedIn("Bilder", {"a.jpg", "b.jpg"});
    make();
    present();
    focusTable(0);
    key(Qt::Key_Return);
    ASSERT_NE(editor(), nullptr);
    QTest::keyClicks(editor(), "anders");
    key(Qt::Key_Escape);
    EXPECT_TRUE(window()->isVisible());
    EXPECT_EQ(focus(), view());
    EXPECT_TRUE(rename->manualNames().empty());
    key(Qt::Key_Escape);
    EXPECT_FALSE(window()->isVisible());

    present();
    controller->head()->patternField(appshell::BatchRenameHeadView::Field::name)->setFocus();
    settleUI();
    key(Qt::Key_W, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(window()->isVisible());
    key(Qt::Key_W, Qt::ControlModifier);
    EXPECT_FALSE(window()->isVisible());
}

TEST_F(BatchRenameWindowShown, TheTextFieldChordsAreSwallowedOnlyWhileTypingAndHelpNamesTheChapter) {
    markedIn("Bilder", {"a.jpg"});
    make();
    present();
    QLineEdit* pattern = controller->head()->patternField(appshell::BatchRenameHeadView::Field::name);
    pattern->setFocus();
    settleUI();
    ASSERT_EQ(focus(), pattern);
    KeyCount inField;
    pattern->installEventFilter(&inField);
    key(Qt::Key_M, Qt::ControlModifier | Qt::ShiftModifier);
    key(Qt::Key_M, Qt::MetaModifier);
    key(Qt::Key_Return, Qt::MetaModifier);
    EXPECT_EQ(inField.presses, 0);
    EXPECT_EQ(pattern->text(), "[N]");
    EXPECT_TRUE(window()->isVisible());
    key(Qt::Key_X);
    EXPECT_EQ(inField.presses, 1);
    pattern->removeEventFilter(&inField);

    focusTable(0);
    KeyCount inTable;
    view()->installEventFilter(&inTable);
    key(Qt::Key_M, Qt::ControlModifier | Qt::ShiftModifier);
    key(Qt::Key_M, Qt::MetaModifier);
    key(Qt::Key_Return, Qt::MetaModifier);
    EXPECT_EQ(inTable.presses, 3);
    view()->removeEventFilter(&inTable);

    // The help key while the window is active opens the batch rename chapter.
    commands::Keymap keymap = commands::Keymap::builtInPreset();
    std::optional<HelpTopic> opened;
    appshell::HelpKeyMonitor monitor{[&] { return &keymap; }, [&] {
                                         if (const QWidget* active = QApplication::activeWindow())
                                             opened = appshell::helpTopic(*active);
                                     }};
    monitor.install();
    key(Qt::Key_F1);
    monitor.uninstall();
    EXPECT_EQ(opened, HelpTopic::batchRename);
}

TEST_F(BatchRenameWindowShown, Screenshots) {
    markedInTwoFolders({"IMG_0001.jpg", "IMG_0002.jpg", "Strand.jpg"}, {"IMG_0001.jpg", "Schnee.jpg"});
    touch(dir("Fotos/Sommer") / "Winter-1.jpg");
    make();
    present();
    setRule([](RenameRule& r) {
        r.namePattern = "Winter-[C]";
        r.counterDigits = 1;
    });
    rename->setManualName("Sonnenuntergang.jpg", at("Fotos/Sommer/Strand.jpg"));
    rename->setManualName("bad/name.jpg", at("Fotos/Winter/Schnee.jpg"));
    settledPreview();
    ASSERT_EQ(view()->model()->columnCount(), 4);
    appshell::testing::inBothLooks([&](const QString& suffix) {
        settleUI();
        EXPECT_TRUE(paneui::testing::saveScreenshot(*window(), "batch-rename-window" + suffix));
    });
    focusTable(1);
    key(Qt::Key_Return);
    ASSERT_NE(editor(), nullptr);
    QTest::keyClicks(editor(), "Meer");
    appshell::testing::inBothLooks([&](const QString& suffix) {
        settleUI();
        EXPECT_TRUE(paneui::testing::saveScreenshot(*window(), "batch-rename-window-editing" + suffix));
    });
    key(Qt::Key_Escape);
}

}  // namespace ZORVIK_UNITY_ID
