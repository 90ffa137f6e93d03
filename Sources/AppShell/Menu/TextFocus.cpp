#include "AppShell/Menu/TextFocus.h"

#include <QByteArray>
#include <QLineEdit>
#include <QMetaObject>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QWidget>

namespace zorvik::appshell::TextFocus {

QWidget* textObject(QWidget* window) {
    if (window == nullptr) return nullptr;
    QWidget* focus = window->focusWidget();
    if (qobject_cast<QLineEdit*>(focus) || qobject_cast<QTextEdit*>(focus) || qobject_cast<QPlainTextEdit*>(focus)) {
        return focus;
    }
    return nullptr;
}

bool isSelectable(const QWidget& text) {
    if (qobject_cast<const QLineEdit*>(&text)) return true;
    Qt::TextInteractionFlags flags;
    if (auto* edit = qobject_cast<const QTextEdit*>(&text)) flags = edit->textInteractionFlags();
    if (auto* plain = qobject_cast<const QPlainTextEdit*>(&text)) flags = plain->textInteractionFlags();
    return (flags & (Qt::TextSelectableByKeyboard | Qt::TextSelectableByMouse)) != 0;
}

bool responds(const QWidget* widget, const char* slot) {
    if (widget == nullptr) return false;
    const QByteArray signature = QByteArray(slot) + "()";
    return widget->metaObject()->indexOfMethod(signature.constData()) >= 0;
}

bool invoke(QWidget* widget, const char* slot) {
    if (!responds(widget, slot)) return false;
    return QMetaObject::invokeMethod(widget, slot);
}

}  // namespace zorvik::appshell::TextFocus
