#pragma once
// The window prompts in tests: a shown window to put them on and keys typed where the focus is.

#include "PaneUI/Support/Screenshots.h"

#include <QApplication>
#include <QTest>
#include <QWidget>

namespace zorvik::paneui::testing {

struct PromptWindow {
    QWidget window;
    PromptWindow() {
        window.resize(900, 700);
        window.show();
        (void)QTest::qWaitForWindowExposed(&window);
    }
    QWidget* get() { return &window; }
};

// Waits (at most 5 s) until the dialog is up and active, so that typed keys reach it.
inline bool shownAndActive(QWidget* dialog) {
    if (!dialog || !QTest::qWaitForWindowExposed(dialog)) return false;
    dialog->activateWindow();
    return QTest::qWaitForWindowActive(dialog);
}

inline void press(QWidget& dialog, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QWidget* target = QApplication::focusWidget();
    if (!target || (target != &dialog && !dialog.isAncestorOf(target))) target = &dialog;
    QTest::keyClick(target, key, modifiers);
}

}  // namespace zorvik::paneui::testing
