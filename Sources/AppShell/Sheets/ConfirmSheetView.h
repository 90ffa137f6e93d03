#pragma once
// The confirm sheet: title, optional message, the proceed button (Ctrl+Return) and the cancel
// button (Return, and Escape).

#include "AppShell/Sheets/SheetParts.h"

#include <memory>

namespace zorvik::appshell {

class ConfirmSheetModel;

class ConfirmSheetView final : public SheetDialog {
public:
    ConfirmSheetView(std::shared_ptr<ConfirmSheetModel> model, QWidget* parent);

    QLabel* titleLabel() const { return title_; }
    QLabel* messageLabel() const { return message_; }  // null without a message
    SheetButton* proceedButton() const { return proceed_; }
    SheetButton* cancelButton() const { return cancel_; }

private:
    std::shared_ptr<ConfirmSheetModel> model_;
    QLabel* title_ = nullptr;
    QLabel* message_ = nullptr;
    SheetButton* proceed_ = nullptr;
    SheetButton* cancel_ = nullptr;
};

}  // namespace zorvik::appshell
