// The window classes of the application and the help key outside the main window.

#include "AppShell/Windows/HelpKeyMonitor.h"
#include "AppShell/Windows/KeyCapturing.h"
#include "AppShell/Windows/MainWindow.h"
#include "AppShell/Windows/SheetWindow.h"
#include "AppShell/Windows/SymbolStrip.h"
#include "AppShell/Windows/TopicWindow.h"
#include "AppShell/Menu/MainMenu.h"
#include "Commands/Keymap/Keymap.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace zorvik::appshell {
namespace ZORVIK_UNITY_ID {

using commands::CommandID;
using commands::Keymap;

// Sends one key press as the application delivers it, through the application's event filters.
void press(QWidget* target, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, bool repeat = false) {
    QKeyEvent event(QEvent::KeyPress, key, modifiers, QString(), repeat);
    QApplication::sendEvent(target, &event);
}

class HelpKey : public ::testing::Test {
protected:
    Keymap keymap = Keymap::builtInPreset();
    int opened = 0;
    HelpKeyMonitor monitor{[this] { return &keymap; }, [this] { ++opened; }};
    TopicWindow window;
    QLineEdit* field = new QLineEdit(&window);

    void SetUp() override {
        (new QVBoxLayout(&window))->addWidget(field);
        window.setHelpTopic(HelpTopic::settings);
        window.show();
        field->setFocus();
        monitor.install();
        monitor.install();
    }
};

TEST_F(HelpKey, HeldF1InATopicWindowOpensHelpOnceAndSwallowsTheRepeats) {
    ASSERT_EQ(window.focusWidget(), field);
    press(field, Qt::Key_F1);
    press(field, Qt::Key_F1, Qt::NoModifier, true);
    press(field, Qt::Key_F1, Qt::NoModifier, true);
    EXPECT_EQ(opened, 1);
    EXPECT_TRUE(field->text().isEmpty());
    // Other keys pass on to the field.
    QTest::keyClick(field, Qt::Key_A);
    EXPECT_EQ(field->text(), "a");
    monitor.uninstall();
    EXPECT_FALSE(monitor.isInstalled());
    press(field, Qt::Key_F1);
    EXPECT_EQ(opened, 1);
}

TEST_F(HelpKey, IsLeftAloneInTheMainWindowWhileModalWhileComposingAndOnLetterChords) {
    MainWindow main;
    auto* mainField = new QLineEdit(&main);
    main.setCentralWidget(mainField);
    main.show();
    mainField->setFocus();
    press(mainField, Qt::Key_F1);
    EXPECT_EQ(opened, 0);

    QDialog modal(&window);
    modal.setModal(true);
    modal.show();
    ASSERT_NE(QApplication::activeModalWidget(), nullptr);
    press(field, Qt::Key_F1);
    EXPECT_EQ(opened, 0);
    modal.hide();
    ASSERT_EQ(QApplication::activeModalWidget(), nullptr);

    QInputMethodEvent composing(QStringLiteral("ü"), {});
    QApplication::sendEvent(field, &composing);
    press(field, Qt::Key_F1);
    EXPECT_EQ(opened, 0);
    QInputMethodEvent committed;
    committed.setCommitString(QStringLiteral("ü"));
    QApplication::sendEvent(field, &committed);
    press(field, Qt::Key_F1);
    EXPECT_EQ(opened, 1);

    keymap.bindings[*commands::KeyChord::parse("cmd+h")] = CommandID::help;
    press(field, Qt::Key_H, Qt::ControlModifier);
    EXPECT_EQ(opened, 1);
}

TEST_F(HelpKey, ASheetGetsItsOwnHelpKeyWhileTheWindowBelowWaits) {
    QDialog sheet(&window);
    sheet.setWindowModality(Qt::WindowModal);
    auto* sheetField = new QLineEdit(&sheet);
    sheet.show();
    ASSERT_EQ(QApplication::activeModalWidget(), &sheet);
    press(field, Qt::Key_F1);
    EXPECT_EQ(opened, 0);
    press(sheetField, Qt::Key_F1);
    EXPECT_EQ(opened, 1);
}

class CaptureField final : public QLineEdit, public KeyCapturing {
public:
    using QLineEdit::QLineEdit;
    bool capturing = true;
    bool isCapturingChord() const override { return capturing; }
};

TEST_F(HelpKey, ACaptureFieldWaitingForAChordGetsF1) {
    auto* capture = new CaptureField(&window);
    window.layout()->addWidget(capture);
    capture->show();
    capture->setFocus();
    ASSERT_EQ(window.focusWidget(), capture);
    press(capture, Qt::Key_F1);
    EXPECT_EQ(opened, 0);
    capture->capturing = false;
    press(capture, Qt::Key_F1);
    EXPECT_EQ(opened, 1);
}

TEST(TopicWindow, CtrlWClosesAndCtrlSSavesOnlyWithASaveActionAndNoSheet) {
    TopicWindow window;
    EXPECT_EQ(window.helpTopic(), HelpTopic::start);
    window.show();
    int saves = 0;
    QTest::keyClick(&window, Qt::Key_S, Qt::ControlModifier);
    window.saveAction = [&] { ++saves; };
    QTest::keyClick(&window, Qt::Key_S, Qt::ControlModifier);
    QTest::keyClick(&window, Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(saves, 1);
    QDialog sheet(&window);
    sheet.setWindowModality(Qt::WindowModal);
    sheet.show();
    QTest::keyClick(&window, Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(saves, 1);
    sheet.hide();
    QTest::keyClick(&window, Qt::Key_W, Qt::ControlModifier);
    EXPECT_FALSE(window.isVisible());
}

// Runs events until `done` holds, for at most ten seconds.
bool waitFor(const std::function<bool()>& done) { return QTest::qWaitFor(done, 10'000); }

TEST(TopicWindow, ClosingGivesTheKeyboardBackToTheWindowItWasOpenedFrom) {
    MainWindow main;
    main.setCentralWidget(new QLineEdit);
    main.show();
    TopicWindow tool;
    auto* toolField = new QLineEdit(&tool);
    tool.show();
    tool.activateWindow();
    ASSERT_TRUE(waitFor([&] { return QApplication::activeWindow() == &tool; }));
    toolField->setFocus();

    // Opened from the tool window; then Escape, and the desktop hands the keyboard to the main window.
    TopicWindow child;
    child.show();
    child.activateWindow();
    ASSERT_TRUE(waitFor([&] { return QApplication::activeWindow() == &child; }));
    QTest::keyClick(&child, Qt::Key_Escape);
    EXPECT_FALSE(child.isVisible());
    main.activateWindow();
    EXPECT_TRUE(waitFor([&] { return QApplication::activeWindow() == &tool; }));
    EXPECT_EQ(QApplication::focusWidget(), toolField);

    // A window closed without the keyboard leaves it where it is.
    child.show();
    main.activateWindow();
    ASSERT_TRUE(waitFor([&] { return QApplication::activeWindow() == &main; }));
    child.close();
    QApplication::processEvents();
    QApplication::processEvents();
    EXPECT_EQ(QApplication::activeWindow(), &main);
}

TEST(SheetWindow, NamesItsContentsTopicOrTheFileOperations) {
    SheetWindow sheet;
    EXPECT_EQ(sheet.helpTopic(), HelpTopic::fileOperations);
    auto* content = new TopicWindow;
    content->setHelpTopic(HelpTopic::conflicts);
    sheet.setContent(content);
    EXPECT_EQ(sheet.helpTopic(), HelpTopic::conflicts);
    EXPECT_EQ(helpTopic(sheet), HelpTopic::conflicts);
    sheet.setContent(new QWidget);
    EXPECT_EQ(sheet.helpTopic(), HelpTopic::fileOperations);
}

class FakeStrip final : public SymbolStrip {
public:
    bool hidden = false;
    int customizations = 0;
    bool isStripHidden() const override { return hidden; }
    void toggleStripShown() override { hidden = !hidden; }
    void showCustomizationSheet(MainWindow&) override { ++customizations; }
};

TEST(MainWindow, TheContentMinimumIsTheFrameLessTheDecorationWithOrWithoutTheStrip) {
    MainWindow window;
    window.measureDecoration = [] { return QSize(0, 28); };
    window.setMinimumFrameSize(QSize(640, 610));
    EXPECT_EQ(window.minimumSize(), QSize(640, 582));
    auto strip = std::make_shared<FakeStrip>();
    window.setSymbolStrip(strip);
    EXPECT_EQ(window.minimumSize(), QSize(640, 582));
    window.toggleToolbarShown();
    EXPECT_TRUE(strip->hidden);
    window.updateContentMinSize();
    EXPECT_EQ(window.minimumSize(), QSize(640, 582));
    window.setMinimumFrameSize(QSize(20, 20));
    EXPECT_EQ(window.minimumSize(), QSize(20, 0));
}

TEST(MainWindow, NamesItsTopicTellsTitleChangesAndTitlesTheToolbarItems) {
    MainWindow window;
    EXPECT_EQ(window.helpTopic(), HelpTopic::panes);
    window.topicProvider = [] { return HelpTopic::terminal; };
    EXPECT_EQ(window.helpTopic(), HelpTopic::terminal);

    QSignalSpy changes(&window, &MainWindow::titleLocationChanged);
    window.setTitleLocation("/home/ada");
    window.setTitleLocation("/home/ada");
    EXPECT_EQ(changes.count(), 1);

    QAction toggle;
    toggle.setProperty(MainMenu::fixedItemProperty, "toggleToolbar");
    EXPECT_FALSE(window.validateMenuItem(toggle));
    auto strip = std::make_shared<FakeStrip>();
    window.setSymbolStrip(strip);
    EXPECT_TRUE(window.validateMenuItem(toggle));
    EXPECT_EQ(toggle.text(), "Symbolleiste ausblenden");
    strip->hidden = true;
    window.validateMenuItem(toggle);
    EXPECT_EQ(toggle.text(), "Symbolleiste einblenden");
    window.runToolbarCustomizationPalette();
    EXPECT_EQ(strip->customizations, 1);
    strip.reset();
    EXPECT_EQ(window.symbolStrip(), nullptr);
}

}  // namespace ZORVIK_UNITY_ID
}  // namespace zorvik::appshell
