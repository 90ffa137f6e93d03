// The editor in the running application, through the application delegate over a temp home:
// F4 opens the file beside the list, typing, undo and Ctrl+S write the file in its own line
// endings, a file changed on disk meanwhile shows both versions side by side in the editor pane
// and each decision there does its part (save mine, cancel, take the other one, merge), and a
// crash copy left by an earlier run is offered at the next start and saved from the editor.

#include "App/AppTestDesktop.h"
#include "App/Lifecycle/AppDelegate.h"
#include "AppShell/Menu/CommandMenuController.h"
#include "AppShell/Menu/MainMenu.h"
#include "AppShell/Menu/MenuBinding.h"
#include "AppShell/Windows/MainWindow.h"
#include "Commands/Editor/EditorRecoveryStore.h"
#include "Commands/Editor/EditorStore.h"
#include "Commands/Workspace/WorkspaceStore.h"
#include "FileKitCore/Concurrency/WorkerPool.h"
#include "PaneUI/Concurrency/QtMainQueue.h"
#include "PaneUI/Editor/Compare/EditorCompareView.h"
#include "PaneUI/Editor/Compare/EditorConflictCompareView.h"
#include "PaneUI/Editor/EditorHeadView.h"
#include "PaneUI/Editor/EditorTextView.h"
#include "PaneUI/Editor/EditorView.h"
#include "PaneUI/FileTable/PaneTableController.h"
#include "PaneUI/FileTable/PaneTableView.h"
#include "PaneUI/PaneView/PaneViewController.h"
#include "PaneUI/Widgets/ElidingLabel.h"
#include "PaneUI/Window/DualPaneViewController.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace ZORVIK_UNITY_ID {

namespace fs = std::filesystem;
using zorvik::app::AppDelegate;
using zorvik::commands::PaneSide;

class EditorAppTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/zorvik-editor-XXXXXX";
        root = ::mkdtemp(pattern);
        home = root / "home";
        fs::create_directories(home);
        env = zorvik::apptests::homeEnvironment(root, home);
    }
    void TearDown() override {
        if (delegate) zorvik::apptests::settleResolutions(*delegate, std::chrono::seconds(10));
        if (delegate && delegate->workspace() && delegate->workspace()->editorSide())
            delegate->workspace()->performCloseEditor();
        zorvik::apptests::endApplication(delegate);
        fs::remove_all(root);
    }

    void start() {
        delegate = std::make_unique<AppDelegate>(AppDelegate::Options{env, &queue, &workers, {}, true, {}});
        delegate->applicationDidFinishLaunching();
        ASSERT_TRUE(delegate->mainWindow());
        delegate->mainWindow()->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(delegate->mainWindow()));
    }
    static bool eventually(const std::function<bool()>& condition) {
        return zorvik::apptests::eventsUntil(condition, std::chrono::seconds(10));
    }
    static std::string read(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    static void write(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

    zorvik::paneui::DualPaneViewController& content() { return *delegate->windowContent(); }
    zorvik::paneui::EditorView& editorView() {
        return content().pane(delegate->workspace()->editorSide().value_or(PaneSide::right)).buildEditorView();
    }
    zorvik::paneui::EditorTextView& text() { return *editorView().textView(); }
    std::string shown() { return text().string().toStdString(); }
    void cursorOn(const std::string& name) {
        auto& left = delegate->workspace()->left();
        ASSERT_TRUE(eventually([&] {
            for (std::size_t i = 0; i < left.rowCount(); ++i)
                if (left.row(i).fullName == name) return true;
            return false;
        }));
        for (std::size_t i = 0; i < left.rowCount(); ++i)
            if (left.row(i).fullName == name) left.setCursor(left.row(i).id);
    }
    // F4 in the left list: the editor opens on the right with the file.
    void editFromList(const std::string& name, const std::string& expected) {
        cursorOn(name);
        auto& table = content().pane(PaneSide::left).table().tableView();
        table.setFocus();
        QTest::keyClick(&table, Qt::Key_F4);
        ASSERT_TRUE(eventually([&] { return editorView().isVisible() && shown() == expected; })) << shown();
        // The keyboard went along into the text.
        ASSERT_TRUE(eventually([&] { return text().hasFocus(); }));
    }
    void key(Qt::Key k, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(QApplication::focusWidget(), k, modifiers);
    }
    // The menu item of a command, once the menu knows whether it may run now.
    QAction* menuItem(const zorvik::commands::CommandID& id) {
        auto* bar = delegate->mainWindow()->menuBar();
        auto* controller = zorvik::appshell::MainMenu::commandController(*bar);
        if (!controller) return nullptr;
        controller->scheduleRefresh();
        if (!eventually([&] { return !controller->isRefreshing(); })) return nullptr;
        for (QAction* item : bar->findChildren<QAction*>()) {
            const auto* binding = zorvik::appshell::bindingOf(item);
            if (binding && binding->id == id && controller->validate(*item)) return item;
        }
        return nullptr;
    }
    // The side-by-side compare of a save conflict, once it shows both versions.
    zorvik::paneui::EditorCompareView* awaitConflict() {
        zorvik::paneui::EditorCompareView* compare = nullptr;
        const bool shows = eventually([&] {
            auto* view = dynamic_cast<zorvik::paneui::EditorConflictCompareView*>(
                content().pane(PaneSide::right).builtConflictView());
            compare = view && view->isVisible() ? &view->compare() : nullptr;
            return compare && compare->isActive() && !compare->isComputing() && compare->hasFocus();
        });
        return shows ? compare : nullptr;
    }
    static QString column(const zorvik::paneui::EditorCompareView& compare, bool left) {
        return compare.findChild<zorvik::paneui::EditorTextView*>(left ? QStringLiteral("editor.compare.left")
                                                                        : QStringLiteral("editor.compare.right"))
            ->string();
    }
    static QPushButton* decisionButton(const zorvik::paneui::EditorCompareView& compare, const char* name) {
        return compare.findChild<QPushButton*>(QString::fromLatin1(name));
    }
    QAbstractButton* sheetButton(const QString& title) {
        for (auto* dialog : delegate->mainWindow()->findChildren<QDialog*>()) {
            if (!dialog->isVisible()) continue;
            for (auto* button : dialog->findChildren<QAbstractButton*>()) {
                if (button->text().remove(QLatin1Char('&')) == title) return button;
            }
        }
        return nullptr;
    }

    fs::path root, home;
    zorvik::platform::EnvLookup env;
    zorvik::paneui::QtMainQueue queue;
    zorvik::filekitcore::WorkerPool workers{"editor-app", 4};
    std::unique_ptr<AppDelegate> delegate;
};

TEST_F(EditorAppTest, EditsAndSavesInTheFilesLineEndingsAndSavesMineOverAConflict) {
    using zorvik::commands::CommandID;
    write(home / "crlf.txt", "one\r\ntwo\r\n");
    start();
    editFromList("crlf.txt", "one\r\ntwo\r\n");
    // The editor's menu items: full width on and off, then the keyboard to the list and back.
    QAction* fullWidth = menuItem(CommandID::toggleEditorFullWidth);
    ASSERT_TRUE(fullWidth);
    fullWidth->trigger();
    ASSERT_TRUE(eventually([&] { return content().pane(PaneSide::left).view()->isHidden(); }));
    fullWidth->trigger();
    ASSERT_TRUE(eventually([&] { return !content().pane(PaneSide::left).view()->isHidden(); }));
    QAction* toList = menuItem(CommandID::focusListFromEditor);
    ASSERT_TRUE(toList);
    toList->trigger();
    ASSERT_TRUE(eventually([&] { return content().pane(PaneSide::left).table().tableView().hasFocus(); }));
    ASSERT_TRUE(menuItem(CommandID::edit));
    delegate->workspace()->openEditor();
    ASSERT_TRUE(eventually([&] { return text().hasFocus(); }));
    key(Qt::Key_X);
    ASSERT_EQ(shown(), "xone\r\ntwo\r\n");
    key(Qt::Key_Z, Qt::ControlModifier);
    ASSERT_EQ(shown(), "one\r\ntwo\r\n");
    key(Qt::Key_End);
    key(Qt::Key_Return);
    key(Qt::Key_Y);
    key(Qt::Key_S, Qt::ControlModifier);
    ASSERT_TRUE(eventually([&] { return read(home / "crlf.txt") == "one\r\ny\r\ntwo\r\n"; })) << read(home / "crlf.txt");
    ASSERT_TRUE(eventually([&] { return !editorView().isDirty(); }));

    // Changed on disk meanwhile: both versions show side by side in the editor pane; Ctrl+Return
    // takes "Meine sichern".
    write(home / "crlf.txt", "theirs\r\n");
    key(Qt::Key_W);
    key(Qt::Key_S, Qt::ControlModifier);
    auto* compare = awaitConflict();
    ASSERT_TRUE(compare);
    // The editor's full width reaches the window on a later turn of its event loop.
    EXPECT_TRUE(eventually([&] { return content().pane(PaneSide::left).view()->isHidden(); }));
    EXPECT_EQ(column(*compare, true), QStringLiteral("one\r\nyw\r\ntwo\r\n"));
    // The shorter side gets filler rows, so that the versions stand line by line.
    EXPECT_EQ(column(*compare, false), QStringLiteral("theirs\r\n\n\n"));
    EXPECT_EQ(compare->differenceCount(), 1u);
    EXPECT_TRUE(compare->hasFocus());
    key(Qt::Key_Return, Qt::ControlModifier);
    ASSERT_TRUE(eventually([&] { return read(home / "crlf.txt") == "one\r\nyw\r\ntwo\r\n"; })) << read(home / "crlf.txt");
    EXPECT_TRUE(eventually([&] { return !content().pane(PaneSide::left).view()->isHidden(); }));
}

// Paint events of one widget and everything inside it.
class FramesOf : public QObject {
public:
    std::function<QWidget*()> widget;
    std::function<void()> painted;
    bool eventFilter(QObject* object, QEvent* event) override {
        if (event->type() != QEvent::Paint) return false;
        auto* painting = qobject_cast<QWidget*>(object);
        QWidget* watched = widget();
        if (painting && watched && (painting == watched || watched->isAncestorOf(painting))) painted();
        return false;
    }
};

// F4 on a file: the first frame of the editor already holds the file's text, with no empty
// editor before it.
TEST_F(EditorAppTest, F4PaintsTheEditorFirstWithTheFilesText) {
    write(home / "notiz.txt", "eins\nzwei\n");
    start();
    cursorOn("notiz.txt");
    auto& table = content().pane(PaneSide::left).table().tableView();
    table.setFocus();
    ASSERT_TRUE(eventually([&] { return table.hasFocus(); }));
    int empty = 0, withText = 0;
    FramesOf frames;
    frames.widget = [&]() -> QWidget* { return content().pane(PaneSide::right).builtEditorView(); };
    frames.painted = [&] {
        auto* editor = content().pane(PaneSide::right).builtEditorView();
        if (editor->showsText() && editor->textView()->string() == QStringLiteral("eins\nzwei\n")) ++withText;
        else ++empty;
    };
    qApp->installEventFilter(&frames);
    QTest::keyClick(&table, Qt::Key_F4);
    const bool painted = eventually([&] { return withText > 0; });
    qApp->removeEventFilter(&frames);
    ASSERT_TRUE(painted);
    EXPECT_EQ(empty, 0);
}

TEST_F(EditorAppTest, ClosingTheEditorGivesTheKeyboardBackToTheListItWasOpenedFrom) {
    write(home / "notiz.txt", "eins\n");
    start();
    editFromList("notiz.txt", "eins\n");
    ASSERT_EQ(delegate->workspace()->activeSide(), PaneSide::right);
    key(Qt::Key_Escape);
    ASSERT_TRUE(eventually([&] { return !delegate->workspace()->editorSide().has_value(); }));
    auto& leftTable = content().pane(PaneSide::left).table().tableView();
    ASSERT_TRUE(eventually([&] { return leftTable.hasFocus(); }));
    // Nothing later hands the keyboard to the other side.
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
    EXPECT_TRUE(leftTable.hasFocus());
    EXPECT_EQ(delegate->workspace()->activeSide(), PaneSide::left);
}

// A file the editor refuses: the head names that file and what was refused, nothing of the
// document before; there is nothing to save, and Escape closes the card as it closes the editor.
TEST_F(EditorAppTest, TheRefusalCardNamesTheRefusedFileHasNothingToSaveAndEscapeClosesIt) {
    using zorvik::commands::CommandID;
    write(home / "a-text.txt", "eins\r\n");
    write(home / "b-daten.bin", std::string("\x7f" "ELF\0\0\0\x01\x02", 9));
    write(home / "c-latin.txt", "gr\xfc\xdf" "e\n");
    write(home / "d-gross.txt", std::string(20'000'001, 'x'));
    start();
    editFromList("a-text.txt", "eins\r\n");
    auto headLabel = [&](const char* name) {
        return editorView().head()->findChild<zorvik::paneui::ElidingLabel*>(QString::fromLatin1(name));
    };
    auto headShows = [&](const char* name) { return headLabel(name)->isVisibleTo(editorView().head()); };
    // The keyboard back in the list: the editor follows its cursor.
    delegate->workspace()->setActiveSide(PaneSide::left);
    const std::vector<std::pair<std::string, QString>> refused{
        {"b-daten.bin", QStringLiteral("Binärdatei")},
        {"c-latin.txt", QStringLiteral("UTF-8 fehlerhaft")},
        {"d-gross.txt", QStringLiteral("20 MB")},
    };
    for (const auto& [name, what] : refused) {
        SCOPED_TRACE(name);
        cursorOn(name);
        ASSERT_TRUE(eventually([&] { return !editorView().showsText(); }));
        EXPECT_TRUE(eventually([&] { return headLabel("editor.head.name")->text().toStdString() == name; }))
            << headLabel("editor.head.name")->text().toStdString();
        EXPECT_EQ(headLabel("editor.head.encoding")->text(), what);
        EXPECT_FALSE(headShows("editor.head.ending"));
        EXPECT_FALSE(headShows("editor.head.cursor"));
        EXPECT_FALSE(editorView().head()->findChild<QPushButton*>(QStringLiteral("editor.head.save"))->isEnabled());
        EXPECT_EQ(menuItem(CommandID::saveEditor), nullptr);
    }
    // Back on a text: its head is whole again.
    cursorOn("a-text.txt");
    ASSERT_TRUE(eventually([&] { return editorView().showsText() && shown() == "eins\r\n"; }));
    EXPECT_EQ(headLabel("editor.head.name")->text(), QStringLiteral("a-text.txt"));
    EXPECT_TRUE(headShows("editor.head.ending"));
    EXPECT_TRUE(headShows("editor.head.cursor"));
    cursorOn("b-daten.bin");
    ASSERT_TRUE(eventually([&] { return !editorView().showsText(); }));
    // The keyboard in the card: Escape closes the editor.
    delegate->workspace()->openEditor();
    ASSERT_TRUE(eventually([&] { return editorView().isAncestorOf(QApplication::focusWidget()); }));
    key(Qt::Key_Escape);
    ASSERT_TRUE(eventually([&] { return !delegate->workspace()->editorSide().has_value(); }));
}

TEST_F(EditorAppTest, TheConflictCompareCancelsTakesTheOtherVersionAndMerges) {
    write(home / "notes.txt", "one\ntwo\nthree\n");
    start();
    editFromList("notes.txt", "one\ntwo\nthree\n");
    key(Qt::Key_M);
    write(home / "notes.txt", "one\ntwo\nTHREE\n");

    // Escape and Return go back into the editor and write nothing.
    for (const Qt::Key back : {Qt::Key_Escape, Qt::Key_Return}) {
        key(Qt::Key_S, Qt::ControlModifier);
        ASSERT_TRUE(awaitConflict());
        key(back);
        ASSERT_TRUE(eventually([&] { return !content().isPresentingEditorCompare() && text().hasFocus(); }));
        EXPECT_EQ(shown(), "mone\ntwo\nthree\n");
        EXPECT_TRUE(editorView().isDirty());
        EXPECT_EQ(read(home / "notes.txt"), "one\ntwo\nTHREE\n");
    }

    // The merge: the user's first line, the second difference from disk, into the editor unsaved.
    key(Qt::Key_S, Qt::ControlModifier);
    auto* compare = awaitConflict();
    ASSERT_TRUE(compare);
    QTest::mouseClick(decisionButton(*compare, "editor.compare.merge"), Qt::LeftButton);
    ASSERT_TRUE(compare->isMerging());
    compare->step(1);
    QTest::mouseClick(decisionButton(*compare, "zorv.compare.merge.takeRight"), Qt::LeftButton);
    QTest::mouseClick(decisionButton(*compare, "editor.compare.mergeApply"), Qt::LeftButton);
    ASSERT_TRUE(eventually([&] { return !content().isPresentingEditorCompare() && shown() == "mone\ntwo\nTHREE\n"; }))
        << shown();
    EXPECT_TRUE(editorView().isDirty());
    EXPECT_EQ(read(home / "notes.txt"), "one\ntwo\nTHREE\n");

    // "Die andere übernehmen" asks first, then loads the file from disk.
    write(home / "notes.txt", "disk\n");
    text().setFocus();
    key(Qt::Key_S, Qt::ControlModifier);
    compare = awaitConflict();
    ASSERT_TRUE(compare);
    QTest::mouseClick(decisionButton(*compare, "editor.compare.takeTheirs"), Qt::LeftButton);
    QAbstractButton* take = nullptr;
    ASSERT_TRUE(eventually([&] { return (take = sheetButton(QStringLiteral("Die andere übernehmen"))) != nullptr; }));
    take->click();
    ASSERT_TRUE(eventually([&] { return shown() == "disk\n" && !editorView().isDirty(); })) << shown();
    EXPECT_EQ(read(home / "notes.txt"), "disk\n");
}

TEST_F(EditorAppTest, ACrashCopyOfTheLastRunIsOfferedAndSavedFromTheEditor) {
    const fs::path file = home / "notes.txt";
    write(file, "saved\n");
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    const std::string bytes = "saved\n";
    zorvik::commands::EditorRecoverySnapshot snapshot;
    snapshot.id = zorvik::filekitcore::Uuid::random();
    snapshot.path = file.string();
    snapshot.text = "unsaved work\n";
    snapshot.base = zorvik::commands::FileIdentity::of(
        zorvik::filekitcore::FileOwnership::fromStat(info),
        std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    snapshot.written = std::chrono::system_clock::now();
    const zorvik::commands::EditorRecoveryStore recovery(
        zorvik::commands::EditorRecoveryStore::folderIn(root / "data"));
    ASSERT_TRUE(recovery.write(snapshot).has_value());

    start();
    QAbstractButton* restore = nullptr;
    ASSERT_TRUE(eventually([&] { return (restore = sheetButton(QStringLiteral("Wiederherstellen"))) != nullptr; }));
    restore->click();
    ASSERT_TRUE(eventually([&] {
        return delegate->workspace()->editorSide() && editorView().isVisible() && shown() == "unsaved work\n";
    })) << shown();
    EXPECT_TRUE(editorView().isDirty());
    ASSERT_TRUE(eventually([&] { return sheetButton(QStringLiteral("Wiederherstellen")) == nullptr; }));
    delegate->mainWindow()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(delegate->mainWindow()));
    text().setFocus();
    ASSERT_TRUE(eventually([&] { return text().hasFocus(); }));
    key(Qt::Key_S, Qt::ControlModifier);
    ASSERT_TRUE(eventually([&] { return read(file) == "unsaved work\n"; })) << read(file);
    // Saved, the copy is gone.
    EXPECT_TRUE(eventually([&] { return recovery.pending().value_or(std::vector<zorvik::commands::PendingRecovery>(1)).empty(); }));
}

}  // namespace ZORVIK_UNITY_ID
