#include "AppShell/Windows/TopicWindow.h"

#include "AppShell/Windows/WindowSheets.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QTimer>

namespace zorvik::appshell {

TopicWindow::TopicWindow(QWidget* parent) : QWidget(parent, Qt::Window) {}

void TopicWindow::rememberOpener(QWidget* window) {
    if (window != nullptr && window != this && window->isWindow()) opener_ = window;
}

void TopicWindow::showEvent(QShowEvent* event) {
    rememberOpener(QApplication::activeWindow());
    QWidget::showEvent(event);
}

void TopicWindow::closeEvent(QCloseEvent* event) {
    QWidget::closeEvent(event);
    if (!event->isAccepted() || !isActiveWindow() || !opener_) return;
    // After the hide, so that the desktop's own choice of the next window does not win.
    QTimer::singleShot(0, opener_, [opener = opener_] {
        if (!opener || !opener->isVisible()) return;
        opener->raise();
        opener->activateWindow();
    });
}

void TopicWindow::keyPressEvent(QKeyEvent* event) {
    const Qt::KeyboardModifiers held =
        event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    if (held == Qt::ControlModifier && event->key() == Qt::Key_W) {
        close();
        return event->accept();
    }
    if (held == Qt::NoModifier && event->key() == Qt::Key_Escape && !hasOpenSheet(*this) &&
        (!escapeCloses || escapeCloses())) {
        close();
        return event->accept();
    }
    if (held == Qt::ControlModifier && event->key() == Qt::Key_S && saveAction && !hasOpenSheet(*this)) {
        saveAction();
        return event->accept();
    }
    QWidget::keyPressEvent(event);
}

}  // namespace zorvik::appshell
