#include "PaneUI/PaneCovers/ListingStateView.h"

#include "PaneUI/Themes/PaneUIText.h"
#include "PaneUI/Themes/SymbolImages.h"
#include "PaneUI/Themes/SystemAppearance.h"
#include "PaneUI/Themes/ZorvikTheme.h"
#include "PaneUI/Widgets/LabelColour.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QTimerEvent>
#include <QVBoxLayout>

#include <algorithm>

namespace zorvik::paneui {

using commands::PaneConnectionCard;
using commands::PaneErrorModel;
using commands::SMBCardReason;
using filekitcore::SSHConnectFailure;

namespace {

std::string failureSymbol(const SSHConnectFailure& failure) {
    switch (failure.kind()) {
        case SSHConnectFailure::Kind::hostKeyChanged: return "exclamationmark.shield";
        case SSHConnectFailure::Kind::authenticationFailed: return "lock.fill";
        default: return "network.slash";
    }
}

std::string symbolName(const PaneErrorModel& model) {
    switch (model.kind) {
        case PaneErrorModel::Kind::accessDenied: return "lock.fill";
        case PaneErrorModel::Kind::notFound: return "questionmark.folder";
        case PaneErrorModel::Kind::notADirectory:
        case PaneErrorModel::Kind::unreadable: return "exclamationmark.triangle";
    }
    return "exclamationmark.triangle";
}

std::string symbolName(const PaneConnectionCard& card) {
    using Card = PaneConnectionCard;
    if (const auto* failed = std::get_if<Card::Failed>(&card.kind)) return failureSymbol(failed->failure);
    if (const auto* lost = std::get_if<Card::Lost>(&card.kind)) return failureSymbol(lost->failure);
    if (const auto* smb = std::get_if<Card::SMBFailed>(&card.kind)) {
        return smb->reason.kind == SMBCardReason::Kind::wrongPassword ? "lock.fill" : "network.slash";
    }
    if (std::holds_alternative<Card::Closed>(card.kind)) return "network.slash";
    return "network";
}

}  // namespace

// --- Spinner -----------------------------------------------------------------------------------

ActivitySpinner::ActivitySpinner(QWidget* parent) : QWidget(parent) {
    setFixedSize(16, 16);
    setFocusPolicy(Qt::NoFocus);
}

ActivitySpinner::~ActivitySpinner() = default;

void ActivitySpinner::start() {
    if (timer_ == 0) timer_ = startTimer(40);
}

void ActivitySpinner::stop() {
    if (timer_ != 0) killTimer(timer_);
    timer_ = 0;
}

bool ActivitySpinner::isSpinning() const { return timer_ != 0; }

void ActivitySpinner::timerEvent(QTimerEvent* event) {
    if (event->timerId() != timer_) return QWidget::timerEvent(event);
    angle_ = (angle_ + 30) % 360;
    QWidget::update();
}

void ActivitySpinner::paintEvent(QPaintEvent*) {
    if (!isSpinning()) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(ZorvikTheme::hidden());
    pen.setWidthF(2);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    // Qt counts angles in sixteenths of a degree, counter-clockwise.
    painter.drawArc(QRectF(rect()).adjusted(2, 2, -2, -2), -angle_ * 16, 270 * 16);
}

// --- Cover -------------------------------------------------------------------------------------

ListingStateView::ListingStateView(QWidget* parent) : KeyChordForwardingView(parent) {
    hide();
    symbol_ = new QLabel(this);
    symbol_->setFixedSize(symbolSize, symbolSize);
    symbol_->setAlignment(Qt::AlignCenter);
    spinner_ = new ActivitySpinner(this);
    spinner_->hide();

    titleLabel_ = new QLabel(this);
    titleLabel_->setTextFormat(Qt::PlainText);
    titleLabel_->setAlignment(Qt::AlignHCenter);
    QFont bold = titleLabel_->font();
    bold.setBold(true);
    titleLabel_->setFont(bold);

    messageLabel_ = new QLabel(this);
    messageLabel_->setTextFormat(Qt::PlainText);
    messageLabel_->setAlignment(Qt::AlignHCenter);
    messageLabel_->setWordWrap(true);

    retryButton_ = makeButton("Erneut versuchen", &ListingStateView::onRetry);
    cancelButton_ = makeButton("Abbrechen", &ListingStateView::onCancel);
    showPromptButton_ = makeButton("Anfrage zeigen", &ListingStateView::onShowPrompt);
    disconnectButton_ = makeButton("Trennen", &ListingStateView::onDisconnect);
    editConnectionButton_ = makeButton("Verbindung bearbeiten…", &ListingStateView::onEditConnection);
    detailsButton_ = makeButton("Details…", &ListingStateView::onDetails);
    closeButton_ = makeButton("Schließen", &ListingStateView::onClose);
    for (QPushButton* b : {cancelButton_, showPromptButton_, disconnectButton_, editConnectionButton_, detailsButton_,
                           closeButton_})
        b->hide();

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addStretch(1);
    for (QPushButton* b : {retryButton_, cancelButton_, showPromptButton_, disconnectButton_, editConnectionButton_,
                           detailsButton_, closeButton_})
        buttons->addWidget(b);
    buttons->addStretch(1);

    auto* stack = new QVBoxLayout;
    stack->setSpacing(8);
    stack->addWidget(symbol_, 0, Qt::AlignHCenter);
    stack->addWidget(spinner_, 0, Qt::AlignHCenter);
    stack->addWidget(titleLabel_, 0, Qt::AlignHCenter);
    stack->addWidget(messageLabel_, 0, Qt::AlignHCenter);
    stack->addLayout(buttons);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(16, 16, 16, 16);
    outer->addStretch(1);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    row->addLayout(stack);
    row->addStretch(1);
    outer->addLayout(row);
    outer->addStretch(1);

    applySymbolTint();
    QPointer<ListingStateView> weak(this);
    systemColorsObserver_ = ZorvikTheme::observeSystemColors([weak] {
        if (!weak) return;
        weak->applySymbolTint();
        weak->QWidget::update();
    });
}

ListingStateView::~ListingStateView() { spinner_->stop(); }

QPushButton* ListingStateView::makeButton(const char* title, std::function<void()> ListingStateView::*callback) {
    auto* button = new QPushButton(paneUIString(commands::LocalizationValue(title)), this);
    button->setFocusPolicy(Qt::NoFocus);
    connect(button, &QPushButton::clicked, this, [this, callback] {
        if (const auto& action = this->*callback) action();
    });
    return button;
}

int ListingStateView::messageWidth(int viewWidth) { return std::clamp(viewWidth - 32, 0, maxMessageWidth); }

void ListingStateView::resizeEvent(QResizeEvent* event) {
    messageLabel_->setFixedWidth(messageWidth(width()));
    KeyChordForwardingView::resizeEvent(event);
}

void ListingStateView::changeEvent(QEvent* event) {
    KeyChordForwardingView::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) applySymbolTint();
}

void ListingStateView::setIdentifierPrefix(std::optional<std::string> prefix) {
    identifierPrefix_ = std::move(prefix);
    const QString base = identifierPrefix_ ? QString::fromStdString(*identifierPrefix_) : QString();
    setObjectName(base);
    const std::pair<QPushButton*, const char*> named[] = {
        {retryButton_, "retry"},           {cancelButton_, "cancel"},   {showPromptButton_, "showPrompt"},
        {disconnectButton_, "disconnect"}, {editConnectionButton_, "editConnection"},
        {detailsButton_, "details"},       {closeButton_, "close"}};
    for (const auto& [button, suffix] : named) {
        button->setObjectName(identifierPrefix_ ? base + QLatin1Char('.') + QLatin1String(suffix) : QString());
    }
}

void ListingStateView::showSymbol(const std::string& name, ThemeRole role, const std::string& description) {
    shownSymbolName_ = name;
    symbolRole_ = role;
    symbol_->setAccessibleDescription(QString::fromStdString(description));
    applySymbolTint();
}

void ListingStateView::applySymbolTint() {
    // Colours are resolved now, for the appearance in force; paintEvent() calls this again, so a
    // change of the look reaches the labels at the next paint.
    const auto tint = setLabelTextColour;
    tint(*messageLabel_, ZorvikTheme::hidden());
    tint(*titleLabel_, ZorvikTheme::text());
    if (!shownSymbolName_) {
        symbol_->clear();
        symbolTint_.reset();
        return;
    }
    const QColor colour = ZorvikTheme::color(symbolRole_);
    if (symbolTint_ == std::pair{*shownSymbolName_, colour}) return;
    symbolTint_ = std::pair{*shownSymbolName_, colour};
    symbol_->setPixmap(SymbolImages::tinted(*shownSymbolName_, QSize(symbolSize, symbolSize), colour, devicePixelRatioF()));
}

void ListingStateView::paintEvent(QPaintEvent* event) {
    applySymbolTint();
    KeyChordForwardingView::paintEvent(event);
}

void ListingStateView::update(const std::optional<PaneCardContent>& content) {
    if (!content) {
        hide();
        spinner_->stop();
        spinner_->hide();
        return;
    }
    if (const auto* model = std::get_if<PaneErrorModel>(&*content)) {
        showSymbol(symbolName(*model), ThemeRole::hidden, model->title);
        titleLabel_->setText(QString::fromStdString(model->title));
        messageLabel_->setText(QString::fromStdString(model->message));
        spinner_->stop();
        spinner_->hide();
        retryButton_->show();
        for (QPushButton* b : {cancelButton_, showPromptButton_, disconnectButton_, editConnectionButton_,
                               detailsButton_, closeButton_})
            b->hide();
    } else {
        const auto& card = std::get<PaneConnectionCard>(*content);
        showSymbol(symbolName(card), card.hostKeyChange() ? ThemeRole::warning : ThemeRole::hidden, card.title);
        titleLabel_->setText(QString::fromStdString(card.title));
        messageLabel_->setText(QString::fromStdString(card.message));
        spinner_->setVisible(card.showsSpinner());
        if (card.showsSpinner()) {
            spinner_->start();
        } else {
            spinner_->stop();
        }
        retryButton_->setVisible(card.showsRetry());
        cancelButton_->setVisible(card.showsCancel());
        showPromptButton_->setVisible(card.showsShowPrompt());
        disconnectButton_->setVisible(card.showsDisconnect());
        detailsButton_->setVisible(card.showsDetails());
        closeButton_->setVisible(card.showsClose());
        editConnectionButton_->setVisible(card.showsEditConnection);
        editConnectionButton_->setText(paneUIString(
            commands::LocalizationValue(card.editsPlace() ? "Ort bearbeiten…" : "Verbindung bearbeiten…")));
    }
    show();
}

}  // namespace zorvik::paneui
