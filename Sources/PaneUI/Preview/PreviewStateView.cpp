#include "PaneUI/Preview/PreviewStateView.h"

#include "PaneUI/Themes/PaneUIText.h"
#include "PaneUI/Themes/SymbolImages.h"
#include "PaneUI/Themes/SystemAppearance.h"
#include "PaneUI/Themes/ThemeFonts.h"
#include "PaneUI/Themes/ZorvikTheme.h"
#include "PaneUI/Widgets/ElidingLabel.h"
#include "PaneUI/Widgets/LabelColour.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace zorvik::paneui {

PreviewStateView::PreviewStateView(QWidget* parent) : KeyChordForwardingView(parent) {
    hide();
    setObjectName(QStringLiteral("preview.state"));
    symbol_ = new QLabel(this);
    symbol_->setFixedSize(symbolSize, symbolSize);
    symbol_->setAlignment(Qt::AlignCenter);

    title_ = new ElidingLabel(Qt::ElideMiddle, this);
    title_->setFont(ZorvikTheme::bodyBoldFont());
    title_->setRole(ThemeRole::text);
    // As wide as the title asks, down to nothing when the card is narrower (then shortened).
    title_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);

    message_ = new QLabel(this);
    message_->setTextFormat(Qt::PlainText);
    message_->setFont(ZorvikTheme::bodyFont());
    message_->setAlignment(Qt::AlignHCenter);
    message_->setWordWrap(true);

    details_ = new QWidget(this);
    detailsLayout_ = new QVBoxLayout(details_);
    detailsLayout_->setContentsMargins(0, 0, 0, 0);
    detailsLayout_->setSpacing(2);
    details_->hide();

    retry_ = new QPushButton(paneUIString(commands::LocalizationValue("Erneut versuchen")), this);
    retry_->setObjectName(QStringLiteral("preview.retry"));
    retry_->setAccessibleName(retry_->text());
    retry_->setFocusPolicy(Qt::NoFocus);
    retry_->hide();
    connect(retry_, &QPushButton::clicked, this, [this] { retry(); });

    auto* stack = new QVBoxLayout;
    stack->setSpacing(8);
    stack->addWidget(symbol_, 0, Qt::AlignHCenter);
    stack->addWidget(title_, 0, Qt::AlignHCenter);
    stack->addWidget(message_, 0, Qt::AlignHCenter);
    stack->addWidget(details_, 0, Qt::AlignHCenter);
    stack->addWidget(retry_, 0, Qt::AlignHCenter);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    row->addLayout(stack);
    row->addStretch(1);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(16, 16, 16, 16);
    outer->addStretch(1);
    outer->addLayout(row);
    outer->addStretch(1);

    applyColours();
    QPointer<PreviewStateView> weak(this);
    systemColorsObserver_ = ZorvikTheme::observeSystemColors([weak] {
        if (!weak) return;
        weak->applyColours();
        weak->QWidget::update();
    });
}

PreviewStateView::~PreviewStateView() = default;

int PreviewStateView::messageWidth(int viewWidth) { return std::clamp(viewWidth - 32, 0, maxMessageWidth); }

void PreviewStateView::update(const std::optional<PreviewStateModel>& model) {
    if (!model) {
        hide();
        return;
    }
    model_ = model;
    symbolTint_.reset();
    symbol_->setAccessibleDescription(QString::fromStdString(model->title));
    title_->setText(QString::fromStdString(model->title));
    message_->setText(QString::fromStdString(model->message));
    message_->setVisible(!model->message.empty());
    while (QLayoutItem* item = detailsLayout_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const auto& detail : model->detailRows) {
        auto* line = new QLabel(details_);
        line->setTextFormat(Qt::PlainText);
        line->setFont(ZorvikTheme::captionFont());
        line->setAlignment(Qt::AlignHCenter);
        line->setText(QString::fromStdString(detail.label + ": " + detail.value));
        detailsLayout_->addWidget(line, 0, Qt::AlignHCenter);
    }
    details_->setVisible(!model->detailRows.empty());
    retry_->setVisible(model->kind == PreviewStateModel::Kind::unresponsive);
    applyColours();
    show();
}

void PreviewStateView::retry() {
    if (onRetry) onRetry();
}

void PreviewStateView::resizeEvent(QResizeEvent* event) {
    message_->setFixedWidth(messageWidth(width()));
    title_->setMaximumWidth(std::max(0, width() - 32));
    KeyChordForwardingView::resizeEvent(event);
}

void PreviewStateView::paintEvent(QPaintEvent* event) {
    applyColours();
    KeyChordForwardingView::paintEvent(event);
}

void PreviewStateView::changeEvent(QEvent* event) {
    KeyChordForwardingView::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) applyColours();
}

void PreviewStateView::applyColours() {
    // Resolved for the look in force now; every paint asks again, so a change of theme or
    // appearance reaches the labels at the next paint.
    setLabelTextColour(*message_, ZorvikTheme::hidden());
    for (int i = 0; i < detailsLayout_->count(); ++i) {
        if (auto* line = qobject_cast<QLabel*>(detailsLayout_->itemAt(i)->widget())) setLabelTextColour(*line, ZorvikTheme::hidden());
    }
    if (!model_) {
        symbol_->clear();
        return;
    }
    const std::string name(PreviewStateModel::symbolName(model_->kind));
    const QColor colour = ZorvikTheme::hidden();
    if (symbolTint_ == std::pair{name, colour.rgba()}) return;
    symbolTint_ = std::pair{name, colour.rgba()};
    symbol_->setPixmap(SymbolImages::tinted(name, QSize(symbolSize, symbolSize), colour, devicePixelRatioF()));
}

}  // namespace zorvik::paneui
