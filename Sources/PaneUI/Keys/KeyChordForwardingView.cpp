#include "PaneUI/Keys/KeyChordForwardingView.h"

#include "PaneUI/Keys/KeyTranslator.h"
#include "PaneUI/Themes/ZorvikTheme.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>

namespace zorvik::paneui {

// A key press on its way to the handler. While the press is still being delivered the original
// event is simply left unaccepted, so Qt hands it to the parent; later a copy is sent there.
struct KeyChordForwardingView::PassOn {
    QKeyEvent* original = nullptr;
    std::unique_ptr<QKeyEvent> copy;
    bool answered = false;
};

KeyChordForwardingView::KeyChordForwardingView(QWidget* parent) : QWidget(parent) {
    setFocusPolicy(Qt::StrongFocus);
}

KeyChordForwardingView::~KeyChordForwardingView() = default;

bool KeyChordForwardingView::takesKeyEquivalent(const QKeyEvent& event) const {
    if (!onKeyChord) return false;
    const auto chord = KeyTranslator::chord(event);
    if (!chord) return false;
    const bool focused = hasFocus();
    if (!isChordBound) return false;
    const bool bound = isChordBound(*chord);
    return focused && bound && chord->key().kind() == commands::KeyKind::tab && !chord->modifiers().empty();
}

bool KeyChordForwardingView::event(QEvent* event) {
    if (event->type() == QEvent::ShortcutOverride) {
        // Accepting the override keeps window shortcuts away from the key; the press that
        // follows is then the handler's alone.
        auto* key = static_cast<QKeyEvent*>(event);
        if (takesKeyEquivalent(*key)) {
            keyEquivalent_ = KeyTranslator::chord(*key);
            event->accept();
            return true;
        }
        keyEquivalent_.reset();
        return QWidget::event(event);
    }
    if (event->type() == QEvent::KeyPress && onKeyChord) {
        auto* key = static_cast<QKeyEvent*>(event);
        const auto equivalent = std::exchange(keyEquivalent_, std::nullopt);
        if (equivalent && KeyTranslator::chord(*key) == equivalent) {
            // Taken whatever the handler answers, and never passed on.
            keyChords->enqueue([handler = onKeyChord, chord = *equivalent](KeyChordQueue::Done done) {
                handler(chord, [done](bool) { done(); });
            });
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
    auto delivery = std::make_shared<PassOn>();
    delivery->original = event;
    delivery->copy.reset(event->clone());
    event->accept();
    QPointer<KeyChordForwardingView> self(this);

    if (const auto chord = KeyTranslator::chord(*event)) {
        keyChords->enqueue([handler = onKeyChord, chord = *chord, delivery, self](KeyChordQueue::Done done) {
            handler(chord, [delivery, self, done](bool taken) {
                if (std::exchange(delivery->answered, true)) return;
                if (!taken && self) self->passOn(*delivery);
                done();
            });
        });
    } else {
        // A key that forms no chord still waits for the chords typed before it.
        keyChords->enqueue([delivery, self](KeyChordQueue::Done done) {
            if (self) self->passOn(*delivery);
            done();
        });
    }
    delivery->original = nullptr;
}

void KeyChordForwardingView::passOn(PassOn& delivery) {
    if (delivery.original) {
        if (onPassOnForTesting) onPassOnForTesting(*delivery.original);
        delivery.original->ignore();
        return;
    }
    if (onPassOnForTesting) onPassOnForTesting(*delivery.copy);
    if (QWidget* next = parentWidget()) {
        delivery.copy->accept();
        QCoreApplication::sendEvent(next, delivery.copy.get());
    }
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
