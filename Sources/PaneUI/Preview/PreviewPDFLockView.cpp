#include "PaneUI/Preview/PreviewPDFLockView.h"

#include "PaneUI/Keys/KeyPressRouting.h"
#include "PaneUI/Preview/PDFPasswordField.h"
#include "PaneUI/Themes/PaneUIText.h"
#include "PaneUI/Themes/SymbolImages.h"
#include "PaneUI/Themes/SystemAppearance.h"
#include "PaneUI/Themes/ThemeFonts.h"
#include "PaneUI/Themes/ZorvikTheme.h"
#include "PaneUI/Widgets/LabelColour.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace zorvik::paneui {

namespace {

QLabel* wrappingLabel(QWidget* parent, const QFont& font) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    label->setWordWrap(true);
    return label;
}

}  // namespace

PreviewPDFLockView::PreviewPDFLockView(QWidget* parent) : KeyChordForwardingView(parent) {
    setObjectName(QStringLiteral("zorv.preview.pdfPassword"));
    const QString title = paneUIString(commands::LocalizationValue("Dieses PDF ist passwortgeschützt."));
    setAccessibleName(title);

    symbol_ = new QLabel(this);
    symbol_->setFixedSize(symbolSize, symbolSize);
    symbol_->setAlignment(Qt::AlignCenter);

    title_ = wrappingLabel(this, ZorvikTheme::bodyBoldFont());
    message_ = wrappingLabel(this, ZorvikTheme::bodyFont());
    status_ = wrappingLabel(this, ZorvikTheme::captionFont());
    status_->setObjectName(QStringLiteral("zorv.preview.pdfPassword.status"));
    status_->hide();

    entry_ = new QWidget(this);
    field_ = new PDFPasswordField(entry_);
    field_->setObjectName(QStringLiteral("zorv.preview.pdfPassword.field"));
    const QString placeholder = paneUIString(commands::LocalizationValue("Passwort"));
    field_->setPlaceholderText(placeholder);
    field_->setAccessibleName(placeholder);
    field_->setFixedWidth(fieldWidth);
    unlock_ = new QPushButton(paneUIString(commands::LocalizationValue("Entsperren")), entry_);
    unlock_->setObjectName(QStringLiteral("zorv.preview.pdfPassword.unlock"));
    unlock_->setAccessibleName(unlock_->text());
    unlock_->setAutoDefault(false);
    auto* entryRow = new QHBoxLayout(entry_);
    entryRow->setContentsMargins(0, 0, 0, 0);
    entryRow->setSpacing(8);
    entryRow->addWidget(field_);
    entryRow->addWidget(unlock_);

    stack_ = new QWidget(this);
    auto* stack = new QVBoxLayout(stack_);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(8);
    for (QWidget* item : std::initializer_list<QWidget*>{symbol_, title_, message_, entry_, status_}) {
        item->setParent(stack_);
        stack->addWidget(item, 0, Qt::AlignHCenter);
    }
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->addStretch(1);
    row->addWidget(stack_);
    row->addStretch(1);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addStretch(1);
    outer->addLayout(row);
    outer->addStretch(1);

    connect(unlock_, &QPushButton::clicked, this, [this] { submit(); });
    field_->onSubmit = [this] { submit(); };
    field_->onCommandChord = [this](const commands::KeyChord& chord) {
        if (!onKeyChord) return false;
        KeyPressRouting::enqueueEquivalent(*keyChords, onKeyChord, chord);
        return true;
    };
    field_->takesCommandChords = [this] { return static_cast<bool>(onKeyChord); };
    field_->onBecomeFirstResponder = [this] {
        if (onBecomeFirstResponder) onBecomeFirstResponder();
    };

    QPointer<PreviewPDFLockView> weak(this);
    systemColorsObserver_ = ZorvikTheme::observeSystemColors([weak] {
        if (weak) weak->update();
    });
    configure(Mode::prompt);
    applyTextWidth();
    applyColours();
}

PreviewPDFLockView::~PreviewPDFLockView() = default;

int PreviewPDFLockView::textWidth(int cardWidth) { return std::clamp(cardWidth - 32, 0, maxTextWidth); }

void PreviewPDFLockView::configure(Mode mode) {
    mode_ = mode;
    title_->setText(paneUIString(commands::LocalizationValue("Dieses PDF ist passwortgeschützt.")));
    switch (mode) {
        case Mode::prompt: message_->clear(); break;
        case Mode::tooLarge:
            message_->setText(paneUIString(commands::LocalizationValue("Zu groß für die Vorschau. Eingabe öffnet es.")));
            break;
        case Mode::external:
            message_->setText(paneUIString(commands::LocalizationValue("Eingabe öffnet es im Standardprogramm.")));
            break;
    }
    message_->setVisible(mode != Mode::prompt);
    entry_->setVisible(mode == Mode::prompt);
    field_->empty();
    status_->clear();
    status_->hide();
}

bool PreviewPDFLockView::submit() {
    if (mode_ != Mode::prompt) return false;
    QString password = field_->text();
    field_->empty();
    const bool taken = onSubmit && onSubmit(password);
    password.fill(QChar(u'\0'));
    password.clear();
    if (taken) return true;
    status_->setText(paneUIString(commands::LocalizationValue("Das Passwort stimmt nicht.")));
    status_->show();
    field_->setFocus(Qt::OtherFocusReason);
    return false;
}

void PreviewPDFLockView::applyTextWidth() {
    const int wrap = textWidth(width());
    for (QLabel* label : {title_, message_, status_}) label->setFixedWidth(wrap);
    stack_->setMaximumWidth(std::max(0, width() - 32));
}

void PreviewPDFLockView::resizeEvent(QResizeEvent* event) {
    applyTextWidth();
    KeyChordForwardingView::resizeEvent(event);
}

void PreviewPDFLockView::paintEvent(QPaintEvent* event) {
    applyColours();
    KeyChordForwardingView::paintEvent(event);
}

void PreviewPDFLockView::changeEvent(QEvent* event) {
    KeyChordForwardingView::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) applyColours();
}

void PreviewPDFLockView::applyColours() {
    // Resolved for the look in force now; every paint asks again.
    setLabelTextColour(*title_, ZorvikTheme::text());
    setLabelTextColour(*message_, ZorvikTheme::hidden());
    setLabelTextColour(*status_, ZorvikTheme::warning());
    const QColor tint = ZorvikTheme::hidden();
    if (symbolTint_ == tint.rgba()) return;
    symbolTint_ = tint.rgba();
    symbol_->setPixmap(SymbolImages::tinted("lock.fill", QSize(symbolSize, symbolSize), tint, devicePixelRatioF()));
}

}  // namespace zorvik::paneui
