#include "AppShell/Sheets/NameSheetModel.h"
#include "AppShell/Sheets/NameSheetView.h"
#include "AppShell/Sheets/PatternSheetModel.h"
#include "AppShell/Sheets/PatternSheetView.h"

#include "AppShell/Support/SheetTesting.h"

#include <QCheckBox>
#include <QLineEdit>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zorvik::appshell {
namespace ZORVIK_UNITY_ID {

using namespace appshell::testing;
using Purpose = NameSheetModel::Purpose;

std::string repeated(const std::string& piece, int times) {
    std::string text;
    for (int i = 0; i < times; ++i) text += piece;
    return text;
}

TEST(NameSheetModel, AcceptsNamesAFileSystemTakesAndAnswersThemTrimmed) {
    struct Case {
        std::string name;
        bool valid;
    };
    const std::vector<Case> cases{
        {"  Bericht.txt \n", true},
        {"", false},
        {" \t ", false},
        {".", false},
        {"..", false},
        {"a/b", false},
        {std::string("a\0b", 3), false},
        {".zorv-x", false},
        {".profile", true},
        {".zorvx", true},
        {std::string(255, 'n'), true},
        {std::string(256, 'n'), false},
        {repeated("\xF0\x9F\x98\x80", 63), true},    // 126 UTF-16 units, 252 bytes
        {repeated("\xF0\x9F\x98\x80", 128), false},  // 256 UTF-16 units
        {repeated("\xC3\xA4", 127), true},           // 254 bytes
        {repeated("\xC3\xA4", 200), false},          // 200 units but 400 bytes: too long for Linux
        {"\xE3\x80\x80Name\xC2\xA0", true},          // ideographic and no-break spaces are trimmed
    };
    for (const Case& c : cases) {
        NameSheetModel model("Neuer Ordner", "", Purpose::newFolder);
        model.setName(c.name);
        EXPECT_EQ(model.isValid(), c.valid) << c.name;
    }
    NameSheetModel model("Umbenennen", "alt");
    EXPECT_EQ(model.purpose, Purpose::rename);
    std::vector<std::optional<std::string>> answers;
    model.onFinish = [&](std::optional<std::string> answer) { answers.push_back(std::move(answer)); };
    model.setName("\xE3\x80\x80 neu.txt \n");
    model.confirm();
    model.cancel();
    EXPECT_EQ(answers, (std::vector<std::optional<std::string>>{"neu.txt"}));
}

struct NameSheet {
    ParentWindow parent;
    std::shared_ptr<NameSheetModel> model;
    std::vector<std::optional<std::string>> answers;
    std::unique_ptr<NameSheetView> view;

    NameSheet(std::string title, std::string initial, Purpose purpose)
        : model(std::make_shared<NameSheetModel>(std::move(title), std::move(initial), purpose)) {
        model->onFinish = [this](std::optional<std::string> answer) { answers.push_back(std::move(answer)); };
        view = std::make_unique<NameSheetView>(model, &parent.window);
        EXPECT_TRUE(showSheet(*view));
        QCoreApplication::processEvents();
    }
};

TEST(NameSheet, NewFileSelectsTheBaseNameOnceAndTypingKeepsTheExtension) {
    NameSheet sheet("Neue Datei", "Neue Datei.txt", Purpose::newFile);
    QLineEdit* field = sheet.view->nameField();
    EXPECT_TRUE(field->hasFocus());
    EXPECT_TRUE(QTest::qWaitFor([&] { return sheet.view->initialSelectionApplied(); }));
    EXPECT_EQ(field->selectedText(), "Neue Datei");
    QTest::keyClicks(field, "Liste");
    EXPECT_EQ(sheet.model->name(), "Liste.txt");

    // Away and back with the proposal restored: the base name is not selected a second time.
    field->selectAll();
    QTest::keyClicks(field, "Neue Datei.txt");
    sheet.view->cancelButton()->setFocus(Qt::TabFocusReason);
    field->setFocus(Qt::MouseFocusReason);
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(field->selectedText(), "");
    EXPECT_TRUE(sheet.answers.empty());
}

TEST(NameSheet, OkAndReturnWaitForAValidNameAndAnswerOnce) {
    NameSheet sheet("Neuer Ordner", "", Purpose::newFolder);
    EXPECT_EQ(sheet.view->titleView()->symbolLabel()->objectName(), "folder.badge.plus");
    EXPECT_FALSE(sheet.view->okButton()->isEnabled());
    press(*sheet.view, Qt::Key_Return);
    EXPECT_TRUE(sheet.answers.empty());
    QTest::keyClicks(sheet.view->nameField(), " Fotos ");
    EXPECT_TRUE(sheet.view->okButton()->isEnabled());
    press(*sheet.view, Qt::Key_Return);
    QTest::mouseClick(sheet.view->okButton(), Qt::LeftButton);
    press(*sheet.view, Qt::Key_Escape);
    EXPECT_EQ(sheet.answers, (std::vector<std::optional<std::string>>{"Fotos"}));
}

TEST(NameSheet, TooLongNameCannotBeConfirmedAndEscapeCancels) {
    NameSheet sheet("Umbenennen", std::string(255, 'a'), Purpose::rename);
    EXPECT_TRUE(sheet.view->okButton()->isEnabled());
    sheet.view->nameField()->end(false);
    QTest::keyClicks(sheet.view->nameField(), "a");
    EXPECT_FALSE(sheet.view->okButton()->isEnabled());
    press(*sheet.view, Qt::Key_Return);
    EXPECT_TRUE(sheet.answers.empty());
    press(*sheet.view, Qt::Key_Escape);
    EXPECT_EQ(sheet.answers, (std::vector<std::optional<std::string>>{std::nullopt}));
}

struct PatternSheet {
    ParentWindow parent;
    std::shared_ptr<PatternSheetModel> model;
    std::vector<std::optional<commands::PatternAnswer>> answers;
    std::unique_ptr<PatternSheetView> view;

    explicit PatternSheet(bool adding) : model(std::make_shared<PatternSheetModel>(adding)) {
        model->onFinish = [this](std::optional<commands::PatternAnswer> answer) { answers.push_back(std::move(answer)); };
        view = std::make_unique<PatternSheetView>(model, &parent.window);
        EXPECT_TRUE(showSheet(*view));
    }
};

TEST(PatternSheet, BlankIsRefusedBlanksAroundAPatternAreKept) {
    PatternSheet sheet(true);
    EXPECT_EQ(sheet.view->titleLabel()->text(), "Nach Muster markieren");
    EXPECT_EQ(sheet.view->confirmButton()->title(), "Markieren");
    QTest::keyClicks(sheet.view->patternField(), "   ");
    EXPECT_FALSE(sheet.view->confirmButton()->isEnabled());
    press(*sheet.view, Qt::Key_Return);
    EXPECT_TRUE(sheet.answers.empty());
    EXPECT_TRUE(sheet.view->isVisible());
    QTest::keyClicks(sheet.view->patternField(), "*.txt ");
    QTest::mouseClick(sheet.view->foldersBox(), Qt::LeftButton, Qt::NoModifier,
                      QPoint(6, sheet.view->foldersBox()->height() / 2));
    press(*sheet.view, Qt::Key_Return);
    QTest::mouseClick(sheet.view->confirmButton(), Qt::LeftButton);
    ASSERT_EQ(sheet.answers.size(), 1u);
    EXPECT_EQ(sheet.answers[0], (commands::PatternAnswer{"   *.txt ", true}));
}

TEST(PatternSheet, UnmarkingStartsEmptyWithFoldersOffAndEscapeCancelsOnce) {
    PatternSheet sheet(false);
    EXPECT_EQ(sheet.view->titleLabel()->text(), "Nach Muster demarkieren");
    EXPECT_EQ(sheet.view->confirmButton()->title(), "Demarkieren");
    EXPECT_FALSE(sheet.view->foldersBox()->isChecked());
    EXPECT_TRUE(sheet.view->patternField()->text().isEmpty());
    press(*sheet.view, Qt::Key_Escape);
    QTest::mouseClick(sheet.view->cancelButton(), Qt::LeftButton);
    EXPECT_EQ(sheet.answers, (std::vector<std::optional<commands::PatternAnswer>>{std::nullopt}));
}

TEST(NameAndPatternSheets, Pictures) {
    inBothLooks([](const QString& suffix) {
        NameSheet name("Neue Datei", "Neue Datei.txt", Purpose::newFile);
        EXPECT_TRUE(QTest::qWaitFor([&] { return name.view->initialSelectionApplied(); }));
        EXPECT_TRUE(saveSheetPicture(*name.view, "name" + suffix));
        PatternSheet pattern(true);
        QTest::keyClicks(pattern.view->patternField(), "*.jpg");
        EXPECT_TRUE(saveSheetPicture(*pattern.view, "pattern" + suffix));
    });
}

}  // namespace ZORVIK_UNITY_ID
}  // namespace zorvik::appshell
