#pragma once
// The window's question before packing into a new ZIP archive: the name, the folder it goes to
// and an optional password with its encryption. The sheet checks only what the user can mend on
// the spot (a name that is not blank, two equal password entries, byte for byte) and warns about
// a password that the weak encryption's common readers refuse; the command decides about the
// name. Password fields are emptied on save, on cancel and whenever protection is switched off;
// the password leaves the sheet only as the answer's passphrase. Main thread only.

#include "Commands/Archives/SaveAsZipPrompting.h"

#include <QDialog>
#include <QPointer>

#include <functional>
#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace zorvik::paneui {

class PasswordField;

class SaveAsZipSheet final : public QDialog {
public:
    static constexpr int sheetWidth = 460;

    SaveAsZipSheet(commands::SaveAsZipRequest request,
                   std::function<void(std::optional<commands::SaveAsZipAnswer>)> finish, QWidget* parent);

    QLabel* titleLabel() const { return title_; }
    QLabel* nameLabel() const { return nameLabel_; }
    QLineEdit* nameField() const { return name_; }
    QLabel* targetLabel() const { return targetLabel_; }
    QComboBox* targetPopup() const { return target_; }
    QLabel* hiddenLabel() const { return hidden_; }
    QCheckBox* protectSwitch() const { return protect_; }
    PasswordField* passwordField() const { return password_; }
    PasswordField* repeatField() const { return repeat_; }
    QLabel* mismatchLabel() const { return mismatch_; }
    QLabel* zipCryptoWarningLabel() const { return zipCryptoWarning_; }
    QComboBox* encryptionPopup() const { return encryption_; }
    QLabel* encryptionNote() const { return encryptionNote_; }
    QLabel* namesNote() const { return namesNote_; }
    QPushButton* saveButton() const { return save_; }
    QPushButton* cancelButton() const { return cancel_; }

    // Both fields hold the same UTF-8 bytes and the first is not empty.
    bool passwordsMatch() const;
    // Selects the name up to a final ".zip" (any case), else all of it.
    void selectStem();

    void targetChanged();
    void protectChanged();
    void encryptionChanged();
    void textChanged();
    void savePressed();
    void cancelPressed();
    // Escape and closing the window cancel.
    void reject() override { cancelPressed(); }

    // The note under the encryption: for ZipCrypto, else for AES-256.
    static QString encryptionNoteText(bool zipCrypto);

protected:
    void hideEvent(QHideEvent* event) override;

private:
    void updatePasswordRows();
    void updateWarning();
    void updateSaveButton();
    void wipePasswords();
    bool zipCryptoChosen() const;

    const commands::SaveAsZipRequest request_;
    std::function<void(std::optional<commands::SaveAsZipAnswer>)> finish_;
    bool finished_ = false;
    QLabel* title_;
    QLabel* nameLabel_;
    QLineEdit* name_;
    QLabel* targetLabel_;
    QComboBox* target_;
    QLabel* hidden_;
    QCheckBox* protect_;
    PasswordField* password_;
    PasswordField* repeat_;
    QLabel* mismatch_;
    QLabel* zipCryptoWarning_;
    QComboBox* encryption_;
    QLabel* encryptionNote_;
    QLabel* namesNote_;
    QPushButton* cancel_ = nullptr;
    QPushButton* save_ = nullptr;
};

class SaveAsZipPrompter final : public commands::SaveAsZipPrompting {
public:
    // The window to put the sheet on, or null.
    explicit SaveAsZipPrompter(std::function<QWidget*()> window) : window_(std::move(window)) {}

    // None at once without a window or without targets.
    void askSaveAsZip(const commands::SaveAsZipRequest& request,
                      std::function<void(std::optional<commands::SaveAsZipAnswer>)> answer) override;

    SaveAsZipSheet* sheet() const { return sheet_.data(); }

private:
    std::function<QWidget*()> window_;
    QPointer<SaveAsZipSheet> sheet_;
};

}  // namespace zorvik::paneui
