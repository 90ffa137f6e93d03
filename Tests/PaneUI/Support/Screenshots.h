#pragma once
// Pictures the UI tests leave for a person to look at: PNGs in screenshots/ of the build folder.

#include "PaneUI/Themes/ZorvikTheme.h"
#include "Support/BuildPaths.h"

#include <QDir>
#include <QImage>
#include <QString>
#include <QWidget>

#include <cstdlib>
#include <string>

namespace zorvik::paneui::testing {

inline QString screenshotFolder() {
    if (const char* folder = std::getenv("ZORVIK_SCREENSHOTS"); folder && *folder) return QString::fromUtf8(folder);
    return QString::fromUtf8(ZORVIK_SCREENSHOT_DIR);
}

// Writes `<name>.png`; true when it was written.
inline bool saveScreenshot(const QImage& image, const QString& name) {
    QDir folder(screenshotFolder());
    if (!folder.mkpath(".")) return false;
    return image.save(folder.filePath(name + ".png"), "PNG");
}

// Fills a window behind the pictured views with the chrome colour of the theme in force.
inline void fillWithChromeBackground(QWidget& window) {
    window.setAutoFillBackground(true);
    QPalette palette = window.palette();
    palette.setColor(QPalette::Window, ZorvikTheme::chromeBackground());
    window.setPalette(palette);
}

inline bool saveScreenshot(QWidget& widget, const QString& name) {
    return saveScreenshot(widget.grab().toImage(), name);
}

}  // namespace zorvik::paneui::testing
