// The application's German locale on a machine whose locale is C: numbers, dates and Qt's own
// dialogs in German.

#include "LocalFS/Support/ChildProcess.h"
#include "PaneUI/Editor/Compare/EditorConflictCompare.h"
#include "PaneUI/Themes/ApplicationLocale.h"

#include "Commands/Keymap/Keymap.h"
#include "FileKitCore/Paths/FileItem.h"

#include <QDate>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace zorvik::paneui {
namespace ZORVIK_UNITY_ID {

QStringList labelTexts(const QWidget& widget) {
    QStringList texts;
    for (const QLabel* label : widget.findChildren<QLabel*>()) texts << label->text();
    for (const QPushButton* button : widget.findChildren<QPushButton*>()) texts << button->text();
    return texts;
}

TEST(ApplicationLocale, DatesNumbersAndQtsDialogsAreGermanOnAMachineWithTheLocaleC) {
    localfs::writetests::runInFreshProcess(
        [] {
            ASSERT_EQ(QLocale::system().language(), QLocale::C) << "LANG=C did not reach the process";
            EXPECT_TRUE(installApplicationLocale());
            EXPECT_EQ(applicationLocale().name(), QStringLiteral("de_DE"));
            const QLocale locale;
            EXPECT_EQ(locale.toString(1234567.5, 'f', 1), QStringLiteral("1.234.567,5"));
            EXPECT_EQ(locale.toString(QDate(2026, 12, 30), QStringLiteral("d. MMMM yyyy")), QStringLiteral("30. Dezember 2026"));

            // The date of the file in a save conflict.
            const auto config = EditorConflictCompare::config("notes.txt", true, filekitcore::FileTimestamp{1'798'625'409, 0},
                                                              EditorLocationLabel::local(), std::nullopt,
                                                              commands::Keymap::builtInPreset());
            EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d\\d\\.\\d\\d\\.\\d\\d \\d\\d:\\d\\d$"))
                            .match(QString::fromStdString(config.rightDetail))
                            .hasMatch())
                << config.rightDetail;

            // Qt's own save dialog.
            QFileDialog dialog;
            dialog.setOption(QFileDialog::DontUseNativeDialog, true);
            dialog.setAcceptMode(QFileDialog::AcceptSave);
            const QStringList texts = labelTexts(dialog);
            EXPECT_TRUE(texts.contains(QStringLiteral("Abbrechen"))) << texts.join(u'|').toStdString();
            for (const char* english : {"Cancel", "&Save", "Save", "Look in:", "File &name:", "File name:"})
                EXPECT_FALSE(texts.contains(QString::fromLatin1(english))) << english;
            EXPECT_NE(dialog.windowTitle(), QStringLiteral("Save As"));
        },
        std::chrono::seconds(60), {"LANG=C", "LC_ALL=C", "LANGUAGE="});
}

}  // namespace ZORVIK_UNITY_ID
}  // namespace zorvik::paneui
