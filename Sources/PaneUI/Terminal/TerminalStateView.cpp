#include "PaneUI/Terminal/TerminalStateView.h"

#include "Commands/SummaryText.h"
#include "PaneUI/Keys/KeyTranslator.h"
#include "PaneUI/Themes/PaneUIText.h"
#include "PaneUI/Themes/SymbolImages.h"
#include "PaneUI/Themes/SystemAppearance.h"
#include "PaneUI/Themes/ThemeFonts.h"
#include "PaneUI/Themes/ZorvikTheme.h"
#include "PaneUI/Widgets/LabelColour.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cstring>
#include <string.h>

namespace zorvik::paneui {

namespace {

using terminal::ShellState;

std::string terminalStateText(const char* key) { return paneUIResolved(commands::LocalizationValue(key)); }
std::string terminalStateText(const char* key, std::string value) {
    return paneUIResolved(commands::LocalizationValue(key, {std::move(value)}));
}

void tintStateLabel(QLabel& label, ThemeRole role) { setLabelTextColour(label, ZorvikTheme::color(role)); }

}  // namespace

std::string TerminalStateModel::signalName(int signal) {
    // The description exists only for the signals the system knows; strsignal() gives it in the
    // user's language.
    if (!::sigdescr_np(signal)) return std::to_string(signal);
    return ::strsignal(signal);
}

const char* TerminalStateModel::symbolName(Kind kind) {
    switch (kind) {
        case Kind::exited: return "power";
        case Kind::signalled: return "bolt.slash";
        case Kind::failed: break;
    }
    return "exclamationmark.triangle";
}

std::optional<TerminalStateModel> TerminalStateModel::make(const ShellState& state, bool server) {
    const std::string again = server ? terminalStateText("Eingabe verbindet neu.") : terminalStateText("Eingabe startet die Shell neu.");
    const std::string retry = server ? terminalStateText("Neu verbinden") : terminalStateText("Neu starten");
    if (const auto* exited = state.as<ShellState::Exited>()) {
        std::string title;
        if (exited->code) {
            title = server ? terminalStateText("Sitzung beendet (Exit %@)", std::to_string(*exited->code))
                           : terminalStateText("Shell beendet (Exit %@)", std::to_string(*exited->code));
        } else {
            title = server ? terminalStateText("Sitzung beendet") : terminalStateText("Shell beendet");
        }
        return TerminalStateModel{Kind::exited, title, again, retry};
    }
    if (const auto* signalled = state.as<ShellState::Signalled>()) {
        return TerminalStateModel{Kind::signalled, terminalStateText("Durch Signal beendet (%@)", signalName(signalled->signal)),
                                  again, retry};
    }
    if (const auto* failed = state.as<ShellState::Failed>()) {
        std::string message = terminalStateText("Fehler %@: ", std::to_string(failed->errorNumber)) +
                              commands::SummaryText::errnoSentence(failed->errorNumber) + "\n" + failed->path;
        return TerminalStateModel{Kind::failed, server ? terminalStateText("Sitzung nicht startbar") : terminalStateText("Shell nicht startbar"),
                                  std::move(message), terminalStateText("Erneut versuchen")};
    }
    return std::nullopt;
}

TerminalStateView::TerminalStateView(QWidget* parent)
    : KeyChordForwardingView(parent), symbol_(new QLabel(this)), titleLabel_(new QLabel(this)),
      messageLabel_(new QLabel(this)), retryButton_(new QPushButton(this)) {
    hide();
    setObjectName(QStringLiteral("zorv.terminal.state"));
    // Never reached by Tab: it takes the focus only when the drawer makes it its focus target.
    setFocusPolicy(Qt::ClickFocus);
    symbol_->setFixedSize(symbolSize, symbolSize);
    symbol_->setAlignment(Qt::AlignCenter);

    titleLabel_->setTextFormat(Qt::PlainText);
    titleLabel_->setAlignment(Qt::AlignHCenter);
    titleLabel_->setFont(ZorvikTheme::bodyBoldFont());

    messageLabel_->setTextFormat(Qt::PlainText);
    messageLabel_->setAlignment(Qt::AlignHCenter);
    messageLabel_->setFont(ZorvikTheme::bodyFont());
    messageLabel_->setWordWrap(true);
    // The wrap width follows the view's width (resizeEvent), never the text's longest word.
    messageLabel_->setFixedWidth(messageWidth(0));

    retryButton_->setFocusPolicy(Qt::NoFocus);
    connect(retryButton_, &QPushButton::clicked, this, [this] {
        if (onRetry) onRetry();
    });

    auto* stack = new QVBoxLayout;
    stack->setSpacing(8);
    stack->addWidget(symbol_, 0, Qt::AlignHCenter);
    stack->addWidget(titleLabel_, 0, Qt::AlignHCenter);
    stack->addWidget(messageLabel_, 0, Qt::AlignHCenter);
    stack->addWidget(retryButton_, 0, Qt::AlignHCenter);

    // Centred, but when the view is low the margins of 8 above and below win.
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(16, 8, 16, 8);
    outer->addStretch(1);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    row->addLayout(stack);
    row->addStretch(1);
    outer->addLayout(row);
    outer->addStretch(1);

    applyColours();
    QPointer<TerminalStateView> weak(this);
    systemColorsObserver_ = ZorvikTheme::observeSystemColors([weak] {
        if (!weak) return;
        weak->applyColours();
        weak->QWidget::update();
    });
}

TerminalStateView::~TerminalStateView() = default;

int TerminalStateView::messageWidth(int viewWidth) { return std::clamp(viewWidth - 32, 0, maxMessageWidth); }

void TerminalStateView::update(const std::optional<TerminalStateModel>& model) {
    if (!model) {
        hide();
        return;
    }
    model_ = model;
    symbol_->setAccessibleDescription(QString::fromStdString(model->title));
    titleLabel_->setText(QString::fromStdString(model->title));
    messageLabel_->setText(QString::fromStdString(model->message));
    messageLabel_->setVisible(!model->message.empty());
    retryButton_->setText(QString::fromStdString(model->retryTitle));
    applyColours();
    show();
}

void TerminalStateView::applyColours() {
    tintStateLabel(*titleLabel_, ThemeRole::text);
    tintStateLabel(*messageLabel_, ThemeRole::hidden);
    if (model_) {
        symbol_->setPixmap(SymbolImages::tinted(TerminalStateModel::symbolName(model_->kind),
                                                QSize(symbolSize, symbolSize), ZorvikTheme::hidden(),
                                                devicePixelRatioF()));
    } else {
        symbol_->clear();
    }
}

void TerminalStateView::keyPressEvent(QKeyEvent* event) {
    const auto chord = KeyTranslator::chord(*event);
    if (chord && chord->key().kind() == commands::KeyKind::return_ && chord->modifiers().empty()) {
        event->accept();
        if (onRetry) onRetry();
        return;
    }
    KeyChordForwardingView::keyPressEvent(event);
}

void TerminalStateView::resizeEvent(QResizeEvent* event) {
    messageLabel_->setFixedWidth(messageWidth(width()));
    KeyChordForwardingView::resizeEvent(event);
}

void TerminalStateView::changeEvent(QEvent* event) {
    KeyChordForwardingView::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) applyColours();
}

}  // namespace zorvik::paneui

std::size_t std::hash<zorvik::paneui::TerminalStateModel>::operator()(
    const zorvik::paneui::TerminalStateModel& model) const noexcept {
    std::size_t h = static_cast<std::size_t>(model.kind);
    for (const std::string* part : {&model.title, &model.message, &model.retryTitle})
        h ^= std::hash<std::string>{}(*part) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
    return h;
}
