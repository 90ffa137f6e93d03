#include "AppShell/Sheets/SheetTitleRules.h"
#include "AppShell/Theme/SheetChrome.h"
#include "AppShell/Theme/TooltipSwitch.h"

#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

namespace zorvik::appshell {
namespace ZORVIK_UNITY_ID {

TEST(SheetChrome, NarrowIsAtLeast360WideAndPaddedWideIs640By440WithoutPadding) {
    for (const bool wide : {false, true}) {
        QWidget sheet;
        auto* column = new QVBoxLayout(&sheet);
        auto* content = new QLabel("x", &sheet);
        content->setFixedSize(200, 300);
        column->addWidget(content);
        SheetChrome::apply(sheet, *column, wide);
        sheet.adjustSize();
        if (wide) {
            EXPECT_GE(sheet.width(), 640);
            EXPECT_GE(sheet.height(), 440);
            EXPECT_EQ(column->contentsMargins(), QMargins());
        } else {
            EXPECT_EQ(sheet.width(), 360);
            EXPECT_GT(column->contentsMargins().left(), 0);
        }
    }
}

TEST(TooltipSwitch, TheSharedSwitchGovernsEveryTooltipAndTellsOnlyOnChange) {
    QWidget widget;
    zorvikHelp(&widget, "<b>Ordner</b>");
    EXPECT_FALSE(widget.toolTip().isEmpty());
    int changes = 0;
    auto subscription = TooltipSwitch::shared().observe([&] { ++changes; });
    TooltipSwitch::shared().setEnabled(false);
    EXPECT_TRUE(widget.toolTip().isEmpty());
    EXPECT_TRUE(zorvikHelpText("Ziel").isEmpty());
    TooltipSwitch::shared().setEnabled(false);
    TooltipSwitch::shared().setEnabled(true);
    EXPECT_FALSE(widget.toolTip().isEmpty());
    EXPECT_EQ(changes, 2);
}

TEST(SheetTitleRules, SentencesAndTheSummaryLabel) {
    using Purpose = commands::NameRequest::Purpose;
    EXPECT_EQ(SheetTitleRules::conflictSentence(1), "1 Eintrag braucht eine Entscheidung — die Empfehlung ist vorbelegt.");
    EXPECT_EQ(SheetTitleRules::conflictSentence(0), "0 Einträge brauchen eine Entscheidung — die Empfehlung ist vorbelegt.");
    EXPECT_EQ(SheetTitleRules::conflictSentence(2), "2 Einträge brauchen eine Entscheidung — die Empfehlung ist vorbelegt.");
    EXPECT_EQ(SheetTitleRules::nameSentence(Purpose::newFile), "Die neue Datei entsteht auf der aktiven Seite.");
    EXPECT_EQ(SheetTitleRules::summaryAccessibilityLabel(false, false), "Erledigt");
    EXPECT_EQ(SheetTitleRules::summaryAccessibilityLabel(true, false), "Warnung");
    EXPECT_EQ(SheetTitleRules::summaryAccessibilityLabel(false, true), "Warnung");
    EXPECT_EQ(SheetTitleRules::summaryAccessibilityLabel(true, true), "Warnung");
}

}  // namespace ZORVIK_UNITY_ID
}  // namespace zorvik::appshell
