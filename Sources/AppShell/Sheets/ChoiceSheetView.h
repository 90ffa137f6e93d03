#pragma once
// The choice sheet: title and message at reading width, destructive answers at the left edge,
// the others at the right edge, each button answering with its identifier.

#include "AppShell/Sheets/SheetParts.h"

#include <memory>
#include <vector>

namespace zorvik::appshell {

class ChoiceSheetModel;

class ChoiceSheetView final : public SheetDialog {
public:
    ChoiceSheetView(std::shared_ptr<ChoiceSheetModel> model, QWidget* parent);

    QLabel* titleLabel() const { return title_; }
    QLabel* messageLabel() const { return message_; }  // null without a message
    // In the model's order; each named "zorv.sheet.choice." followed by its identifier.
    const std::vector<SheetButton*>& buttons() const { return buttons_; }

private:
    std::shared_ptr<ChoiceSheetModel> model_;
    QLabel* title_ = nullptr;
    QLabel* message_ = nullptr;
    std::vector<SheetButton*> buttons_;
};

}  // namespace zorvik::appshell
