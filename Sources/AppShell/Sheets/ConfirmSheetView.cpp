#include "AppShell/Sheets/ConfirmSheetView.h"

#include "AppShell/Sheets/ConfirmSheetModel.h"
#include "AppShell/Theme/SheetChrome.h"
#include "PaneUI/Themes/PaneUIText.h"

#include <QVBoxLayout>

#include <tuple>

namespace zorvik::appshell {

ConfirmSheetView::ConfirmSheetView(std::shared_ptr<ConfirmSheetModel> model, QWidget* parent)
    : SheetDialog(parent), model_(std::move(model)) {
    auto* column = new QVBoxLayout(this);
    column->setSpacing(12);

    std::tie(title_, message_) =
        addQuestionTexts(*column, QString::fromStdString(model_->title), QString::fromStdString(model_->message), this);

    const QString proceedTitle =
        model_->proceedTitle ? QString::fromStdString(*model_->proceedTitle) : paneui::paneUIString("Fortfahren");
    proceed_ = new SheetButton(proceedTitle, keyHint(SheetKey::proceed), model_->destructive, this);
    cancel_ = new SheetButton(paneui::paneUIString("Abbrechen"),
                              model_->showsCancelKey ? keyHint(SheetKey::defaultAction) : QString(), false, this);
    column->addLayout(buttonRow({}, {proceed_, cancel_}));
    SheetChrome::apply(*this, *column, false);

    ConfirmSheetModel* m = model_.get();
    QObject::connect(proceed_, &QPushButton::clicked, this, [m] { m->proceed(); });
    QObject::connect(cancel_, &QPushButton::clicked, this, [m] { m->cancel(); });
    setCancelAction([m] { m->cancel(); });
    setProceedButton(proceed_);
    setDefaultButton(cancel_);
    adjustSize();
}

}  // namespace zorvik::appshell
