#pragma once
// The text field that has the keyboard in a window, if any: line edits and text editors handle
// their own editing keys, undo and select-all.

class QWidget;

namespace zorvik::appshell::TextFocus {

// The focus widget of `window` when it is a text field; null otherwise.
QWidget* textObject(QWidget* window);
// Whether the text field lets its text be selected.
bool isSelectable(const QWidget& text);
// Calls the editing slot (`undo`, `redo`, `cut`, `copy`, `paste`, `selectAll`) when the widget has
// it; false when it has none.
bool invoke(QWidget* widget, const char* slot);
bool responds(const QWidget* widget, const char* slot);

}  // namespace zorvik::appshell::TextFocus
