#include "AppShell/Sheets/ConfirmSheetModel.h"
#include "AppShell/Sheets/ConfirmSheetView.h"

#include "AppShell/Support/SheetTesting.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace zorvik::appshell {
namespace ZORVIK_UNITY_ID {

using namespace appshell::testing;

struct ConfirmSheet {
    ParentWindow parent;
    std::shared_ptr<ConfirmSheetModel> model;
    std::vector<bool> answers;
    std::unique_ptr<ConfirmSheetView> view;

    explicit ConfirmSheet(commands::ConfirmRequest request)
        : model(std::make_shared<ConfirmSheetModel>(request)) {
        model->onFinish = [this](bool answer) { answers.push_back(answer); };
        view = std::make_unique<ConfirmSheetView>(model, &parent.window);
        EXPECT_TRUE(showSheet(*view));
    }
};

commands::ConfirmRequest question() {
    return {.title = "Papierkorb leeren?", .message = "Die Einträge lassen sich nicht zurückholen.", .destructive = true,
            .proceedTitle = std::nullopt, .showsCancelKey = true};
}

TEST(ConfirmSheet, ReturnCancelsCtrlReturnProceedsEscapeCancels) {
    struct Case {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        bool answer;
    };
    for (const Case& c : {Case{Qt::Key_Return, Qt::NoModifier, false}, Case{Qt::Key_Return, Qt::ControlModifier, true},
                          Case{Qt::Key_Enter, Qt::ControlModifier | Qt::KeypadModifier, true},
                          Case{Qt::Key_Escape, Qt::NoModifier, false}}) {
        ConfirmSheet sheet(question());
        press(*sheet.view, c.key, c.modifiers);
        EXPECT_EQ(sheet.answers, std::vector<bool>{c.answer}) << c.key << " " << c.modifiers.toInt();
    }
}

TEST(ConfirmSheet, AnswersOnceWhateverFollows) {
    ConfirmSheet sheet(question());
    QTest::mouseClick(sheet.view->proceedButton(), Qt::LeftButton);
    press(*sheet.view, Qt::Key_Escape);
    press(*sheet.view, Qt::Key_Return);
    QTest::mouseClick(sheet.view->cancelButton(), Qt::LeftButton);
    EXPECT_EQ(sheet.answers, std::vector<bool>{true});
}

TEST(ConfirmSheet, ButtonsFollowTheTitleWhenThereIsNoMessage) {
    commands::ConfirmRequest request{.title = "Fortsetzen?", .message = "", .destructive = false,
                                     .proceedTitle = std::nullopt, .showsCancelKey = false};
    ConfirmSheet sheet(request);
    EXPECT_EQ(sheet.view->messageLabel(), nullptr);
    EXPECT_EQ(sheet.view->proceedButton()->title(), "Fortfahren");
    EXPECT_EQ(sheet.view->proceedButton()->hint(), "Strg+Eingabe");
    EXPECT_EQ(sheet.view->proceedButton()->accessibleName(), "Fortfahren");
    EXPECT_EQ(sheet.view->cancelButton()->hint(), "");
    EXPECT_FALSE(sheet.view->proceedButton()->isDestructive());
    EXPECT_EQ(sheet.view->cancelButton()->geometry().top() - sheet.view->titleLabel()->geometry().bottom() - 1, 12);
    // The cancel button stands rightmost.
    EXPECT_GT(sheet.view->cancelButton()->x(), sheet.view->proceedButton()->x());
    EXPECT_GE(sheet.view->width(), 360);
    // Return still cancels without the hint.
    press(*sheet.view, Qt::Key_Return);
    EXPECT_EQ(sheet.answers, std::vector<bool>{false});
}

TEST(ConfirmSheet, ShowsItsTextsAsTheyStand) {
    commands::ConfirmRequest request = question();
    request.title = "<b>a&b</b>";
    request.proceedTitle = "Löschen & weg";
    ConfirmSheet sheet(request);
    EXPECT_EQ(sheet.view->titleLabel()->textFormat(), Qt::PlainText);
    EXPECT_EQ(sheet.view->titleLabel()->text(), "<b>a&b</b>");
    ASSERT_NE(sheet.view->messageLabel(), nullptr);
    EXPECT_EQ(sheet.view->proceedButton()->title(), "Löschen & weg");
    EXPECT_TRUE(sheet.view->proceedButton()->isDestructive());
    EXPECT_EQ(sheet.view->cancelButton()->hint(), "Eingabe");
}

TEST(ConfirmSheet, Pictures) {
    inBothLooks([](const QString& suffix) {
        ConfirmSheet sheet(question());
        EXPECT_TRUE(saveSheetPicture(*sheet.view, "confirm" + suffix));
    });
}

}  // namespace ZORVIK_UNITY_ID
}  // namespace zorvik::appshell
