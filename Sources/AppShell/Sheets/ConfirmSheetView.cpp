#include "AppShell/Sheets/ConfirmSheetView.h"

#include "AppShell/Sheets/ConfirmSheetModel.h"
#include "AppShell/Theme/SheetChrome.h"
#include "PaneUI/Themes/PaneUIText.h"

#include <QVBoxLayout>

namespace zorvik::appshell {

ConfirmSheetView::ConfirmSheetView(std::shared_ptr<ConfirmSheetModel> model, QWidget* parent)
    : SheetDialog(parent), model_(std::move(model)) {
    auto* column = new QVBoxLayout(this);
    column->setSpacing(12);

    title_ = new ReadingWidthLabel(QString::fromStdString(model_->title), ReadingWidthLabel::defaultMaxWidth, this);
    title_->setFont(sheetFont(TextStyle::headline));
    column->addWidget(title_);
    if (!model_->message.empty()) {
        message_ = new ReadingWidthLabel(QString::fromStdString(model_->message), ReadingWidthLabel::defaultMaxWidth, this);
        message_->setFont(sheetFont(TextStyle::body));
        column->addWidget(message_);
    }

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
