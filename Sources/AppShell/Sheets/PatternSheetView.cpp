#include "AppShell/Sheets/PatternSheetView.h"

#include "AppShell/Sheets/PatternSheetModel.h"
#include "AppShell/Theme/SheetChrome.h"
#include "PaneUI/Themes/PaneUIText.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QVBoxLayout>

namespace zorvik::appshell {

PatternSheetView::PatternSheetView(std::shared_ptr<PatternSheetModel> model, QWidget* parent)
    : SheetDialog(parent), model_(std::move(model)) {
    auto* column = new QVBoxLayout(this);
    column->setSpacing(12);
    title_ = sheetLabel(QString::fromStdString(model_->title()), TextStyle::headline, std::nullopt, true, this);
    column->addWidget(title_);
    field_ = new QLineEdit(this);
    field_->setText(QString::fromStdString(model_->pattern()));
    column->addWidget(field_);
    folders_ = new QCheckBox(paneui::paneUIString("Ordner einbeziehen"), this);
    folders_->setChecked(model_->includeDirectories());
    column->addWidget(folders_);
    cancel_ = new SheetButton(paneui::paneUIString("Abbrechen"), {}, false, this);
    confirm_ = new SheetButton(QString::fromStdString(model_->confirmTitle()), {}, false, this);
    column->addLayout(buttonRow({}, {cancel_, confirm_}));
    SheetChrome::apply(*this, *column, false);

    PatternSheetModel* m = model_.get();
    QObject::connect(field_, &QLineEdit::textEdited, this, [m](const QString& text) { m->setPattern(text.toStdString()); });
    QObject::connect(folders_, &QCheckBox::toggled, this, [m](bool on) { m->setIncludeDirectories(on); });
    QObject::connect(cancel_, &QPushButton::clicked, this, [m] { m->cancel(); });
    QObject::connect(confirm_, &QPushButton::clicked, this, [m] { m->confirm(); });
    subscription_ = model_->observe([this] { refresh(); });
    setCancelAction([m] { m->cancel(); });
    setDefaultButton(confirm_);
    refresh();
    adjustSize();
}

void PatternSheetView::refresh() {
    confirm_->setEnabled(model_->isValid());
    folders_->setChecked(model_->includeDirectories());
}

void PatternSheetView::showEvent(QShowEvent* event) {
    SheetDialog::showEvent(event);
    field_->setFocus(Qt::OtherFocusReason);
}

}  // namespace zorvik::appshell
