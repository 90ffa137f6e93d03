#include "PaneUI/PaneView/FilterBarView.h"

#include "PaneUI/Themes/PaneUIText.h"
#include "PaneUI/Themes/SystemAppearance.h"
#include "PaneUI/Themes/ZorvikTheme.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>
#include <QToolButton>

namespace zorvik::paneui {

FilterPatternField::FilterPatternField(FilterBarView& bar) : QLineEdit(&bar), bar_(bar) {}

bool FilterPatternField::event(QEvent* event) {
    // Tab and Shift-Tab would move the focus before keyPressEvent sees them.
    if (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        const int code = key->key();
        const bool ours = code == Qt::Key_Escape || code == Qt::Key_Return || code == Qt::Key_Enter ||
                          code == Qt::Key_Tab || code == Qt::Key_Backtab;
        if (ours) {
            if (event->type() == QEvent::ShortcutOverride) {
                event->accept();
                return true;
            }
            if (bar_.keyCommand(code, key->modifiers())) {
                event->accept();
                return true;
            }
        }
    }
    return QLineEdit::event(event);
}

void FilterPatternField::focusInEvent(QFocusEvent* event) {
    QLineEdit::focusInEvent(event);
    bar_.fieldTookFocus();
}

void FilterPatternField::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    bar_.editingEnded();
}

FilterBarView::FilterBarView(QWidget* parent) : QWidget(parent) {
    hide();
    field_ = new FilterPatternField(*this);
    field_->setPlaceholderText(paneUIString(commands::LocalizationValue("Filter")));
    field_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    closeButton_ = new QToolButton(this);
    closeButton_->setText(QString(QChar(0x00D7)));
    closeButton_->setAutoRaise(true);
    closeButton_->setFocusPolicy(Qt::NoFocus);
    QPalette palette = closeButton_->palette();
    palette.setColor(QPalette::ButtonText, ZorvikTheme::hidden());
    closeButton_->setPalette(palette);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 4, 8, 4);
    layout->setSpacing(8);
    layout->addWidget(field_, 1, Qt::AlignVCenter);
    layout->addWidget(closeButton_, 0, Qt::AlignVCenter);

    connect(closeButton_, &QToolButton::clicked, this, [this] {
        if (onDismiss) onDismiss();
    });
    connect(field_, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (onPatternChange) onPatternChange(text.toStdString());
    });
    QPointer<FilterBarView> weak(this);
    systemColorsObserver_ = ZorvikTheme::observeSystemColors([weak] {
        if (weak) weak->update();
    });
}

FilterBarView::~FilterBarView() = default;

void FilterBarView::setPattern(const std::string& pattern) {
    const QString text = QString::fromStdString(pattern);
    if (field_->text() == text) return;
    focusGainReported_ = false;
    field_->setText(text);
}

void FilterBarView::fieldTookFocus() {
    if (focusGainReported_) return;
    focusGainReported_ = true;
    if (onFocus) onFocus();
}

bool FilterBarView::keyCommand(int key, Qt::KeyboardModifiers modifiers) {
    switch (key) {
        case Qt::Key_Escape:
            if (onDismiss) onDismiss();
            return true;
        case Qt::Key_Backtab:
            if (onBacktab && onBacktab()) return true;
            if (onCommit) onCommit();
            return true;
        case Qt::Key_Tab:
            if (modifiers & Qt::ShiftModifier) return keyCommand(Qt::Key_Backtab, modifiers);
            if (onCommit) onCommit();
            return true;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            if (onCommit) onCommit();
            return true;
        default: return false;
    }
}

void FilterBarView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), ZorvikTheme::headerBackground());
}

}  // namespace zorvik::paneui
