#include "PaneUI/PaneView/FilterBarView.h"

#include <QApplication>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace zorvik::paneui {
namespace ZORVIK_UNITY_ID {

class FilterBarViewTest : public ::testing::Test {
protected:
    QWidget window;
    FilterBarView* bar = new FilterBarView;
    QLineEdit* before = new QLineEdit;
    std::vector<std::string> changes;
    int dismissals = 0, commits = 0, focuses = 0, backtabs = 0;

    FilterBarViewTest() {
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(before);
        layout->addWidget(bar);
        bar->onPatternChange = [this](const std::string& text) { changes.push_back(text); };
        bar->onDismiss = [this] { ++dismissals; };
        bar->onCommit = [this] { ++commits; };
        bar->onFocus = [this] { ++focuses; };
        bar->show();
        window.show();
        window.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
    }
    void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(&bar->field(), key, modifiers);
        QApplication::processEvents();
    }
    void focusField() {
        bar->field().setFocus(Qt::MouseFocusReason);
        QApplication::processEvents();
    }
};

TEST_F(FilterBarViewTest, KeysOfTheField) {
    struct Case {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        std::optional<bool> backtabAnswer;  // none: no handler
        int dismissals, commits, backtabs;
    };
    const Case cases[] = {
        {Qt::Key_Escape, Qt::NoModifier, std::nullopt, 1, 0, 0},
        {Qt::Key_Return, Qt::NoModifier, std::nullopt, 0, 1, 0},
        {Qt::Key_Tab, Qt::NoModifier, std::nullopt, 0, 1, 0},
        {Qt::Key_Backtab, Qt::ShiftModifier, std::nullopt, 0, 1, 0},
        {Qt::Key_Backtab, Qt::ShiftModifier, true, 0, 0, 1},
        {Qt::Key_Backtab, Qt::ShiftModifier, false, 0, 1, 1},
    };
    for (const Case& c : cases) {
        dismissals = commits = backtabs = 0;
        bar->onBacktab = nullptr;
        if (c.backtabAnswer) {
            bar->onBacktab = [this, answer = *c.backtabAnswer] {
                ++backtabs;
                return answer;
            };
        }
        focusField();
        bar->setPattern("ab");
        press(c.key, c.modifiers);
        EXPECT_EQ(dismissals, c.dismissals) << c.key;
        EXPECT_EQ(commits, c.commits) << c.key;
        EXPECT_EQ(backtabs, c.backtabs) << c.key;
        EXPECT_EQ(bar->field().text(), "ab");  // Escape does not clear the text
        EXPECT_TRUE(bar->field().hasFocus()) << "the key stays with the field";
    }
    QTest::mouseClick(&bar->closeButton(), Qt::LeftButton);
    EXPECT_EQ(dismissals, 1);
}

TEST_F(FilterBarViewTest, TypingReportsTheWholeTextAndFocusOncePerEdit) {
    focusField();
    EXPECT_EQ(focuses, 1);
    for (Qt::Key key : {Qt::Key_A, Qt::Key_B, Qt::Key_C}) press(key);
    EXPECT_EQ(changes, (std::vector<std::string>{"a", "ab", "abc"}));
    press(Qt::Key_Tab);
    EXPECT_EQ(commits, 1);
    EXPECT_EQ(focuses, 1);

    // A pattern from outside reports no change; an equal one leaves the edit alone.
    bar->field().setCursorPosition(1);
    bar->setPattern("abc");
    EXPECT_EQ(bar->field().cursorPosition(), 1);
    bar->setPattern("x");
    EXPECT_EQ(bar->field().text(), "x");
    EXPECT_EQ(changes.size(), 3u);

    // Once the edit ended, the next focus is reported again.
    before->setFocus(Qt::TabFocusReason);
    QApplication::processEvents();
    focusField();
    EXPECT_EQ(focuses, 2);
}

}  // namespace ZORVIK_UNITY_ID
}  // namespace zorvik::paneui
