#include "PaneUI/Keys/KeyChordForwardingView.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace zorvik::paneui {
namespace ZORVIK_UNITY_ID {

using commands::KeyChord;

// The next responder: records the keys that reach it.
class Recorder : public QWidget {
public:
    std::vector<int> keys;

protected:
    void keyPressEvent(QKeyEvent* event) override { keys.push_back(event->key()); }
};

class ForwardingViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        window = std::make_unique<Recorder>();
        auto* layout = new QVBoxLayout(window.get());
        view = new KeyChordForwardingView;
        other = new QLineEdit;
        layout->addWidget(view);
        layout->addWidget(other);
        window->resize(200, 120);
        window->show();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        view->setFocus();
        view->onPassOnForTesting = [this](const QKeyEvent& event) { passedOn.push_back(event.key()); };
    }

    // A handler that records each chord and keeps its reply for the test to give.
    void installDeferringHandler() {
        view->onKeyChord = [this](const KeyChord& chord, KeyChordReply reply) {
            chords.push_back(chord.text());
            replies.push_back(std::move(reply));
        };
    }

    std::unique_ptr<Recorder> window;
    KeyChordForwardingView* view = nullptr;
    QLineEdit* other = nullptr;
    std::vector<std::string> chords;
    std::vector<KeyChordReply> replies;
    std::vector<int> passedOn;
};

TEST_F(ForwardingViewTest, WithoutAHandlerKeysPassOnAtOnce) {
    QTest::keyClick(view, Qt::Key_X);
    EXPECT_EQ(window->keys, std::vector<int>{Qt::Key_X});
    EXPECT_TRUE(view->keyChords->isIdle());
    EXPECT_EQ(view->keyChords->waitingCount(), 0u);
    EXPECT_TRUE(passedOn.empty());
}

TEST_F(ForwardingViewTest, DeclinedKeysPassOnAfterTheHandlerAnsweredInOrder) {
    installDeferringHandler();
    QTest::keyClick(view, Qt::Key_F5);
    QTest::keyPress(view, Qt::Key_Shift);  // forms no chord: waits its turn all the same
    QTest::keyClick(view, Qt::Key_A);
    EXPECT_EQ(chords, std::vector<std::string>{"F5"});
    EXPECT_TRUE(window->keys.empty());

    replies[0](false);
    EXPECT_EQ(window->keys, (std::vector<int>{Qt::Key_F5, Qt::Key_Shift}));
    EXPECT_EQ(chords, (std::vector<std::string>{"F5", "a"}));

    replies[1](true);  // taken: never reaches the parent
    EXPECT_EQ(window->keys, (std::vector<int>{Qt::Key_F5, Qt::Key_Shift}));
    EXPECT_EQ(passedOn, (std::vector<int>{Qt::Key_F5, Qt::Key_Shift}));
    EXPECT_TRUE(view->keyChords->isIdle());
}

TEST_F(ForwardingViewTest, AHandlerAnsweringAtOnceLetsTheKeyPropagateNormally) {
    view->onKeyChord = [](const KeyChord&, KeyChordReply reply) { reply(false); };
    QTest::keyClick(view, Qt::Key_Down);
    EXPECT_EQ(window->keys, std::vector<int>{Qt::Key_Down});
    EXPECT_EQ(passedOn, std::vector<int>{Qt::Key_Down});
}

TEST_F(ForwardingViewTest, BoundModifiedTabIsTakenOnlyWhileTheViewHasTheFocus) {
    installDeferringHandler();
    view->isChordBound = [](const KeyChord& chord) { return chord.text() == "cmd+tab" || chord.text() == "tab"; };

    QTest::keyClick(view, Qt::Key_Tab, Qt::ControlModifier);
    ASSERT_EQ(chords, std::vector<std::string>{"cmd+tab"});
    replies[0](false);  // the answer does not matter: the key is not passed on
    // Only the Ctrl key itself, pressed first, forms no chord and went on.
    EXPECT_EQ(window->keys, std::vector<int>{Qt::Key_Control});

    // Another widget has the focus: the view leaves the shortcut stage alone.
    other->setFocus();
    QKeyEvent override(QEvent::ShortcutOverride, Qt::Key_Tab, Qt::ControlModifier);
    override.ignore();
    QCoreApplication::sendEvent(view, &override);
    EXPECT_FALSE(override.isAccepted());
    EXPECT_EQ(chords.size(), 1u);
}

TEST_F(ForwardingViewTest, UnboundModifiedAndPlainTabGoThroughTheHandlerLikeAnyKey) {
    installDeferringHandler();
    view->isChordBound = [](const KeyChord&) { return false; };
    QTest::keyClick(view, Qt::Key_Tab, Qt::ControlModifier);
    QTest::keyClick(view, Qt::Key_Tab);
    replies.at(0)(false);
    replies.at(1)(false);
    EXPECT_EQ(chords, (std::vector<std::string>{"cmd+tab", "tab"}));
    EXPECT_EQ(passedOn, (std::vector<int>{Qt::Key_Control, Qt::Key_Tab, Qt::Key_Tab}));
}

TEST_F(ForwardingViewTest, AJobWhoseViewIsGoneRunsItsHandlerButPassesNothingOn) {
    installDeferringHandler();
    auto queue = view->keyChords;
    QTest::keyClick(view, Qt::Key_F3);
    QTest::keyClick(view, Qt::Key_F4);
    delete view;
    view = nullptr;
    replies[0](false);
    EXPECT_EQ(chords, (std::vector<std::string>{"F3", "F4"}));
    replies[1](false);
    EXPECT_TRUE(window->keys.empty());
    EXPECT_TRUE(queue->isIdle());
}

TEST_F(ForwardingViewTest, ASharedQueueOrdersTheKeysOfSeveralViews) {
    installDeferringHandler();
    auto* sibling = new KeyChordForwardingView(window.get());
    sibling->keyChords = view->keyChords;
    sibling->onKeyChord = view->onKeyChord;
    QTest::keyClick(view, Qt::Key_F5);
    QTest::keyClick(sibling, Qt::Key_F6);
    EXPECT_EQ(chords, std::vector<std::string>{"F5"});
    replies[0](true);
    EXPECT_EQ(chords, (std::vector<std::string>{"F5", "F6"}));
}

TEST_F(ForwardingViewTest, TakingTheFocusCallsItsOwner) {
    int calls = 0;
    view->onBecomeFirstResponder = [&] { ++calls; };
    other->setFocus();
    view->setFocus();
    EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace zorvik::paneui
