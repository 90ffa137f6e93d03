#include "PaneUI/Prompters/SaveAsZipPrompter.h"

#include "PaneUI/Prompters/PromptParts.h"
#include "PaneUI/Support/DialogTesting.h"
#include "PaneUI/Support/Screenshots.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace zorvik::paneui {
namespace ZORVIK_UNITY_ID {

using namespace paneui::testing;
using commands::SaveAsZipAnswer;
using commands::SaveAsZipRequest;
using Role = SaveAsZipRequest::Target::Role;

SaveAsZipRequest twoTargets(std::string firstName = "Bilder.zip", std::int64_t hidden = 0) {
    return {.targets = {{.role = Role::otherSide, .folder = filekitcore::FSPath::local("/home/u/rechts"),
                         .suggestedName = std::move(firstName)},
                        {.role = Role::filesFolder, .folder = filekitcore::FSPath::local("/home/u/links"),
                         .suggestedName = "Bilder-2.zip"}},
            .itemCount = 3,
            .hiddenCount = hidden};
}

struct ZipPrompt {
    ParentWindow window;
    SaveAsZipPrompter prompter{[this] { return &window.window; }};
    std::vector<std::optional<SaveAsZipAnswer>> answers;
    SaveAsZipSheet* sheet = nullptr;

    explicit ZipPrompt(SaveAsZipRequest request = twoTargets()) {
        prompter.askSaveAsZip(request, [this](std::optional<SaveAsZipAnswer> a) { answers.push_back(std::move(a)); });
        sheet = prompter.sheet();
        EXPECT_TRUE(sheet && showSheet(*sheet));
    }
    void protect(const QString& password, const QString& repeat) {
        if (!sheet->protectSwitch()->isChecked()) sheet->protectSwitch()->click();
        sheet->passwordField()->setText(password);
        sheet->repeatField()->setText(repeat);
    }
};

TEST(SaveAsZipSheet, OpensWithTheFirstTargetAndItsStemSelected) {
    ZipPrompt prompt(twoTargets("Bilder.ZIP", 2));
    SaveAsZipSheet& sheet = *prompt.sheet;
    EXPECT_EQ(sheet.objectName(), "archive.saveAsZipSheet");
    EXPECT_EQ(sheet.width(), SaveAsZipSheet::sheetWidth);
    EXPECT_EQ(sheet.nameField()->text(), "Bilder.ZIP");
    EXPECT_EQ(sheet.nameField()->selectedText(), "Bilder");
    EXPECT_EQ(sheet.targetPopup()->count(), 2);
    EXPECT_EQ(sheet.targetPopup()->itemText(0), "Gegenseite: /home/u/rechts");
    EXPECT_EQ(sheet.targetPopup()->itemText(1), "Ordner der Dateien: /home/u/links");
    EXPECT_EQ(sheet.hiddenLabel()->text(), "Versteckte Einträge im ZIP (etwa .env oder .git): 2");
    EXPECT_TRUE(sheet.passwordField()->isHidden());
    EXPECT_EQ(sheet.nameLabel()->width(), sheet.targetLabel()->width());
    EXPECT_EQ(sheet.nameField()->x(), sheet.targetPopup()->x());
    EXPECT_TRUE(saveScreenshot(sheet, "prompt-save-as-zip"));
    sheet.protectSwitch()->click();
    EXPECT_TRUE(sheet.passwordField()->hasFocus());
    EXPECT_TRUE(sheet.encryptionNote()->text().endsWith("Unter Linux öffnet sie etwa 7-Zip; das übliche unzip kann es nicht."));
    EXPECT_TRUE(saveScreenshot(sheet, "prompt-save-as-zip-password"));

    ZipPrompt plain(twoTargets("Bilder"));
    EXPECT_EQ(plain.sheet->nameField()->selectedText(), "Bilder");
    EXPECT_TRUE(plain.sheet->hiddenLabel()->isHidden());
}

TEST(SaveAsZipSheet, PasswordsMatchByteForByte) {
    ZipPrompt prompt;
    SaveAsZipSheet& sheet = *prompt.sheet;
    prompt.protect("geheim", "");
    EXPECT_FALSE(sheet.saveButton()->isEnabled());
    EXPECT_TRUE(sheet.mismatchLabel()->isHidden());
    prompt.protect("geheim", "geheix");
    EXPECT_TRUE(sheet.mismatchLabel()->isVisible());
    EXPECT_FALSE(sheet.saveButton()->isEnabled());
    prompt.protect("geheim", "geheim");
    EXPECT_TRUE(sheet.mismatchLabel()->isHidden());
    EXPECT_TRUE(sheet.saveButton()->isEnabled());
    // "ä" precomposed against "a" with a combining diaeresis.
    prompt.protect(QString::fromUtf8("\xc3\xa4"), QString::fromUtf8("a\xcc\x88"));
    EXPECT_FALSE(sheet.passwordsMatch());
    EXPECT_FALSE(sheet.saveButton()->isEnabled());
}

TEST(SaveAsZipSheet, TheZipCryptoWarningNeedsALetterBeyondASCII) {
    ZipPrompt prompt;
    SaveAsZipSheet& sheet = *prompt.sheet;
    prompt.protect("ä", "ä");
    EXPECT_TRUE(sheet.zipCryptoWarningLabel()->isHidden());
    sheet.encryptionPopup()->setCurrentIndex(1);
    EXPECT_TRUE(sheet.zipCryptoWarningLabel()->isVisible());
    EXPECT_TRUE(sheet.encryptionNote()->text().startsWith("Schwache Verschlüsselung."));
    EXPECT_TRUE(sheet.saveButton()->isEnabled());
    EXPECT_TRUE(saveScreenshot(sheet, "prompt-save-as-zip-zipcrypto"));
    prompt.protect("a b!~", "a b!~");
    EXPECT_TRUE(sheet.zipCryptoWarningLabel()->isHidden());
    prompt.protect("straße", "straße");
    EXPECT_TRUE(sheet.zipCryptoWarningLabel()->isVisible());
}

TEST(SaveAsZipSheet, ATargetSwitchReplacesOnlyASuggestedName) {
    ZipPrompt prompt;
    SaveAsZipSheet& sheet = *prompt.sheet;
    sheet.targetPopup()->setCurrentIndex(1);
    EXPECT_EQ(sheet.nameField()->text(), "Bilder-2.zip");
    sheet.targetPopup()->setCurrentIndex(0);
    EXPECT_EQ(sheet.nameField()->text(), "Bilder.zip");
    sheet.nameField()->setText("Meins.zip");
    sheet.targetPopup()->setCurrentIndex(1);
    EXPECT_EQ(sheet.nameField()->text(), "Meins.zip");
    sheet.nameField()->setText("  \t ");
    EXPECT_FALSE(sheet.saveButton()->isEnabled());
    press(sheet, Qt::Key_Return);
    EXPECT_TRUE(prompt.answers.empty());
    sheet.nameField()->setText(" x ");
    press(sheet, Qt::Key_Return);
    ASSERT_EQ(prompt.answers.size(), 1u);
    ASSERT_TRUE(prompt.answers[0].has_value());
    EXPECT_EQ(prompt.answers[0]->name, " x ");
    EXPECT_EQ(prompt.answers[0]->target, 1u);
    EXPECT_FALSE(prompt.answers[0]->wantsPassword);
    EXPECT_FALSE(prompt.answers[0]->protection.has_value());
}

TEST(SaveAsZipSheet, PasswordFieldsAreEmptyAfterSaveCancelAndUnticking) {
    {
        ZipPrompt prompt;
        prompt.protect("geheim", "geheim");
        prompt.sheet->encryptionPopup()->setCurrentIndex(1);
        prompt.sheet->saveButton()->click();
        EXPECT_EQ(prompt.sheet->passwordField()->text(), "");
        EXPECT_EQ(prompt.sheet->repeatField()->text(), "");
        EXPECT_FALSE(prompt.sheet->passwordField()->isUndoAvailable());
        ASSERT_EQ(prompt.answers.size(), 1u);
        const SaveAsZipAnswer& answer = *prompt.answers[0];
        EXPECT_TRUE(answer.wantsPassword);
        ASSERT_TRUE(answer.protection.has_value());
        EXPECT_EQ(answer.protection->encryption, archivefs::ZipEncryption::zipCrypto);
        EXPECT_EQ(std::string_view(reinterpret_cast<const char*>(answer.protection->passphrase->storage()),
                                   answer.protection->passphrase->count()),
                  "geheim");
        EXPECT_FALSE(prompt.sheet->isVisible());
    }
    {
        ZipPrompt prompt;
        prompt.protect("geheim", "geheim");
        press(*prompt.sheet, Qt::Key_Escape);
        EXPECT_EQ(prompt.sheet->passwordField()->text(), "");
        EXPECT_EQ(prompt.sheet->repeatField()->text(), "");
        ASSERT_EQ(prompt.answers.size(), 1u);
        EXPECT_FALSE(prompt.answers[0].has_value());
    }
    {
        ZipPrompt prompt;
        prompt.protect("geheim", "geheim");
        prompt.sheet->protectSwitch()->click();
        EXPECT_EQ(prompt.sheet->passwordField()->text(), "");
        EXPECT_EQ(prompt.sheet->repeatField()->text(), "");
        EXPECT_TRUE(prompt.sheet->passwordField()->isHidden());
        prompt.sheet->protectSwitch()->click();
        EXPECT_EQ(prompt.sheet->passwordField()->text(), "");
        EXPECT_FALSE(prompt.sheet->saveButton()->isEnabled());
        prompt.sheet->cancelButton()->click();
    }
}

TEST(SaveAsZipSheet, NoWindowOrNoTargetNoSheet) {
    ParentWindow window;
    std::vector<std::optional<SaveAsZipAnswer>> answers;
    SaveAsZipPrompter none([] { return static_cast<QWidget*>(nullptr); });
    none.askSaveAsZip(twoTargets(), [&](auto a) { answers.push_back(std::move(a)); });
    SaveAsZipPrompter empty([&] { return &window.window; });
    empty.askSaveAsZip({}, [&](auto a) { answers.push_back(std::move(a)); });
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_FALSE(answers[0].has_value());
    EXPECT_FALSE(answers[1].has_value());
    EXPECT_EQ(empty.sheet(), nullptr);
}

TEST(SaveAsZipAnswer, AnEmptyPasswordAsksForProtectionWithoutGivingOne) {
    const SaveAsZipAnswer empty("a", 0, std::string_view(), archivefs::ZipEncryption::aes256);
    EXPECT_TRUE(empty.wantsPassword);
    EXPECT_FALSE(empty.protection.has_value());
    const SaveAsZipAnswer none("a", 1, std::nullopt, archivefs::ZipEncryption::aes256);
    EXPECT_FALSE(none.wantsPassword);
    EXPECT_EQ(twoTargets().hiddenNote(), std::nullopt);
}

}  // namespace ZORVIK_UNITY_ID
}  // namespace zorvik::paneui
