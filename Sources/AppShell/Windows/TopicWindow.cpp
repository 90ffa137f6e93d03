#include "AppShell/Windows/TopicWindow.h"

#include "AppShell/Windows/WindowSheets.h"

#include <QKeyEvent>

namespace zorvik::appshell {

TopicWindow::TopicWindow(QWidget* parent) : QWidget(parent, Qt::Window) {}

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
