#include "AppShell/Sheets/NameSheetView.h"

#include "AppShell/Sheets/NameSheetModel.h"
#include "AppShell/Sheets/SheetTitleRules.h"
#include "AppShell/Theme/SheetChrome.h"
#include "PaneUI/Themes/PaneUIText.h"

#include <QEvent>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

namespace zorvik::appshell {

namespace {
const char* symbolOf(NameSheetModel::Purpose purpose) {
    switch (purpose) {
    case NameSheetModel::Purpose::newFolder: return "folder.badge.plus";
    case NameSheetModel::Purpose::rename: return "pencil";
    case NameSheetModel::Purpose::newFile: return "doc.badge.plus";
    }
    return "pencil";
}
}  // namespace

NameSheetView::NameSheetView(std::shared_ptr<NameSheetModel> model, QWidget* parent)
    : SheetDialog(parent), model_(std::move(model)) {
    auto* column = new QVBoxLayout(this);
    column->setSpacing(12);
    titleView_ = new SheetTitleView({.symbol = symbolOf(model_->purpose),
                                     .tint = paneui::ThemeRole::accent,
                                     .title = QString::fromStdString(model_->title),
                                     .sentence = QString::fromStdString(SheetTitleRules::nameSentence(model_->purpose)),
                                     .padded = false,
                                     .symbolLabel = std::nullopt},
                                    this);
    column->addWidget(titleView_);

    field_ = new QLineEdit(this);
    field_->setText(QString::fromStdString(model_->name()));
    field_->installEventFilter(this);
    field_->setAccessibleName(paneui::paneUIString("Name"));
    field_->setAccessibleDescription(QString::fromStdString(SheetTitleRules::nameSentence(model_->purpose)));
    column->addWidget(field_);

    cancel_ = new SheetButton(paneui::paneUIString("Abbrechen"), {}, false, this);
    ok_ = new SheetButton(QStringLiteral("OK"), {}, false, this);
    column->addLayout(buttonRow({}, {cancel_, ok_}));
    SheetChrome::apply(*this, *column, false);

    NameSheetModel* m = model_.get();
    QObject::connect(field_, &QLineEdit::textEdited, this, [m](const QString& text) { m->setName(text.toStdString()); });
    QObject::connect(cancel_, &QPushButton::clicked, this, [m] { m->cancel(); });
    QObject::connect(ok_, &QPushButton::clicked, this, [m] {
        if (m->isValid()) m->confirm();
    });
    subscription_ = model_->observe([this] { refresh(); });
    setCancelAction([m] { m->cancel(); });
    setDefaultButton(ok_);
    refresh();
    adjustSize();
}

void NameSheetView::refresh() {
    const QString text = QString::fromStdString(model_->name());
    if (field_->text() != text) field_->setText(text);
    ok_->setEnabled(model_->isValid());
}

void NameSheetView::showEvent(QShowEvent* event) {
    SheetDialog::showEvent(event);
    field_->setFocus(Qt::OtherFocusReason);
}

bool NameSheetView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == field_ && event->type() == QEvent::FocusIn) {
        // After the field's own handling of the focus, so that the selection set here stays.
        QTimer::singleShot(0, this, [this] { applyInitialSelection(); });
    }
    return SheetDialog::eventFilter(watched, event);
}

void NameSheetView::applyInitialSelection() {
    if (initialSelectionApplied_) return;
    if (model_->purpose != NameSheetModel::Purpose::newFile) return;
    if (model_->name() != model_->initial) return;
    initialSelectionApplied_ = true;
    const paneui::Utf16Range range = model_->initialSelection();
    field_->setSelection(range.lower, range.upper - range.lower);
}

}  // namespace zorvik::appshell
