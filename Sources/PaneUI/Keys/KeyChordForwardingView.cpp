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
    if (KeyPressRouting::routeKeyEvent(*event, keyEquivalent_, *keyChords, onKeyChord, isChordBound, hasFocus(),
                                       [this](QKeyEvent* key) { keyPressEvent(key); }))
        return true;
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
