#include "AppShell/Sheets/ConflictSheetView.h"

#include "AppShell/Sheets/ConflictQuestionList.h"
#include "AppShell/Sheets/SheetTitleRules.h"
#include "AppShell/Theme/SheetChrome.h"
#include "Commands/Jobs/ConflictSheetModel.h"
#include "PaneUI/Themes/PaneUIText.h"
#include "PaneUI/Themes/Tooltips.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace zorvik::appshell {

using commands::ConflictSheetModel;
using paneui::ThemeRole;

ConflictSheetView::ConflictSheetView(std::shared_ptr<ConflictSheetModel> model, ConflictSheetActions actions, QWidget* parent)
    : SheetDialog(parent), model_(std::move(model)), actions_(std::move(actions)) {
    auto* column = new QVBoxLayout(this);
    column->setSpacing(0);
    titleView_ = new SheetTitleView(
        {.symbol = "exclamationmark.triangle",
         .tint = ThemeRole::warning,
         .title = QString::fromStdString(ConflictTexts::headerTitle(*model_)),
         .sentence = QString::fromStdString(SheetTitleRules::conflictSentence(ConflictTexts::questionCount(*model_))),
         .padded = true,
         .symbolLabel = std::nullopt},
        this);
    column->addWidget(titleView_);
    column->addWidget(sheetDivider(this));

    const QMargins standard = SheetChrome::standardMargins(*this);
    const std::vector<std::string> noticeTexts = model_->noticeTexts();
    if (!noticeTexts.empty()) {
        auto* stack = new QVBoxLayout;
        stack->setSpacing(4);
        stack->setContentsMargins(standard);
        for (const std::string& text : noticeTexts) {
            QLabel* label = sheetLabel(QString::fromStdString(text), TextStyle::callout, std::nullopt, true, this);
            stack->addWidget(label);
            notices_.push_back(label);
        }
        column->addLayout(stack);
        column->addWidget(sheetDivider(this));
    }

    questions_ = new ConflictListView(*model_, actions_.openHelp, this);
    questions_->setFrameShape(QFrame::NoFrame);
    column->addWidget(questions_, 1);
    column->addWidget(sheetDivider(this));

    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(standard);
    tier_ = sheetLabel(paneui::paneUIString("Rückgängig: ") + QString::fromStdString(model_->tierText()), TextStyle::caption,
                       ThemeRole::hidden, false, this);
    unattended_ = new SheetButton(paneui::paneUIString("Unbeaufsichtigt"), {}, false, this);
    // The word alone does not say what the button does.
    const QString unattendedTip = paneui::paneUIString(
        "Jede offene Frage mit der Vorgabe für unbeaufsichtigte Aufträge beantworten und fortfahren");
    paneui::Tooltips::attach(unattendedTip, unattended_);
    unattended_->setAccessibleDescription(unattendedTip);
    cancel_ = new SheetButton(paneui::paneUIString("Abbrechen"), {}, false, this);
    proceed_ = new SheetButton(paneui::paneUIString("Fortfahren"), {}, false, this);
    footer->addWidget(tier_);
    footer->addStretch(1);
    footer->addWidget(unattended_);
    footer->addWidget(cancel_);
    footer->addWidget(proceed_);
    column->addLayout(footer);
    SheetChrome::apply(*this, *column, true);

    QObject::connect(unattended_, &QPushButton::clicked, this, [this] {
        if (actions_.onUnattended) actions_.onUnattended();
    });
    QObject::connect(cancel_, &QPushButton::clicked, this, [this] {
        if (actions_.onCancel) actions_.onCancel();
    });
    QObject::connect(proceed_, &QPushButton::clicked, this, [this] {
        if (model_->isComplete() && actions_.onProceed) actions_.onProceed();
    });
    setCancelAction([this] {
        if (actions_.onCancel) actions_.onCancel();
    });
    setDefaultButton(proceed_);
    subscription_ = model_->observe([this](ConflictSheetModel::Change) { refresh(); });
    refresh();
    resize(SheetChrome::wideMinWidth, SheetChrome::wideMinHeight);
}

ConflictSheetView::~ConflictSheetView() {
    subscription_.cancel();
    delete questions_;
}

void ConflictSheetView::refresh() {
    proceed_->setEnabled(model_->isComplete());
    questions_->listModel()->choicesChanged();
}

}  // namespace zorvik::appshell
