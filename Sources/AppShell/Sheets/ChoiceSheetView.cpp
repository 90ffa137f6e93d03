#include "AppShell/Sheets/ChoiceSheetView.h"

#include "AppShell/Sheets/ChoiceSheetModel.h"
#include "AppShell/Theme/SheetChrome.h"

#include <QVBoxLayout>

#include <tuple>

namespace zorvik::appshell {

namespace {
SheetKey sheetKey(ChoiceButton::Key key) {
    switch (key) {
    case ChoiceButton::Key::none: return SheetKey::none;
    case ChoiceButton::Key::defaultAction: return SheetKey::defaultAction;
    case ChoiceButton::Key::proceed: return SheetKey::proceed;
    }
    return SheetKey::none;
}
}  // namespace

ChoiceSheetView::ChoiceSheetView(std::shared_ptr<ChoiceSheetModel> model, QWidget* parent)
    : SheetDialog(parent), model_(std::move(model)) {
    auto* column = new QVBoxLayout(this);
    column->setSpacing(12);

    std::tie(title_, message_) =
        addQuestionTexts(*column, QString::fromStdString(model_->title), QString::fromStdString(model_->message), this);

    ChoiceSheetModel* m = model_.get();
    std::vector<QPushButton*> leading;
    std::vector<QPushButton*> trailing;
    QPushButton* defaultButton = nullptr;
    QPushButton* proceedButton = nullptr;
    for (const ChoiceButton& choice : model_->buttons) {
        auto* button = new SheetButton(QString::fromStdString(choice.title), keyHint(sheetKey(choice.key)),
                                       choice.isDestructive, this);
        button->setObjectName(QStringLiteral("zorv.sheet.choice.") + QString::fromStdString(choice.id));
        QObject::connect(button, &QPushButton::clicked, this, [m, id = choice.id] { m->pick(id); });
        if (choice.key == ChoiceButton::Key::defaultAction && !defaultButton) defaultButton = button;
        if (choice.key == ChoiceButton::Key::proceed && !proceedButton) proceedButton = button;
        (choice.isDestructive ? leading : trailing).push_back(button);
        buttons_.push_back(button);
    }
    column->addLayout(buttonRow(leading, trailing));
    SheetChrome::apply(*this, *column, false);

    setCancelAction([m] { m->cancel(); });
    setProceedButton(proceedButton);
    setDefaultButton(defaultButton);
    adjustSize();
}

}  // namespace zorvik::appshell
