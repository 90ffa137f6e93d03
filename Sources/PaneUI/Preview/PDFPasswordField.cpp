#include "PaneUI/Preview/PDFPasswordField.h"

#include "PaneUI/Keys/KeyTranslator.h"

#include <QKeyEvent>

namespace zorvik::paneui {

namespace {

// The chord a command key of the field stands for; none for every other key.
std::optional<commands::KeyChord> commandChord(const QKeyEvent& event) {
    const auto mods = event.modifiers() & ~Qt::KeypadModifier;
    switch (event.key()) {
        case Qt::Key_Escape:
            if (mods == Qt::NoModifier) return KeyTranslator::chord(Qt::Key_Escape, Qt::NoModifier, {});
            return std::nullopt;
        case Qt::Key_Tab:
            if (mods == Qt::NoModifier) return KeyTranslator::chord(Qt::Key_Tab, Qt::NoModifier, {});
            if (mods == Qt::ShiftModifier) return KeyTranslator::chord(Qt::Key_Tab, Qt::ShiftModifier, {});
            return std::nullopt;
        case Qt::Key_Backtab:
            if (mods == Qt::ShiftModifier || mods == Qt::NoModifier) {
                return KeyTranslator::chord(Qt::Key_Tab, Qt::ShiftModifier, {});
            }
            return std::nullopt;
        default: return std::nullopt;
    }
}

}  // namespace

PDFPasswordField::PDFPasswordField(QWidget* parent) : QLineEdit(parent) {
    setEchoMode(QLineEdit::Password);
    setContextMenuPolicy(Qt::NoContextMenu);
    setAcceptDrops(false);
    setDragEnabled(false);
}

PDFPasswordField::~PDFPasswordField() = default;

void PDFPasswordField::empty() {
    // Setting the text also drops the undo and redo history, so nothing typed comes back.
    setText({});
}

bool PDFPasswordField::forwardCommand(const QKeyEvent& event) {
    if (!onCommandChord) return false;
    const auto chord = commandChord(event);
    return chord && onCommandChord(*chord);
}

bool PDFPasswordField::event(QEvent* event) {
    if (event->type() == QEvent::ShortcutOverride) {
        // Escape is the card's while a handler takes it, not a window shortcut's.
        auto* key = static_cast<QKeyEvent*>(event);
        if (takesCommandChords && takesCommandChords() && commandChord(*key)) {
            key->accept();
            return true;
        }
    }
    if (event->type() == QEvent::KeyPress) {
        // Tab and Shift+Tab would move the focus before keyPressEvent sees them.
        auto* key = static_cast<QKeyEvent*>(event);
        if ((key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) && forwardCommand(*key)) {
            key->accept();
            return true;
        }
    }
    return QLineEdit::event(event);
}

void PDFPasswordField::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();
        if (onSubmit) onSubmit();
        return;
    }
    if (event->key() == Qt::Key_Escape && forwardCommand(*event)) {
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void PDFPasswordField::focusInEvent(QFocusEvent* event) {
    QLineEdit::focusInEvent(event);
    if (onBecomeFirstResponder) onBecomeFirstResponder();
}

}  // namespace zorvik::paneui
