#include "AppShell/Keymap/KeyCaptureField.h"

#include "PaneUI/Keys/KeyTranslator.h"

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QPointer>

#include <algorithm>
#include <vector>

namespace zorvik::appshell {

using commands::KeyChord;
using commands::KeyKind;
using commands::Modifier;

namespace keycapture {

bool isKeyEvent(const QEvent* event) {
    return event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride ||
           event->type() == QEvent::KeyRelease;
}

// Remembers the key of the last key press the application saw.
class KeyPressRecorder final : public QObject {
public:
    using QObject::QObject;
    int lastKey = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::KeyPress) lastKey = static_cast<const QKeyEvent*>(event)->key();
        return false;
    }
};

QPointer<KeyPressRecorder>& recorder() {
    static QPointer<KeyPressRecorder> instance;
    return instance;
}

std::vector<KeyCaptureAftermath*>& runningAftermaths() {
    static std::vector<KeyCaptureAftermath*> all;
    return all;
}

}  // namespace keycapture


KeyCaptureDecision KeyCaptureRule::decide(const KeyChord& chord, bool isRepeat) {
    static const KeyChord quit(commands::Key::character("q"), {Modifier::command});
    if (chord == quit) return KeyCaptureDecision::passThrough;
    if (chord.key().kind() == KeyKind::escape) return KeyCaptureDecision::cancel;
    if (isRepeat) return KeyCaptureDecision::ignoreRepeat;
    return KeyCaptureDecision::take;
}

// -- aftermath -------------------------------------------------------------------------------

KeyCaptureAftermath::KeyCaptureAftermath(int key) : endingKey_(key) {}

KeyCaptureAftermath::~KeyCaptureAftermath() {
    auto& all = keycapture::runningAftermaths();
    all.erase(std::remove(all.begin(), all.end(), this), all.end());
}

KeyCaptureAftermath* KeyCaptureAftermath::begin(int key) {
    auto* aftermath = new KeyCaptureAftermath(key);
    aftermath->running_ = true;
    keycapture::runningAftermaths().push_back(aftermath);
    qApp->installEventFilter(aftermath);
    return aftermath;
}

void KeyCaptureAftermath::holdCurrentKeyDown() {
    const keycapture::KeyPressRecorder* seen = keycapture::recorder().data();
    begin(seen != nullptr && seen->lastKey != 0 ? seen->lastKey : Qt::Key_Return);
}

void KeyCaptureAftermath::watchKeyPresses() {
    if (keycapture::recorder() || qApp == nullptr) return;
    keycapture::recorder() = new keycapture::KeyPressRecorder(qApp);
    qApp->installEventFilter(keycapture::recorder().data());
}

int KeyCaptureAftermath::runningCount() {
    return static_cast<int>(std::ranges::count_if(keycapture::runningAftermaths(), [](auto* a) { return a->running_; }));
}

void KeyCaptureAftermath::stopAll() {
    for (KeyCaptureAftermath* aftermath : std::vector(keycapture::runningAftermaths())) aftermath->stop();
}

void KeyCaptureAftermath::stop() {
    if (!running_) return;
    running_ = false;
    if (qApp != nullptr) qApp->removeEventFilter(this);
    auto& all = keycapture::runningAftermaths();
    all.erase(std::remove(all.begin(), all.end(), this), all.end());
    deleteLater();
}

bool KeyCaptureAftermath::eventFilter(QObject*, QEvent* event) {
    if (!running_ || !keycapture::isKeyEvent(event)) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    const bool ending = key->key() == endingKey_;
    if (ending && key->isAutoRepeat()) {
        // X11 repeats a held key as release/press pairs, both flagged; none of them is seen.
        if (event->type() == QEvent::ShortcutOverride) event->accept();
        return true;
    }
    if (event->type() == QEvent::KeyRelease) {
        if (ending) stop();
        return false;
    }
    // Any other key press is the user's next key: handled as usual.
    stop();
    return false;
}

// -- field -----------------------------------------------------------------------------------

KeyCaptureField::KeyCaptureField(QWidget* parent) : QWidget(parent) {
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled, false);
    KeyCaptureAftermath::watchKeyPresses();
}

KeyCaptureField::~KeyCaptureField() { end(KeyCaptureEnd::endedByModel); }

void KeyCaptureField::setWantsCapture(bool wants) {
    wants_ = wants;
    if (wants) beginIfPossible();
    else end(KeyCaptureEnd::endedByModel);
}

void KeyCaptureField::beginIfPossible() {
    if (!wants_ || capturing_ || isWindow() || !isVisibleTo(window())) return;
    setFocus(Qt::OtherFocusReason);
    if (QApplication::focusWidget() != this) {
        if (onEnd) onEnd(KeyCaptureEnd::focusRefused);
        return;
    }
    capturing_ = true;
    watchedWindow_ = window();
    qApp->installEventFilter(this);
}

void KeyCaptureField::end(KeyCaptureEnd reason) {
    if (!capturing_) return;
    capturing_ = false;
    wants_ = false;
    watchedWindow_ = nullptr;
    if (qApp != nullptr) qApp->removeEventFilter(this);
    if (onEnd) onEnd(reason);
}

bool KeyCaptureField::handle(QKeyEvent& event, QObject* receiver) {
    if (!capturing_ || receiver != this || window() != watchedWindow_ || QApplication::focusWidget() != this)
        return false;
    if (event.type() == QEvent::KeyRelease) return false;
    const auto chord = paneui::KeyTranslator::chord(event);
    const bool override = event.type() == QEvent::ShortcutOverride;
    if (!chord) {
        // A modifier alone, a dead key: nothing to take, and the capture goes on.
        if (override) event.accept();
        return true;
    }
    const KeyCaptureDecision decision = KeyCaptureRule::decide(*chord, event.isAutoRepeat());
    if (decision == KeyCaptureDecision::passThrough) return false;
    if (override) {
        // Claimed as a key press, so that no shortcut acts on it; the press itself decides.
        event.accept();
        return true;
    }
    if (decision == KeyCaptureDecision::ignoreRepeat) return true;
    const int key = event.key();
    QPointer<KeyCaptureField> self(this);
    if (decision == KeyCaptureDecision::take) {
        if (onChord) onChord(*chord);
        if (self) end(KeyCaptureEnd::taken);
    } else {
        end(KeyCaptureEnd::cancelled);
    }
    KeyCaptureAftermath::begin(key);
    return true;
}

bool KeyCaptureField::eventFilter(QObject* watched, QEvent* event) {
    if (!capturing_) return false;
    if (keycapture::isKeyEvent(event)) return handle(*static_cast<QKeyEvent*>(event), watched);
    if (watched == watchedWindow_) {
        if (event->type() == QEvent::WindowDeactivate) end(KeyCaptureEnd::lostKey);
        else if (event->type() == QEvent::Close) end(KeyCaptureEnd::windowClosed);
    }
    return false;
}

bool KeyCaptureField::event(QEvent* event) {
    if (event->type() == QEvent::ParentAboutToChange || event->type() == QEvent::ParentChange)
        end(KeyCaptureEnd::removed);
    return QWidget::event(event);
}

void KeyCaptureField::focusOutEvent(QFocusEvent* event) {
    end(event->reason() == Qt::ActiveWindowFocusReason ? KeyCaptureEnd::lostKey : KeyCaptureEnd::lostFocus);
    QWidget::focusOutEvent(event);
}

void KeyCaptureField::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    beginIfPossible();
}

void KeyCaptureField::hideEvent(QHideEvent* event) {
    end(KeyCaptureEnd::removed);
    QWidget::hideEvent(event);
}

}  // namespace zorvik::appshell
