#pragma once
// Dialogs in tests: a shown parent window, a dialog shown on it and active, and keys sent where
// the keyboard focus is (so that they travel up to the dialog as typed keys do).

#include <QApplication>
#include <QDialog>
#include <QTest>
#include <QWidget>

namespace zorvik::paneui::testing {

struct ParentWindow {
    QWidget window;
    ParentWindow() {
        window.resize(900, 700);
        window.show();
        (void)QTest::qWaitForWindowExposed(&window);
    }
};

inline bool showSheet(QDialog& sheet) {
    sheet.show();
    if (!QTest::qWaitForWindowExposed(&sheet)) return false;
    sheet.activateWindow();
    return QTest::qWaitForWindowActive(&sheet);
}

// The key as typed: to the focused widget of the dialog, or the dialog itself.
inline void press(QWidget& sheet, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QWidget* target = QApplication::focusWidget();
    if (!target || (target != &sheet && !sheet.isAncestorOf(target))) target = &sheet;
    QTest::keyClick(target, key, modifiers);
}

}  // namespace zorvik::paneui::testing
