#include "PaneUI/Keys/KeyChordForwardingView.h"

#include "PaneUI/Keys/KeyPressRouting.h"
#include "PaneUI/Keys/KeyTranslator.h"
#include "PaneUI/Themes/ZorvikTheme.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>

namespace zorvik::paneui {

KeyChordForwardingView::KeyChordForwardingView(QWidget* parent) : QWidget(parent) {
    setFocusPolicy(Qt::StrongFocus);
}

KeyChordForwardingView::~KeyChordForwardingView() = default;

bool KeyChordForwardingView::event(QEvent* event) {
    if (event->type() == QEvent::ShortcutOverride) {
        // Accepting the override keeps window shortcuts away from the key; the press that
        // follows is then the handler's alone.
        auto* key = static_cast<QKeyEvent*>(event);
        keyEquivalent_ = KeyPressRouting::boundTabChord(*key, static_cast<bool>(onKeyChord), isChordBound, hasFocus());
        if (keyEquivalent_) {
            event->accept();
            return true;
        }
        return QWidget::event(event);
    }
    if (event->type() == QEvent::KeyPress && onKeyChord) {
        auto* key = static_cast<QKeyEvent*>(event);
        const auto equivalent = std::exchange(keyEquivalent_, std::nullopt);
        if (equivalent && KeyTranslator::chord(*key) == equivalent) {
            // Taken whatever the handler answers, and never passed on.
            KeyPressRouting::enqueueEquivalent(*keyChords, onKeyChord, *equivalent);
            event->accept();
            return true;
        }
        // Tab too goes to the handler first: focus moves only when the key is passed on.
        keyPressEvent(key);
        return true;
    }
    return QWidget::event(event);
}

void KeyChordForwardingView::keyPressEvent(QKeyEvent* event) {
    if (!onKeyChord) {
        QWidget::keyPressEvent(event);
        return;
    }
    // While the press is still being delivered the original is left unaccepted, so Qt hands it to
    // the parent; later a copy is sent there.
    KeyPressRouting::enqueuePress(*keyChords, onKeyChord, *event, this, [this](QKeyEvent& key, bool late) {
        if (onPassOnForTesting) onPassOnForTesting(key);
        if (!late) {
            key.ignore();
            return;
        }
        if (QWidget* next = parentWidget()) {
            key.accept();
            QCoreApplication::sendEvent(next, &key);
        }
    });
}

void KeyChordForwardingView::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    becameFirstResponder();
}

void KeyChordForwardingView::becameFirstResponder() {
    if (onBecomeFirstResponder) onBecomeFirstResponder();
}

void KeyChordForwardingView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), ZorvikTheme::cardBackground());
}

void KeyChordForwardingView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) update();
}

}  // namespace zorvik::paneui
