#pragma once
// Sheets in tests: a shown parent window, a sheet shown on it and active, keys sent where the
// keyboard focus is (so that they travel up to the sheet as typed keys do), counting widgets,
// and pictures in the light and the dark look.

#include "PaneUI/Support/Screenshots.h"
#include "PaneUI/Themes/SystemLook.h"
#include "PaneUI/Themes/ThemeAppearance.h"

#include <QApplication>
#include <QDialog>
#include <QTest>
#include <QWidget>

#include <functional>

namespace zorvik::appshell::testing {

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

// The key as typed: to the focused widget of the sheet, or the sheet itself.
inline void press(QWidget& sheet, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QWidget* target = QApplication::focusWidget();
    if (!target || (target != &sheet && !sheet.isAncestorOf(target))) target = &sheet;
    QTest::keyClick(target, key, modifiers);
}

inline qsizetype widgetCount(const QWidget& widget) { return widget.findChildren<QWidget*>().size(); }

// Runs `picture` once in the light and once in the dark look with the suffix "-light" / "-dark".
inline void inBothLooks(const std::function<void(const QString& suffix)>& picture) {
    const QPalette saved = QApplication::palette();
    for (const bool dark : {false, true}) {
        paneui::setDesktopPrefersDark(dark);
        QApplication::setPalette(paneui::ZorvikTheme::SystemLook::paletteFor(dark, saved));
        picture(dark ? QStringLiteral("-dark") : QStringLiteral("-light"));
    }
    paneui::setDesktopPrefersDark(std::nullopt);
    QApplication::setPalette(saved);
}

inline bool saveSheetPicture(QWidget& sheet, const QString& name) {
    return paneui::testing::saveScreenshot(sheet, QStringLiteral("sheet-") + name);
}

}  // namespace zorvik::appshell::testing
