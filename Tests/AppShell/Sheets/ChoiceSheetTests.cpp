#include "AppShell/Sheets/ChoiceSheetModel.h"
#include "AppShell/Sheets/ChoiceSheetView.h"

#include "AppShell/Support/SheetTesting.h"

#include <QLayout>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace zorvik::appshell {
namespace ZORVIK_UNITY_ID {

using namespace appshell::testing;
using Key = ChoiceButton::Key;

struct ChoiceSheet {
    ParentWindow parent;
    std::shared_ptr<ChoiceSheetModel> model;
    std::vector<std::string> answers;
    std::unique_ptr<ChoiceSheetView> view;

    explicit ChoiceSheet(ChoiceRequest request) : model(std::make_shared<ChoiceSheetModel>(std::move(request))) {
        model->onFinish = [this](const std::string& answer) { answers.push_back(answer); };
        view = std::make_unique<ChoiceSheetView>(model, &parent.window);
        EXPECT_TRUE(showSheet(*view));
    }
    SheetButton* button(const char* id) const {
        return view->findChild<SheetButton*>(QStringLiteral("zorv.sheet.choice.") + id);
    }
};

ChoiceRequest unsavedQuestion() {
    return {.title = "Änderungen sichern?",
            .message = "Das Dokument hat ungesicherte Änderungen.",
            .buttons = {{"discard", "Verwerfen", true, Key::none},
                        {"cancel", "Abbrechen", false, Key::defaultAction},
                        {"save", "Sichern", false, Key::proceed}},
            .cancelID = "cancel"};
}

TEST(ChoiceSheet, KeysAnswerWithTheirButtonAndShowTheirHints) {
    struct Case {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        std::string answer;
    };
    for (const Case& c : {Case{Qt::Key_Return, Qt::NoModifier, "cancel"}, Case{Qt::Key_Return, Qt::ControlModifier, "save"},
                          Case{Qt::Key_Escape, Qt::NoModifier, "cancel"}}) {
        ChoiceSheet sheet(unsavedQuestion());
        press(*sheet.view, c.key, c.modifiers);
        EXPECT_EQ(sheet.answers, std::vector<std::string>{c.answer});
    }
    ChoiceSheet sheet(unsavedQuestion());
    ASSERT_NE(sheet.button("discard"), nullptr);
    EXPECT_EQ(sheet.button("discard")->hint(), "");
    EXPECT_EQ(sheet.button("cancel")->hint(), "Eingabe");
    EXPECT_EQ(sheet.button("save")->hint(), "Strg+Eingabe");
    EXPECT_EQ(sheet.button("save")->accessibleName(), "Sichern");
    QTest::mouseClick(sheet.button("discard"), Qt::LeftButton);
    press(*sheet.view, Qt::Key_Escape);
    EXPECT_EQ(sheet.answers, std::vector<std::string>{"discard"});
}

// A message that wraps, so that the sheet is wider than its buttons.
ChoiceRequest roomyQuestion() {
    ChoiceRequest request = unsavedQuestion();
    for (int i = 0; i < 4; ++i) request.message += " Die Änderungen gehen sonst verloren.";
    return request;
}

TEST(ChoiceSheet, DestructiveAnswersStandAtTheLeftEdgeTheOthersAtTheRight) {
    ChoiceSheet mixed(roomyQuestion());
    const QMargins margins = mixed.view->layout()->contentsMargins();
    EXPECT_EQ(mixed.button("discard")->x(), margins.left());
    EXPECT_EQ(mixed.button("save")->geometry().right() + 1, mixed.view->width() - margins.right());
    EXPECT_GT(mixed.button("cancel")->x() - mixed.button("discard")->geometry().right(), 20);

    ChoiceRequest allDestructive = roomyQuestion();
    for (ChoiceButton& b : allDestructive.buttons) b.isDestructive = true;
    ChoiceSheet left(allDestructive);
    EXPECT_EQ(left.button("discard")->x(), margins.left());
    EXPECT_LT(left.button("save")->geometry().right() + 1, left.view->width() - margins.right());
}

TEST(ChoiceSheet, LongTitlesWrapAtReadingWidthShortOnesKeepTheirWidth) {
    ChoiceRequest request = unsavedQuestion();
    request.title.clear();
    for (int i = 0; i < 6; ++i) request.title += "Dieser Satz ist lang genug, um umzubrechen. ";
    ChoiceSheet longTitle(request);
    QLabel* title = longTitle.view->titleLabel();
    EXPECT_LE(title->sizeHint().width(), 420 + 1);
    EXPECT_GE(title->height(), 2 * title->fontMetrics().lineSpacing());
    EXPECT_LE(longTitle.view->width(), 420 + longTitle.view->layout()->contentsMargins().left() +
                                           longTitle.view->layout()->contentsMargins().right() + 2);

    ChoiceSheet shortTitle(unsavedQuestion());
    QLabel* shortLabel = shortTitle.view->titleLabel();
    const int oneLine = shortLabel->fontMetrics().horizontalAdvance(shortLabel->text());
    EXPECT_LT(shortLabel->sizeHint().width(), 420);
    EXPECT_NEAR(shortLabel->sizeHint().width(), oneLine, 3);
    EXPECT_LT(shortLabel->height(), 2 * shortLabel->fontMetrics().lineSpacing());
}

TEST(ChoiceSheet, WithoutButtonsEscapeAnswersTheCancelIdentifierOnce) {
    ChoiceSheet sheet({.title = "Warten?", .message = "", .buttons = {}, .cancelID = "gone"});
    EXPECT_EQ(sheet.view->messageLabel(), nullptr);
    press(*sheet.view, Qt::Key_Return);
    EXPECT_TRUE(sheet.answers.empty());
    press(*sheet.view, Qt::Key_Escape);
    press(*sheet.view, Qt::Key_Escape);
    EXPECT_EQ(sheet.answers, std::vector<std::string>{"gone"});
}

TEST(ChoiceSheet, Pictures) {
    inBothLooks([](const QString& suffix) {
        ChoiceSheet sheet(unsavedQuestion());
        EXPECT_TRUE(saveSheetPicture(*sheet.view, "choice" + suffix));
    });
}

}  // namespace ZORVIK_UNITY_ID
}  // namespace zorvik::appshell
