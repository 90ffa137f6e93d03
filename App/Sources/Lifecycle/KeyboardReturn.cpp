#include "App/Lifecycle/KeyboardReturn.h"

#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>

#include <utility>

namespace zorvik::app {

namespace {

// A window a person works in, not a menu, tooltip or popup that closes by itself.
bool isWorkWindow(const QWidget& widget) {
    if (!widget.isWindow()) return false;
    const Qt::WindowType type = widget.windowType();
    return type == Qt::Window || type == Qt::Dialog || type == Qt::Sheet || type == Qt::Tool;
}

}  // namespace

KeyboardReturn::KeyboardReturn(QWidget& mainWindow, std::function<void()> focusMain)
    : QObject(&mainWindow), main_(&mainWindow), focusMain_(std::move(focusMain)) {
    qApp->installEventFilter(this);
}

KeyboardReturn::~KeyboardReturn() { qApp->removeEventFilter(this); }

bool KeyboardReturn::eventFilter(QObject* watched, QEvent* event) {
    if (!main_ || (event->type() != QEvent::Hide && event->type() != QEvent::WindowActivate)) return false;
    auto* window = qobject_cast<QWidget*>(watched);
    if (!window || !window->isWindow()) return false;
    if (event->type() == QEvent::WindowActivate) {
        lastActive_ = window;
        return false;
    }
    // A sheet gives the keyboard back itself, into the window it covered, which the desktop
    // activates again with it.
    if (window == main_ || !isWorkWindow(*window) || window->windowModality() != Qt::NonModal) return false;
    // Only the window that had the keyboard last hands it on: one closed while the person works
    // in another window leaves the keyboard where it is.
    QWidget* focused = QApplication::focusWidget();
    if (lastActive_ != window && QApplication::activeWindow() != window && !(focused && focused->window() == window))
        return false;
    QWidget* over = window->parentWidget() ? window->parentWidget()->window() : nullptr;
    QWidget* target = over && over->isVisible() ? over : main_.data();
    // After the hide is done, when the platform has said which window is active now.
    QTimer::singleShot(0, this, [this, closed = QPointer<QWidget>(window), target = QPointer<QWidget>(target)] {
        giveBack(closed, target);
    });
    return false;
}

void KeyboardReturn::giveBack(QPointer<QWidget> closed, QPointer<QWidget> target) {
    if (!target || !target->isVisible() || target->isMinimized()) return;
    if (closed && closed->isVisible()) return;
    QWidget* active = QApplication::activeWindow();
    // Another window of the application took over in between (a sheet after a sheet, the next
    // tool window): it keeps the keyboard.
    if (active && active != closed && active->isVisible() && active != target) return;
    if (active != target) target->activateWindow();
    // The control that had the window's keyboard gets it back; where there is none any more, the
    // main window's active side takes it.
    QWidget* inside = target->focusWidget();
    if (inside && inside->isVisible() && inside->isEnabled()) {
        if (QApplication::focusWidget() != inside) inside->setFocus(Qt::ActiveWindowFocusReason);
    } else if (target == main_ && focusMain_) {
        focusMain_();
    }
}

}  // namespace zorvik::app
