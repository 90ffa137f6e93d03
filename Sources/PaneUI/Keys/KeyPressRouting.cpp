#include "PaneUI/Keys/KeyPressRouting.h"

#include "PaneUI/Keys/KeyTranslator.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <utility>

namespace zorvik::paneui::KeyPressRouting {

namespace {

// A press on its way to the handler. While it is still being delivered the original is at hand;
// later only the copy is.
struct Delivery {
    QKeyEvent* original = nullptr;
    std::unique_ptr<QKeyEvent> copy;
    bool answered = false;
};

void handOn(Delivery& delivery, const QPointer<QObject>& owner, const PassOn& passOn) {
    if (!owner) return;
    if (delivery.original) {
        passOn(*delivery.original, false);
    } else {
        passOn(*delivery.copy, true);
    }
}

// A press that waited behind a key which sent the keyboard to another view of the window (Alt+T
// into the terminal, a command that opens a field) goes to that view, as it would have had it
// been typed a moment later. True when it went there; views inside the owner, such as an inline
// editor, leave it to the owner.
bool handedToTheKeyboard(Delivery& delivery, const QPointer<QObject>& owner) {
    if (delivery.original) return false;
    const auto* widget = qobject_cast<QWidget*>(owner.data());
    QWidget* focused = QApplication::focusWidget();
    if (!widget || !focused || focused == widget || widget->isAncestorOf(focused)) return false;
    if (focused->window() != widget->window()) return false;
    const QKeyEvent& copy = *delivery.copy;
    QKeyEvent override(QEvent::ShortcutOverride, copy.key(), copy.modifiers(), copy.nativeScanCode(),
                       copy.nativeVirtualKey(), copy.nativeModifiers(), copy.text(), copy.isAutoRepeat(),
                       static_cast<quint16>(copy.count()));
    QApplication::sendEvent(focused, &override);
    QApplication::sendEvent(focused, delivery.copy.get());
    return true;
}

}  // namespace

std::optional<commands::KeyChord> boundTabChord(const QKeyEvent& event, bool hasHandler,
                                                const std::function<bool(const commands::KeyChord&)>& isChordBound,
                                                bool focused) {
    if (!hasHandler || !isChordBound || !focused) return std::nullopt;
    const auto chord = KeyTranslator::chord(event);
    if (!chord || chord->key().kind() != commands::KeyKind::tab || chord->modifiers().empty()) return std::nullopt;
    if (!isChordBound(*chord)) return std::nullopt;
    return chord;
}

void enqueueEquivalent(KeyChordQueue& queue, const KeyChordHandler& handler, const commands::KeyChord& chord) {
    queue.enqueue([handler, chord](KeyChordQueue::Done done) { handler(chord, [done](bool) { done(); }); });
}

void enqueuePress(KeyChordQueue& queue, const KeyChordHandler& handler, QKeyEvent& event, QObject* owner,
                  PassOn passOn) {
    auto delivery = std::make_shared<Delivery>();
    delivery->original = &event;
    delivery->copy.reset(event.clone());
    event.accept();
    QPointer<QObject> guard(owner);
    if (const auto chord = KeyTranslator::chord(event)) {
        queue.enqueue([handler, chord = *chord, delivery, guard, passOn](KeyChordQueue::Done done) {
            if (handedToTheKeyboard(*delivery, guard)) return done();
            handler(chord, [delivery, guard, passOn, done](bool taken) {
                if (std::exchange(delivery->answered, true)) return;
                if (!taken) handOn(*delivery, guard, passOn);
                done();
            });
        });
    } else {
        queue.enqueue([delivery, guard, passOn](KeyChordQueue::Done done) {
            if (handedToTheKeyboard(*delivery, guard)) return done();
            handOn(*delivery, guard, passOn);
            done();
        });
    }
    delivery->original = nullptr;
}

bool routeKeyEvent(QEvent& event, std::optional<commands::KeyChord>& keyEquivalent, KeyChordQueue& queue,
                   const KeyChordHandler& handler, const std::function<bool(const commands::KeyChord&)>& isChordBound,
                   bool focused, const std::function<void(QKeyEvent*)>& keyPress) {
    if (event.type() == QEvent::ShortcutOverride) {
        // Accepting the override keeps window shortcuts away from the key; the press that
        // follows is then the handler's alone.
        auto& key = static_cast<QKeyEvent&>(event);
        keyEquivalent = boundTabChord(key, static_cast<bool>(handler), isChordBound, focused);
        if (!keyEquivalent) return false;
        event.accept();
        return true;
    }
    if (event.type() == QEvent::KeyPress && handler) {
        auto& key = static_cast<QKeyEvent&>(event);
        const auto equivalent = std::exchange(keyEquivalent, std::nullopt);
        if (equivalent && KeyTranslator::chord(key) == equivalent) {
            // Taken whatever the handler answers, and never passed on.
            enqueueEquivalent(queue, handler, *equivalent);
            event.accept();
            return true;
        }
        // Tab too goes to the handler first: focus moves only when the key is passed on.
        keyPress(&key);
        return true;
    }
    return false;
}

}  // namespace zorvik::paneui::KeyPressRouting
