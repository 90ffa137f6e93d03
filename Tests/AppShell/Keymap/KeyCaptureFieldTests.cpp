// The key capture field in a real window of the offscreen platform, fed real key events: what it
// takes, what it lets through, how a capture ends, and the aftermath that swallows a held key.

#include "AppShell/Keymap/KeyCaptureField.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

namespace zorvik::appshell {
namespace ZORVIK_UNITY_ID {

using commands::KeyChord;

KeyChord parsed(const char* text) { return *KeyChord::parse(text); }

// A key event as sent by the system for a held key: flagged as an auto-repeat.
void sendRepeat(QWidget* to, Qt::Key key, const QString& text, bool press = true) {
    QKeyEvent event(press ? QEvent::KeyPress : QEvent::KeyRelease, key, Qt::NoModifier, text, true);
    QApplication::sendEvent(to, &event);
}

class KeyCaptureFieldTest : public ::testing::Test {
public:
    void SetUp() override {
        window = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(window.get());
        other = new QLineEdit;
        field = new KeyCaptureField;
        layout->addWidget(other);
        layout->addWidget(field);
        field->onChord = [this](const KeyChord& chord) { chords.push_back(chord); };
        field->onEnd = [this](KeyCaptureEnd end) { ends.push_back(end); };
        window->resize(300, 120);
    }
    void TearDown() override {
        window.reset();
        if (secondWindow) secondWindow.reset();
        KeyCaptureAftermath::stopAll();
    }
    bool showActive(QWidget& w) {
        w.show();
        if (!QTest::qWaitForWindowExposed(&w)) return false;
        w.activateWindow();
        return QTest::qWaitForWindowActive(&w);
    }
    void startCapture() {
        ASSERT_TRUE(showActive(*window));
        field->setWantsCapture(true);
        ASSERT_TRUE(field->isCapturing());
        ASSERT_EQ(QApplication::focusWidget(), field);
    }

    std::unique_ptr<QWidget> window;
    std::unique_ptr<QWidget> secondWindow;
    QLineEdit* other = nullptr;
    KeyCaptureField* field = nullptr;
    std::vector<KeyChord> chords;
    std::vector<KeyCaptureEnd> ends;
};

TEST(KeyCaptureRuleTest, DecidesEachPress) {
    struct Case {
        const char* chord;
        bool repeat;
        KeyCaptureDecision expected;
    } cases[] = {
        {"cmd+q", false, KeyCaptureDecision::passThrough},
        {"cmd+q", true, KeyCaptureDecision::passThrough},
        {"cmd+shift+q", false, KeyCaptureDecision::take},
        {"escape", false, KeyCaptureDecision::cancel},
        {"shift+escape", true, KeyCaptureDecision::cancel},
        {"a", true, KeyCaptureDecision::ignoreRepeat},
        {"cmd+k", false, KeyCaptureDecision::take},
    };
    for (const auto& c : cases)
        EXPECT_EQ(KeyCaptureRule::decide(parsed(c.chord), c.repeat), c.expected) << c.chord << " " << c.repeat;
}

TEST_F(KeyCaptureFieldTest, ALetterIsTakenOnceAndItsRepeatsAreSwallowedUntilReleased) {
    startCapture();
    int typedElsewhere = 0;
    QObject::connect(other, &QLineEdit::textEdited, [&] { ++typedElsewhere; });
    QTest::keyPress(field, Qt::Key_A);
    ASSERT_EQ(chords, std::vector{parsed("a")});
    EXPECT_EQ(ends, std::vector{KeyCaptureEnd::taken});
    EXPECT_FALSE(field->isCapturing());
    EXPECT_FALSE(field->wantsCapture());
    EXPECT_EQ(KeyCaptureAftermath::runningCount(), 1);

    // The focus moves on (as the editor moves it to its list) while the key is still held.
    other->setFocus();
    for (int i = 0; i < 3; ++i) {
        sendRepeat(other, Qt::Key_A, "a", false);
        sendRepeat(other, Qt::Key_A, "a");
    }
    EXPECT_EQ(other->text(), QString());
    QTest::keyRelease(other, Qt::Key_A);
    EXPECT_EQ(KeyCaptureAftermath::runningCount(), 0);
    QTest::keyClick(other, Qt::Key_B);
    EXPECT_EQ(other->text(), QStringLiteral("b"));
    EXPECT_EQ(chords.size(), 1u);
}

TEST_F(KeyCaptureFieldTest, ADifferentKeyEndsTheAftermathAndIsHandledAsUsual) {
    startCapture();
    QTest::keyPress(field, Qt::Key_A);
    other->setFocus();
    QTest::keyClick(other, Qt::Key_C);
    EXPECT_EQ(other->text(), QStringLiteral("c"));
    EXPECT_EQ(KeyCaptureAftermath::runningCount(), 0);
}

TEST_F(KeyCaptureFieldTest, EscapeWithAnyModifiersCancelsWithoutAChord) {
    for (const Qt::KeyboardModifiers modifiers : {Qt::KeyboardModifiers(Qt::NoModifier),
                                                  Qt::KeyboardModifiers(Qt::ShiftModifier)}) {
        chords.clear();
        ends.clear();
        startCapture();
        QTest::keyClick(field, Qt::Key_Escape, modifiers);
        EXPECT_TRUE(chords.empty());
        EXPECT_EQ(ends, std::vector{KeyCaptureEnd::cancelled});
        KeyCaptureAftermath::stopAll();
    }
}

TEST_F(KeyCaptureFieldTest, ACapturedChordFiresNoShortcutWhileCtrlQPasses) {
    int saved = 0;
    int quit = 0;
    auto* save = new QAction(window.get());
    save->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    QObject::connect(save, &QAction::triggered, [&] { ++saved; });
    auto* quitAction = new QAction(window.get());
    quitAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    QObject::connect(quitAction, &QAction::triggered, [&] { ++quit; });
    window->addAction(save);
    window->addAction(quitAction);
    startCapture();

    QTest::keyClick(field, Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(quit, 1);
    EXPECT_TRUE(chords.empty());
    EXPECT_TRUE(field->isCapturing());

    QTest::keyClick(field, Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(saved, 0);
    EXPECT_EQ(chords, std::vector{parsed("cmd+s")});
}

TEST_F(KeyCaptureFieldTest, AModifierAloneIsSwallowedAndTheCaptureGoesOn) {
    startCapture();
    QTest::keyPress(field, Qt::Key_Shift, Qt::ShiftModifier);
    QTest::keyPress(field, Qt::Key_Control, Qt::ShiftModifier | Qt::ControlModifier);
    EXPECT_TRUE(field->isCapturing());
    EXPECT_TRUE(chords.empty());
    QTest::keyPress(field, Qt::Key_K, Qt::ShiftModifier | Qt::ControlModifier);
    EXPECT_EQ(chords, std::vector{parsed("cmd+shift+k")});
}

TEST_F(KeyCaptureFieldTest, KeysForAnotherWindowOrAnotherWidgetPassUntouched) {
    secondWindow = std::make_unique<QLineEdit>();
    secondWindow->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(secondWindow.get()));
    startCapture();
    // Sent straight to widgets that do not have the focus, while the field captures.
    QTest::keyClick(secondWindow.get(), Qt::Key_X);
    QTest::keyClick(other, Qt::Key_Y);
    EXPECT_EQ(static_cast<QLineEdit*>(secondWindow.get())->text(), QStringLiteral("x"));
    EXPECT_EQ(other->text(), QStringLiteral("y"));
    EXPECT_TRUE(chords.empty());
    EXPECT_TRUE(field->isCapturing());
}

TEST_F(KeyCaptureFieldTest, EachWayOfLeavingEndsWithItsReason) {
    struct Case {
        const char* name;
        std::function<void(KeyCaptureFieldTest&)> leave;
        KeyCaptureEnd expected;
    } cases[] = {
        {"focus to another widget", [](KeyCaptureFieldTest& t) { t.other->setFocus(Qt::MouseFocusReason); },
         KeyCaptureEnd::lostFocus},
        {"another window active",
         [](KeyCaptureFieldTest& t) {
             t.secondWindow = std::make_unique<QWidget>();
             t.secondWindow->resize(100, 100);
             ASSERT_TRUE(t.showActive(*t.secondWindow));
         },
         KeyCaptureEnd::lostKey},
        {"window closed", [](KeyCaptureFieldTest& t) { t.window->close(); }, KeyCaptureEnd::windowClosed},
        {"field hidden", [](KeyCaptureFieldTest& t) { t.field->hide(); }, KeyCaptureEnd::removed},
        {"field moved", [](KeyCaptureFieldTest& t) { t.field->setParent(t.other); }, KeyCaptureEnd::removed},
        {"model lets go", [](KeyCaptureFieldTest& t) { t.field->setWantsCapture(false); },
         KeyCaptureEnd::endedByModel},
    };
    for (const auto& c : cases) {
        TearDown();
        SetUp();
        chords.clear();
        ends.clear();
        startCapture();
        c.leave(*this);
        EXPECT_EQ(ends, std::vector{c.expected}) << c.name;
        EXPECT_FALSE(field->isCapturing()) << c.name;
        EXPECT_FALSE(field->wantsCapture()) << c.name;
    }
}

TEST_F(KeyCaptureFieldTest, LettingGoWithoutACaptureCallsNothing) {
    field->setWantsCapture(false);
    field->end(KeyCaptureEnd::lostFocus);
    EXPECT_TRUE(ends.empty());
}

TEST_F(KeyCaptureFieldTest, AHiddenWindowRefusesTheFocusAndTheFieldStaysWanted) {
    field->setWantsCapture(true);
    EXPECT_EQ(ends, std::vector{KeyCaptureEnd::focusRefused});
    EXPECT_FALSE(field->isCapturing());
    EXPECT_TRUE(field->wantsCapture());
    // Shown and active, the next attempt takes the focus.
    ASSERT_TRUE(showActive(*window));
    field->setWantsCapture(true);
    EXPECT_TRUE(field->isCapturing());
    EXPECT_TRUE(field->isCapturingChord());
}

TEST_F(KeyCaptureFieldTest, HoldingTheCurrentKeySwallowsItsRepeats) {
    ASSERT_TRUE(showActive(*window));
    other->setFocus();
    QTest::keyPress(other, Qt::Key_Z);
    KeyCaptureAftermath::holdCurrentKeyDown();
    sendRepeat(other, Qt::Key_Z, "z");
    EXPECT_EQ(other->text(), QStringLiteral("z"));
    QTest::keyRelease(other, Qt::Key_Z);
    EXPECT_EQ(KeyCaptureAftermath::runningCount(), 0);
}

}  // namespace ZORVIK_UNITY_ID
}  // namespace zorvik::appshell
