#pragma once
// The pattern sheet: title, pattern field, "Ordner einbeziehen" and "Abbrechen" / confirm.

#include "AppShell/Sheets/SheetParts.h"
#include "FileKitCore/Concurrency/Observable.h"

#include <memory>

class QCheckBox;
class QLineEdit;

namespace zorvik::appshell {

class PatternSheetModel;

class PatternSheetView final : public SheetDialog {
public:
    PatternSheetView(std::shared_ptr<PatternSheetModel> model, QWidget* parent);

    QLabel* titleLabel() const { return title_; }
    QLineEdit* patternField() const { return field_; }
    QCheckBox* foldersBox() const { return folders_; }
    SheetButton* confirmButton() const { return confirm_; }
    SheetButton* cancelButton() const { return cancel_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refresh();

    std::shared_ptr<PatternSheetModel> model_;
    QLabel* title_ = nullptr;
    QLineEdit* field_ = nullptr;
    QCheckBox* folders_ = nullptr;
    SheetButton* confirm_ = nullptr;
    SheetButton* cancel_ = nullptr;
    filekitcore::Subscription subscription_;
};

}  // namespace zorvik::appshell
