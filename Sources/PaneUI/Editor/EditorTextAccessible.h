#pragma once
// The text view for screen readers: an editable text (read-only where the view is) with the
// exact text, the caret and the selection. The preview's text view builds on it.

#include "PaneUI/Editor/EditorTextView.h"

#include <QAccessible>
#include <QAccessibleWidget>

#include <algorithm>

namespace zorvik::paneui {

class EditorTextAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit EditorTextAccessible(EditorTextView* view) : QAccessibleWidget(view, QAccessible::EditableText) {}

    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.editable = !view()->isReadOnly();
        s.readOnly = view()->isReadOnly();
        s.multiLine = true;
        s.selectableText = true;
        return s;
    }
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value) return view()->string();
        return QAccessibleWidget::text(t);
    }

    void selection(int index, int* start, int* end) const override {
        *start = *end = 0;
        if (index != 0 || view()->caret() == view()->anchor()) return;
        *start = static_cast<int>(std::min(view()->caret(), view()->anchor()));
        *end = static_cast<int>(std::max(view()->caret(), view()->anchor()));
    }
    int selectionCount() const override { return view()->caret() == view()->anchor() ? 0 : 1; }
    void addSelection(int start, int end) override { view()->setSelection(start, end); }
    void removeSelection(int) override { view()->setSelection(view()->caret(), view()->caret()); }
    void setSelection(int, int start, int end) override { view()->setSelection(start, end); }
    int cursorPosition() const override { return static_cast<int>(view()->caret()); }
    void setCursorPosition(int position) override { view()->setSelection(position, position); }
    QString text(int start, int end) const override { return view()->string().mid(start, end - start); }
    int characterCount() const override { return static_cast<int>(view()->length()); }
    QRect characterRect(int) const override {
        return view()->caretRect().translated(view()->viewport()->mapToGlobal(QPoint(0, 0)));
    }
    int offsetAtPoint(const QPoint& point) const override {
        return static_cast<int>(view()->positionAt(view()->viewport()->mapFromGlobal(point)));
    }
    void scrollToSubstring(int start, int) override { view()->setSelection(start, start); }
    QString attributes(int offset, int* start, int* end) const override {
        *start = *end = offset;
        return {};
    }

protected:
    EditorTextView* view() const { return static_cast<EditorTextView*>(widget()); }
};

}  // namespace zorvik::paneui
