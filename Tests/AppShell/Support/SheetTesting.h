#pragma once
// Sheets in tests: the dialog helpers of the pane tests, counting widgets, and pictures in the
// light and the dark look.

#include "PaneUI/Support/DialogTesting.h"
#include "PaneUI/Support/Screenshots.h"
#include "PaneUI/Themes/SystemLook.h"
#include "PaneUI/Themes/ThemeAppearance.h"

#include <QApplication>
#include <QDialog>
#include <QTest>
#include <QWidget>

#include <functional>

namespace zorvik::appshell::testing {

using paneui::testing::ParentWindow;
using paneui::testing::press;
using paneui::testing::showSheet;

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
