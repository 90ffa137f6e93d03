#include "PaneUI/Prompters/ArchivePasswordPrompter.h"

#include "PaneUI/Prompters/PromptParts.h"
#include "PaneUI/Support/DialogTesting.h"
#include "PaneUI/Support/Screenshots.h"

#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace zorvik::paneui {
namespace ZORVIK_UNITY_ID {

using namespace paneui::testing;
using commands::ArchivePasswordCheck;

// A check the test answers by hand: it records each text and keeps the answer for later.
struct HandCheck {
    std::vector<std::string> texts;
    std::function<void(ArchivePasswordCheck)> pending;
    std::stop_token stop;

    commands::ArchivePasswordPrompting::Check make() {
        return [this](std::string_view typed, std::stop_token token, std::function<void(ArchivePasswordCheck)> answer) {
            texts.emplace_back(typed);
            stop = token;
            pending = std::move(answer);
        };
    }
    void answer(ArchivePasswordCheck result) { std::exchange(pending, nullptr)(result); }
};

commands::ArchivePasswordRequest request() {
    return {.title = "Passwort für „<b>a</b>.zip“",
            .message = "Einträge in „a.zip“ sind verschlüsselt. Geben Sie das Passwort ein.",
            .archiveName = "a.zip", .entryName = "x", .isAnotherPassword = false};
}

struct PasswordPrompt {
    ParentWindow window;
    HandCheck check;
    ArchivePasswordPrompter prompter{[this] { return &window.window; }};
    std::vector<bool> results;
    ArchivePasswordSheet* sheet = nullptr;

    PasswordPrompt() {
        prompter.askPassword(request(), check.make(), [this](bool unlocked) { results.push_back(unlocked); });
        sheet = prompter.sheet();
        EXPECT_TRUE(sheet && showSheet(*sheet));
    }
    void type(const char* text) {
        sheet->field()->setFocus();
        QTest::keyClicks(sheet->field(), text);
    }
};

TEST(ArchivePasswordSheet, AWrongPasswordThenTheRightOne) {
    PasswordPrompt prompt;
    ArchivePasswordSheet& sheet = *prompt.sheet;
    EXPECT_EQ(sheet.objectName(), "archive.passwordSheet");
    EXPECT_EQ(sheet.width(), ArchivePasswordSheet::sheetWidth);
    EXPECT_EQ(sheet.windowModality(), Qt::WindowModal);
    EXPECT_EQ(sheet.titleLabel()->text(), "Passwort für „<b>a</b>.zip“");
    EXPECT_EQ(sheet.titleLabel()->textFormat(), Qt::PlainText);
    EXPECT_EQ(sheet.field()->echoMode(), QLineEdit::Password);
    EXPECT_FALSE(sheet.field()->dragEnabled());

    prompt.type("falsch");
    press(sheet, Qt::Key_Return);
    EXPECT_EQ(prompt.check.texts, std::vector<std::string>{"falsch"});
    EXPECT_EQ(sheet.field()->text(), "");
    EXPECT_FALSE(sheet.field()->isUndoAvailable());
    EXPECT_FALSE(sheet.unlockButton()->isEnabled());
    EXPECT_TRUE(sheet.isChecking());

    // While the check runs, Return and the button do nothing; the new text waits in the field.
    prompt.type("neu");
    press(sheet, Qt::Key_Return);
    sheet.unlockPressed();
    EXPECT_EQ(prompt.check.texts.size(), 1u);
    EXPECT_EQ(sheet.field()->text(), "neu");

    prompt.check.answer(ArchivePasswordCheck::wrong);
    EXPECT_TRUE(sheet.statusLabel()->isVisible());
    EXPECT_EQ(sheet.statusLabel()->text(), "Passwort falsch");
    EXPECT_TRUE(sheet.unlockButton()->isEnabled());
    EXPECT_TRUE(sheet.field()->hasFocus());
    EXPECT_TRUE(saveScreenshot(sheet, "prompt-archive-password-wrong"));

    sheet.field()->clear();
    prompt.type("richtig");
    press(sheet, Qt::Key_Return);
    EXPECT_TRUE(sheet.statusLabel()->isVisible());
    prompt.check.answer(ArchivePasswordCheck::right);
    EXPECT_EQ(prompt.results, std::vector<bool>{true});
    EXPECT_FALSE(sheet.isVisible());
    EXPECT_EQ(sheet.field()->text(), "");
}

TEST(ArchivePasswordSheet, EscapeDuringACheckAnswersFalseAndTheLateResultChangesNothing) {
    PasswordPrompt prompt;
    prompt.type("geheim");
    press(*prompt.sheet, Qt::Key_Return);
    ASSERT_TRUE(prompt.check.pending);
    press(*prompt.sheet, Qt::Key_Escape);
    EXPECT_EQ(prompt.results, std::vector<bool>{false});
    EXPECT_TRUE(prompt.check.stop.stop_requested());
    QCoreApplication::processEvents();
    prompt.check.answer(ArchivePasswordCheck::right);
    EXPECT_EQ(prompt.results, std::vector<bool>{false});
}

TEST(ArchivePasswordSheet, EmptyReturnDoesNothingAndStopClosesWithFalse) {
    PasswordPrompt prompt;
    press(*prompt.sheet, Qt::Key_Return);
    EXPECT_TRUE(prompt.check.texts.empty());
    EXPECT_TRUE(prompt.sheet->isVisible());
    EXPECT_TRUE(prompt.sheet->statusLabel()->isHidden());
    prompt.type("x");
    prompt.sheet->unlockButton()->click();
    prompt.check.answer(ArchivePasswordCheck::stop);
    EXPECT_EQ(prompt.results, std::vector<bool>{false});
}

TEST(ArchivePasswordSheet, NoWindowNoSheet) {
    ArchivePasswordPrompter prompter([] { return static_cast<QWidget*>(nullptr); });
    HandCheck check;
    std::vector<bool> results;
    prompter.askPassword(request(), check.make(), [&](bool unlocked) { results.push_back(unlocked); });
    EXPECT_EQ(results, std::vector<bool>{false});
    EXPECT_EQ(prompter.sheet(), nullptr);
}

}  // namespace ZORVIK_UNITY_ID
}  // namespace zorvik::paneui
