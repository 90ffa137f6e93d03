#pragma once
// The window's password question for encrypted archive entries: a window-modal sheet with the
// request's title and message, a password field, a status line and "Abbrechen" / "Entsperren".
// Every password entered goes to the caller's check; the sheet stays open until the check accepts
// one, the check stops the question, or the user cancels. The password leaves the sheet only
// towards the check: the field is emptied as soon as it has been read and again when the sheet
// closes, and nothing logs or shows it. Main thread only.

#include "Commands/Archives/ArchivePasswordPrompting.h"

#include <QDialog>
#include <QPointer>

#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>

class QLabel;
class QPushButton;

namespace zorvik::paneui {

class PasswordField;

class ArchivePasswordSheet final : public QDialog {
public:
    static constexpr int sheetWidth = 380;

    ArchivePasswordSheet(commands::ArchivePasswordRequest request, commands::ArchivePasswordPrompting::Check check,
                         std::function<void(bool)> finish, QWidget* parent);
    ~ArchivePasswordSheet() override;

    QLabel* titleLabel() const { return title_; }
    QLabel* messageLabel() const { return message_; }
    QLabel* statusLabel() const { return status_; }
    PasswordField* field() const { return field_; }
    QPushButton* unlockButton() const { return unlock_; }
    QPushButton* cancelButton() const { return cancel_; }
    bool isChecking() const { return checking_; }
    bool isFinished() const { return finished_; }

    void unlockPressed();
    void cancelPressed();
    // Escape and closing the window cancel.
    void reject() override { cancelPressed(); }

protected:
    void hideEvent(QHideEvent* event) override;

private:
    void checked(std::uint64_t attempt, commands::ArchivePasswordCheck result);
    void end(bool unlocked);

    const commands::ArchivePasswordRequest request_;
    commands::ArchivePasswordPrompting::Check check_;
    std::function<void(bool)> finish_;
    bool finished_ = false;
    bool checking_ = false;
    std::uint64_t attempt_ = 0;
    std::optional<std::stop_source> pendingAttempt_;
    QLabel* title_;
    QLabel* message_;
    PasswordField* field_;
    QLabel* status_;
    QPushButton* cancel_;
    QPushButton* unlock_;
};

class ArchivePasswordPrompter final : public commands::ArchivePasswordPrompting {
public:
    // The window to put the sheet on, or null.
    explicit ArchivePasswordPrompter(std::function<QWidget*()> window) : window_(std::move(window)) {}

    // Without a window: false at once, nothing shown.
    void askPassword(const commands::ArchivePasswordRequest& request, Check check,
                     std::function<void(bool)> done) override;

    // The sheet on screen, for tests and the window; null while none is.
    ArchivePasswordSheet* sheet() const { return sheet_.data(); }

private:
    std::function<QWidget*()> window_;
    QPointer<ArchivePasswordSheet> sheet_;
};

}  // namespace zorvik::paneui
