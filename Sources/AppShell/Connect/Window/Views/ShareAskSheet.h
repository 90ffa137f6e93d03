#pragma once
// The sheet that asks for the share and the folder of an SMB connection. It shows and edits the
// window model's share ask and nothing of its own. Main thread only.

#include "AppShell/Sheets/SheetParts.h"

#include "FileKitCore/Concurrency/Observable.h"

class QCheckBox;
class QLineEdit;
class QToolButton;

namespace zorvik::appshell {

class ConnectionWindowModel;

class ShareAskSheet final : public SheetDialog {
public:
    ShareAskSheet(ConnectionWindowModel& model, QWidget* parent);

    void refresh();
    // Cancelling drops the ask and the share choices; the message stays.
    void cancel();

    QLineEdit* shareField() const { return share_; }
    QLineEdit* folderField() const { return folder_; }
    QToolButton* shareChooser() const { return chooser_; }
    QPushButton* showSharesButton() const { return showShares_; }
    QLabel* hint() const { return hint_; }
    QCheckBox* savesAsPlace() const { return savesAsPlace_; }
    QLabel* messageLabel() const { return message_; }
    SheetButton* confirmButton() const { return confirm_; }
    SheetButton* cancelButton() const { return cancel_; }

private:
    ConnectionWindowModel& model_;
    QLabel* profile_ = nullptr;
    QLineEdit* share_ = nullptr;
    QToolButton* chooser_ = nullptr;
    QLineEdit* folder_ = nullptr;
    QPushButton* showShares_ = nullptr;
    QLabel* hint_ = nullptr;
    QCheckBox* savesAsPlace_ = nullptr;
    QLabel* message_ = nullptr;
    SheetButton* confirm_ = nullptr;
    SheetButton* cancel_ = nullptr;
    std::vector<std::string> chooserNames_;
};

}  // namespace zorvik::appshell
