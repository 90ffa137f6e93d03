#pragma once
// The name sheet: the title block of the purpose, the name field and "Abbrechen" / "OK". OK and
// Return confirm only a valid name. A new file's base name is selected the first time the field
// gains the focus while it still holds the proposal.

#include "AppShell/Sheets/SheetParts.h"
#include "FileKitCore/Concurrency/Observable.h"

#include <memory>

class QLineEdit;

namespace zorvik::appshell {

class NameSheetModel;

class NameSheetView final : public SheetDialog {
public:
    NameSheetView(std::shared_ptr<NameSheetModel> model, QWidget* parent);

    SheetTitleView* titleView() const { return titleView_; }
    QLineEdit* nameField() const { return field_; }
    SheetButton* okButton() const { return ok_; }
    SheetButton* cancelButton() const { return cancel_; }
    bool initialSelectionApplied() const { return initialSelectionApplied_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void applyInitialSelection();
    void refresh();

    std::shared_ptr<NameSheetModel> model_;
    SheetTitleView* titleView_ = nullptr;
    QLineEdit* field_ = nullptr;
    SheetButton* ok_ = nullptr;
    SheetButton* cancel_ = nullptr;
    bool initialSelectionApplied_ = false;
    filekitcore::Subscription subscription_;
};

}  // namespace zorvik::appshell
