// Where the keyboard goes when a sheet or a tool window of the running application closes: back
// to the list that had it, in the main window, whichever way the user closed it (Escape, the
// sheet's button, Ctrl+W). Keys are typed into whatever has the keyboard, as a person types them.
// A sheet leaves the keyboard with the list of the window it covered, which the desktop activates
// again with the sheet's end (offscreen the test does, as a window manager would); a tool window
// is a window of its own, and the application activates the main window itself.
// Also what a screen reader reads of the window: the names of both lists, the toolbar's buttons
// and the "Neuer Ordner" sheet with its field, through Qt's accessibility interfaces.

#include "App/AppFixture.h"
#include "App/Lifecycle/AppDelegate.h"
#include "App/Lifecycle/ToolWindows.h"
#include "AppShell/Help/AuxiliaryWindows.h"
#include "AppShell/Help/HelpWindowController.h"
#include "AppShell/Search/SearchWindowController.h"
#include "AppShell/Sheets/NameSheetView.h"
#include "AppShell/Toolbar/SymbolStripCell.h"
#include "AppShell/Windows/MainWindow.h"
#include "AppShell/Windows/TopicWindow.h"
#include "Commands/Pane/PaneStore.h"
#include "Commands/Workspace/WorkspaceStore.h"
#include "PaneUI/FileTable/PaneTableController.h"
#include "PaneUI/FileTable/PaneTableView.h"
#include "PaneUI/PaneView/PaneViewController.h"
#include "PaneUI/Window/DualPaneViewController.h"

#include <QAccessible>
#include <QAccessibleInterface>
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace ZORVIK_UNITY_ID {

namespace fs = std::filesystem;
using zorvik::commands::PaneSide;
using zorvik::filekitcore::FSPath;

class KeyboardReturnTest : public zorvik::apptests::ShownAppFixture {
protected:
    KeyboardReturnTest() : ShownAppFixture("zorvik-keyboard", "keyboard-return") {}

    void SetUp() override {
        ShownAppFixture::SetUp();
        write(home / "Links" / "a.txt", "a");
        write(home / "Rechts" / "b.txt", "b");
    }
    void openBoth() {
        start();
        workspace().left().navigate(FSPath::local((home / "Links").string()));
        workspace().right().navigate(FSPath::local((home / "Rechts").string()));
        ASSERT_TRUE(eventsUntil([&] { return shows(workspace().left(), "a.txt") && shows(workspace().right(), "b.txt"); }));
        content().focusActivePane();
        ASSERT_TRUE(eventsUntil([&] { return QApplication::focusWidget() == &table(PaneSide::left); }));
    }

    static bool shows(const zorvik::commands::PaneStore& pane, std::string_view name) {
        for (std::size_t i = 0; i < pane.rowCount(); ++i)
            if (pane.row(i).fullName == name) return true;
        return false;
    }
    zorvik::paneui::DualPaneViewController& content() { return *delegate->windowContent(); }
    QWidget& table(PaneSide side) { return content().pane(side).table().tableView(); }
    // A key into whatever has the keyboard now; nothing having it fails the test.
    void type(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QWidget* focused = QApplication::focusWidget();
        ASSERT_NE(focused, nullptr) << "no widget has the keyboard";
        QTest::keyClick(focused, key, modifiers);
        QCoreApplication::processEvents();
    }
    static std::string focusName() {
        QWidget* focused = QApplication::focusWidget();
        if (!focused) return "nothing";
        return focused->objectName().toStdString() + " in " + focused->window()->objectName().toStdString();
    }
    // After a sheet: the main window gives the keyboard to `widget` once it is active again.
    bool backAfterSheet(QWidget& widget) {
        if (!eventsUntil([&] { return delegate->mainWindow()->focusWidget() == &widget; }, std::chrono::seconds(10)))
            return false;
        delegate->mainWindow()->activateWindow();
        return backIn(widget);
    }
    // The main window is the active one and `widget` has its keyboard.
    bool backIn(QWidget& widget) {
        return eventsUntil(
            [&] {
                return QApplication::activeWindow() == delegate->mainWindow() &&
                       QApplication::focusWidget() == &widget;
            },
            std::chrono::seconds(10));
    }
    zorvik::appshell::NameSheetView* nameSheet() {
        zorvik::appshell::NameSheetView* found = nullptr;
        eventsUntil([&] {
            found = nullptr;
            for (auto* sheet : delegate->mainWindow()->findChildren<zorvik::appshell::NameSheetView*>())
                if (sheet->isVisible()) found = sheet;
            return found != nullptr && QApplication::focusWidget() && found->isAncestorOf(QApplication::focusWidget());
        });
        return found;
    }
    bool nameSheetGone() {
        return eventsUntil([&] {
            for (auto* sheet : delegate->mainWindow()->findChildren<zorvik::appshell::NameSheetView*>())
                if (sheet->isVisible()) return false;
            return true;
        });
    }
    QWidget* searchWindow() {
        auto* controller = delegate->toolWindows().searchWindow();
        return controller ? controller->window() : nullptr;
    }
    QWidget* helpWindow() {
        auto* help = delegate->auxiliaryWindows() ? delegate->auxiliaryWindows()->help() : nullptr;
        return help ? help->window() : nullptr;
    }
    // Waits until `window` is up and has the keyboard (offscreen a new window is activated by the
    // application or not at all; the test activates it as a window manager would).
    bool upAndActive(const std::function<QWidget*()>& window) {
        return eventsUntil([&] {
            QWidget* shown = window();
            if (!shown || !shown->isVisible()) return false;
            if (QApplication::activeWindow() != shown) {
                shown->activateWindow();
                QApplication::setActiveWindow(shown);
            }
            return QApplication::focusWidget() && QApplication::focusWidget()->window() == shown;
        });
    }
};

TEST_F(KeyboardReturnTest, EverySheetAndToolWindowGivesTheKeyboardBackToTheListThatHadIt) {
    openBoth();

    // The "Neuer Ordner" sheet, closed by Escape, by its "Abbrechen" button and by OK.
    type(Qt::Key_F7);
    ASSERT_NE(nameSheet(), nullptr);
    type(Qt::Key_Escape);
    ASSERT_TRUE(nameSheetGone());
    EXPECT_TRUE(backAfterSheet(table(PaneSide::left))) << "after Escape in the sheet: " << focusName();

    type(Qt::Key_F7);
    auto* sheet = nameSheet();
    ASSERT_NE(sheet, nullptr);
    QPushButton* cancel = nullptr;
    for (auto* button : sheet->findChildren<QPushButton*>())
        if (button->text() == QStringLiteral("Abbrechen")) cancel = button;
    ASSERT_NE(cancel, nullptr);
    QTest::mouseClick(cancel, Qt::LeftButton);
    ASSERT_TRUE(nameSheetGone());
    EXPECT_TRUE(backAfterSheet(table(PaneSide::left))) << "after Abbrechen: " << focusName();

    // The right list has the keyboard: the sheet gives it back there.
    type(Qt::Key_Tab);
    ASSERT_TRUE(eventsUntil([&] { return QApplication::focusWidget() == &table(PaneSide::right); })) << focusName();
    type(Qt::Key_F7);
    ASSERT_NE(nameSheet(), nullptr);
    QTest::keyClicks(QApplication::focusWidget(), "Neu");
    type(Qt::Key_Return);
    ASSERT_TRUE(nameSheetGone());
    ASSERT_TRUE(eventsUntil([&] { return fs::is_directory(home / "Rechts" / "Neu"); }));
    EXPECT_TRUE(backAfterSheet(table(PaneSide::right))) << "after OK: " << focusName();

    // The search window, closed by Escape and by Ctrl+W.
    for (const auto& closing : {std::pair{Qt::Key_Escape, Qt::KeyboardModifiers(Qt::NoModifier)},
                                std::pair{Qt::Key_W, Qt::KeyboardModifiers(Qt::ControlModifier)}}) {
        type(Qt::Key_F, Qt::ControlModifier | Qt::AltModifier);
        ASSERT_TRUE(upAndActive([&] { return searchWindow(); }));
        type(closing.first, closing.second);
        ASSERT_TRUE(eventsUntil([&] { return !searchWindow()->isVisible(); }));
        EXPECT_TRUE(backIn(table(PaneSide::right))) << "after the search window: " << focusName();
    }

    // The help window, closed by Escape and by Ctrl+W.
    for (const auto& closing : {std::pair{Qt::Key_Escape, Qt::KeyboardModifiers(Qt::NoModifier)},
                                std::pair{Qt::Key_W, Qt::KeyboardModifiers(Qt::ControlModifier)}}) {
        type(Qt::Key_F1);
        ASSERT_TRUE(upAndActive([&] { return helpWindow(); }));
        type(closing.first, closing.second);
        ASSERT_TRUE(eventsUntil([&] { return !helpWindow()->isVisible(); }));
        EXPECT_TRUE(backIn(table(PaneSide::right))) << "after the help window: " << focusName();
    }

    // And the next key acts on the list again: Tab goes to the other side.
    type(Qt::Key_Tab);
    EXPECT_TRUE(eventsUntil([&] { return QApplication::focusWidget() == &table(PaneSide::left); })) << focusName();
}

TEST_F(KeyboardReturnTest, AScreenReaderTellsTheListsTheToolbarButtonsAndTheNewFolderSheetApart) {
    openBoth();
    const auto name = [](QObject* object) {
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(object);
        return face ? face->text(QAccessible::Name).toStdString() : std::string("(no interface)");
    };
    const auto role = [](QObject* object) {
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(object);
        return face ? face->role() : QAccessible::NoRole;
    };
    EXPECT_EQ(name(&table(PaneSide::left)), "Linke Seite: Links");
    EXPECT_EQ(name(&table(PaneSide::right)), "Rechte Seite: Rechts");
    EXPECT_EQ(role(&table(PaneSide::left)), QAccessible::Table);
    // The name follows the folder.
    workspace().left().navigate(FSPath::local(home.string()));
    EXPECT_TRUE(eventsUntil([&] {
        return name(&table(PaneSide::left)) == "Linke Seite: " + home.filename().string();
    })) << name(&table(PaneSide::left));

    const auto cells = delegate->mainWindow()->findChildren<zorvik::appshell::SymbolStripCell*>();
    ASSERT_FALSE(cells.isEmpty());
    for (auto* cell : cells) {
        if (!cell->isVisible()) continue;
        SCOPED_TRACE(cell->objectName().toStdString());
        EXPECT_TRUE(role(cell) == QAccessible::Button || role(cell) == QAccessible::ButtonMenu) << role(cell);
        EXPECT_FALSE(name(cell).empty());
    }

    content().focusActivePane();
    ASSERT_TRUE(eventsUntil([&] { return QApplication::focusWidget() == &table(PaneSide::left); }));
    type(Qt::Key_F7);
    auto* sheet = nameSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(role(sheet), QAccessible::Dialog);
    EXPECT_EQ(name(sheet), "Neuer Ordner");
    auto* field = sheet->findChild<QLineEdit*>();
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(role(field), QAccessible::EditableText);
    EXPECT_EQ(name(field), "Name");
    type(Qt::Key_Escape);
    ASSERT_TRUE(nameSheetGone());
}

}  // namespace ZORVIK_UNITY_ID
